/*
 * Keeps a list of recording names in one text file, which is the only state: nothing is cached
 * between calls. Adding and removing each read the whole list, change it in memory and write it
 * back, and skip the write when nothing changed. Finishing runs the caller's delete on each name
 * and writes back those that remain.
 */
#include "core/pending_deletes.h"

#include "platform/prefix/prefix.h"

#include <algorithm>
#include <cstdio>

namespace vistrel::appcore {

namespace {

std::vector<std::string> Read() {
    std::string text;
    std::vector<std::string> names;
    if (!prefix::ReadWholeFile(PendingDeletesFile(), text)) return names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and repeats are dropped, so later code can count on unique, non-empty names.
        if (!line.empty() && std::find(names.begin(), names.end(), line) == names.end())
            names.push_back(line);
        start = end + 1;
    }
    return names;
}

void Write(const std::vector<std::string>& names) {
    std::error_code ec;
    // An empty list is stored as no file, which Read also returns as empty.
    if (names.empty()) {
        std::filesystem::remove(PendingDeletesFile(), ec);
        return;
    }
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    std::string err;
    if (!prefix::AtomicWriteFile(PendingDeletesFile(), text, &err))
        std::fprintf(stderr, "vistrel: %s\n", err.c_str());
}

} // namespace

std::filesystem::path PendingDeletesFile() {
    return prefix::Root() / "pending-deletes.txt";
}

void RememberPendingDelete(const std::string& recording) {
    // A newline separates entries, so a name containing one would come back as two.
    if (recording.empty() || recording.find('\n') != std::string::npos) return;
    std::vector<std::string> names = Read();
    if (std::find(names.begin(), names.end(), recording) != names.end()) return;
    names.push_back(recording);
    Write(names);
}

void ForgetPendingDelete(const std::string& recording) {
    std::vector<std::string> names = Read();
    const auto it = std::remove(names.begin(), names.end(), recording);
    if (it == names.end()) return;
    names.erase(it, names.end());
    Write(names);
}

std::vector<std::string> PendingDeletesOnDisk() {
    return Read();
}

void FinishPendingDeletes(const std::function<bool(const std::string&)>& deleteFiles) {
    std::vector<std::string> left;
    for (const std::string& name : Read()) {
        // The result is ignored: whether the file still exists decides, and a failed check keeps
        // the name.
        deleteFiles(name);
        std::error_code ec;
        if (std::filesystem::exists(prefix::MapPath(name), ec) || ec) left.push_back(name);
    }
    Write(left);
}

} // namespace vistrel::appcore
