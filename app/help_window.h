// The program's own help viewer, for desktops that cannot open an HTML file themselves (no opener
// installed, or none set for HTML).
#pragma once

#include <QString>

namespace vistrel::app {

// Shows the help file in the one help window (created on first use, brought to the front after). False
// when the file cannot be read.
bool ShowHelpWindow(const QString& file);

} // namespace vistrel::app
