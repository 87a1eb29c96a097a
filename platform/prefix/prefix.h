// Where everything the system stores outside its own directory lives.
//
// The prefix folder is $VISTREL_PREFIX, else $XDG_DATA_HOME/vistrel, else ~/.local/share/vistrel.
// Stored paths are kept as the user wrote them ("c:\capture.avi"); MapPath() is the one place that turns
// such a text into a file-system path. Drive letters map to <prefix>/drive_<x>, unless
// <prefix>/dosdevices/<x>: exists (a link or a folder), which then stands for that drive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vistrel::prefix {

// The prefix folder (created on first use).
std::filesystem::path Root();

// <prefix>/registry: the HKLM.reg and HKCU.reg hives.
std::filesystem::path RegistryDir();

// <prefix>/windows: system.ini, win.ini, and where a bare file name ("Colorkey.bmp") is looked for.
std::filesystem::path WindowsDir();

// <prefix>/app: stands in for the application directory's writable files (VISTREL.cfg, captured.txt,
// AutoRec.log, zovaauto.rec, temporary bitmaps), so an installed program that may not write beside
// itself keeps them per user. The program and its helper programs all use this one folder.
std::filesystem::path AppDataDir();

// $XDG_RUNTIME_DIR/vistrel (else /tmp/vistrel-<uid>), mode 0700: sockets and lock files. Made with
// that mode and used only when it is a real folder of this user's; otherwise <prefix>/run-<uid> (under
// the same rule) stands in, and failing that a new temporary folder. Files in it are opened with
// O_NOFOLLOW.
std::filesystem::path RuntimeDir();

// The folder that stands for a drive letter ('a'..'z', either case).
std::filesystem::path DriveRoot(char letter);

// Maps a stored path to a file-system path:
//   "X:\a\b" or "X:/a/b" -> <drive X>/a/b    ("X:" alone -> the drive's root)
//   "/home/u/a"          -> unchanged (POSIX absolute)
//   "\a\b"               -> <drive C>/a/b    (rooted on the current drive, which is C:)
//   "a\b"                -> "a/b"            (relative: separators normalised only)
// Both '\' and '/' separate. Empty text maps to an empty path.
std::filesystem::path MapPath(std::string_view stored);

// Writes data to a temporary file beside target and renames it over target, so a reader sees either
// the old or the new content, never half of it. Creates missing parent folders; the file gets `mode`
// (0600 for files holding secrets). Temporaries of target left by a save that was killed are removed.
// False on failure (target untouched); err receives a description when given.
bool AtomicWriteFile(const std::filesystem::path& target, std::string_view data, std::string* err = nullptr,
                     unsigned mode = 0644);

// Reads a whole file. False when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& file, std::string& out);

// Operations on stored path texts, as the system names them: both '\' and '/' separate, a drive
// prefix "X:" ends a directory part.
std::string ExtractFileDir(std::string_view stored);  // "c:\a\b.avi" -> "c:\a"   ("c:\b.avi" -> "c:\")
std::string ExtractFilePath(std::string_view stored); // "c:\a\b.avi" -> "c:\a\"  (with the separator)
std::string ExtractFileName(std::string_view stored); // "c:\a\b.avi" -> "b.avi"
std::string ExtractFileExt(std::string_view stored);  // "c:\a\b.avi" -> ".avi"   ("" when none)
std::string ChangeFileExt(std::string_view stored, std::string_view ext); // ext includes the dot
// A folder text ready for a file name to be appended: unchanged when it ends in either separator,
// otherwise with the separator of its kind added ("/" for a POSIX folder, "\" for the rest).
// "/tmp/out" -> "/tmp/out/", "c:\out" -> "c:\out\", "c:" -> "c:\". Empty stays empty.
std::string WithTrailingSeparator(std::string_view storedDir);

} // namespace vistrel::prefix
