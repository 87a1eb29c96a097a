// The files this program recorded, as the file system knows them.
//
// captured.txt is a plain text anyone with the application folder can write; deleting what it names
// would delete whatever it names. Each capture is therefore also noted here, in the user's own prefix,
// with the file's device, inode and resolved path at the time it was written, and a file is deleted
// from the history only when it is still that very file, reached by that path without a link.
#pragma once

#include <filesystem>
#include <string>

namespace vistrel::capture {

// <prefix>/recorded-files.txt.
std::filesystem::path RecordedFilesList();

// Notes a file just written (a stored path); entries of files that no longer exist are dropped.
void NoteRecordedFile(const std::string& stored);

// True when the stored path names a regular file noted by NoteRecordedFile, reached through no link.
bool IsRecordedFile(const std::string& stored);

} // namespace vistrel::capture
