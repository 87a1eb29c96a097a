// The recordings whose buffer files are still to be deleted, kept on disk as well as in the
// PendingDeletes list: a time-shift buffer is listed from the moment it is named until its files are
// gone, so a crash or a kill in between leaves a note that the next start finishes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vistrel::appcore {

// <prefix>/pending-deletes.txt: one stored recording name a line.
std::filesystem::path PendingDeletesFile();

// Adds a recording (once) / takes it off the list.
void RememberPendingDelete(const std::string& recording);
void ForgetPendingDelete(const std::string& recording);
std::vector<std::string> PendingDeletesOnDisk();

// Runs deleteFiles for every listed recording; a recording whose file is gone afterwards leaves the
// list, the others stay for the next time.
void FinishPendingDeletes(const std::function<bool(const std::string&)>& deleteFiles);

} // namespace vistrel::appcore
