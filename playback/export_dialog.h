// The library's "Export…": a recording into a standard file, on a thread of its own, with a progress
// dialog whose Cancel stops it (the half-written file is then removed). The interface stays live.
#pragma once

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace vistrel::playback {

// Starts exporting `in` to `out` (stored names) and returns at once. `done` (optional) is called on the
// interface thread at the end with whether the file was written; a failure is also shown in a message box.
// The dialog is named "ExportProgress".
void StartExport(QWidget* parent, const std::string& in, const std::string& out,
                 std::function<void(bool ok, const QString& message)> done = {});

} // namespace vistrel::playback
