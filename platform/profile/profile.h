// INI files with the semantics the system's profile services had:
//   - section and key names compare without regard to case (and without surrounding blanks);
//   - a missing file, section or key gives the caller's default;
//   - integers are decimal ("-12", "  42abc" reads 42, text without digits reads 0);
//   - writing creates the file, the section and the key as needed and keeps every other line
//     (comments, unknown lines, order) as it was.
// A file argument that is a bare name ("system.ini", "win.ini") lives in the prefix's Windows folder;
// anything else is a stored path mapped through prefix::MapPath. Writes are atomic.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vistrel::profile {

// The file-system path of a profile file argument.
std::filesystem::path ResolveFile(std::string_view file);

int GetInt(std::string_view file, std::string_view section, std::string_view key, int fallback);
std::string GetString(std::string_view file, std::string_view section, std::string_view key,
                      std::string_view fallback);
// False when the file could not be written (it is then unchanged).
bool WriteString(std::string_view file, std::string_view section, std::string_view key,
                 std::string_view value);
// Removes a key; true when the file is as asked afterwards (also when the key was not there).
bool DeleteKey(std::string_view file, std::string_view section, std::string_view key);

} // namespace vistrel::profile
