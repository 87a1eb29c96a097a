#include "capture/recorded_files.h"

#include "platform/prefix/prefix.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace vistrel::capture {

namespace {

struct Entry {
    uint64_t device = 0, inode = 0;
    std::string path; // resolved, absolute
};

// The file as it is now: a regular file (not a link), its identity and its resolved path. The path
// resolved must be the path mapped, so that no folder on the way is a link either.
bool Identify(const std::string& stored, Entry& out) {
    const fs::path mapped = prefix::MapPath(stored);
    if (mapped.empty()) return false;
    struct stat st {};
    if (::lstat(mapped.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::error_code ec;
    const fs::path absolute = fs::absolute(mapped, ec).lexically_normal();
    const fs::path resolved = fs::canonical(mapped, ec);
    if (ec || resolved != absolute) return false;
    out = {uint64_t(st.st_dev), uint64_t(st.st_ino), resolved.string()};
    return true;
}

std::vector<Entry> Read() {
    std::vector<Entry> entries;
    std::string text;
    if (!prefix::ReadWholeFile(RecordedFilesList(), text)) return entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Entry e;
        std::istringstream fields(line);
        if (!(fields >> e.device >> e.inode)) continue;
        fields.get(); // the blank before the path
        std::getline(fields, e.path);
        if (!e.path.empty()) entries.push_back(e);
    }
    return entries;
}

} // namespace

fs::path RecordedFilesList() {
    return prefix::Root() / "recorded-files.txt";
}

void NoteRecordedFile(const std::string& stored) {
    Entry now;
    if (!Identify(stored, now) || now.path.find('\n') != std::string::npos) return;
    std::string text;
    for (const Entry& e : Read()) {
        std::error_code ec;
        if (e.path == now.path || !fs::exists(e.path, ec)) continue;
        text += std::to_string(e.device) + ' ' + std::to_string(e.inode) + ' ' + e.path + '\n';
    }
    text += std::to_string(now.device) + ' ' + std::to_string(now.inode) + ' ' + now.path + '\n';
    std::string err;
    if (!prefix::AtomicWriteFile(RecordedFilesList(), text, &err, 0600))
        std::fprintf(stderr, "vistrel: %s\n", err.c_str());
}

bool IsRecordedFile(const std::string& stored) {
    Entry now;
    if (!Identify(stored, now)) return false;
    for (const Entry& e : Read())
        if (e.device == now.device && e.inode == now.inode && e.path == now.path) return true;
    return false;
}

} // namespace vistrel::capture
