/*
 * Turns environment variables and stored path texts into real folders and files below one per-user
 * prefix. Root() is worked out afresh on each call; the folder functions and DriveRoot build on it
 * and create missing folders as they go, and MapPath uses DriveRoot for texts with a drive or a
 * leading backslash. RuntimeDir stands apart: it checks owner and mode before it settles on a
 * folder. The Extract functions and ChangeFileExt work on the text alone and share NameStart,
 * while AtomicWriteFile and ReadWholeFile take file-system paths.
 */
#include "prefix.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vistrel::prefix {

namespace {

// An error is dropped here and the path returned all the same, so a folder that could not be made
// shows up only when a caller uses it.
fs::path EnsureDir(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

bool IsSep(char c) {
    return c == '\\' || c == '/';
}

bool HasDrive(std::string_view s) {
    return s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

// Index just past the last separator or drive colon, i.e. where the file name starts.
size_t NameStart(std::string_view s) {
    // A colon counts only as the second character: "c:b.avi" gives 2, and in "a:b:c" the later
    // colon is passed over, so the result is 2 as well.
    for (size_t i = s.size(); i > 0; --i) {
        char c = s[i - 1];
        if (IsSep(c) || (c == ':' && i == 2)) return i;
    }
    return 0;
}

} // namespace

fs::path Root() {
    if (const char* p = std::getenv("VISTREL_PREFIX"); p && *p) return EnsureDir(p);
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return EnsureDir(fs::path(x) / "vistrel");
    const char* home = std::getenv("HOME");
    return EnsureDir(fs::path(home && *home ? home : "/tmp") / ".local/share/vistrel");
}

fs::path RegistryDir() {
    return EnsureDir(Root() / "registry");
}

fs::path WindowsDir() {
    return EnsureDir(Root() / "windows");
}

fs::path AppDataDir() {
    return EnsureDir(Root() / "app");
}

namespace {

// A folder only this user can enter: made with mode 0700 when missing; refused when it is a link, no
// folder, or another user's (a folder in /tmp may have been made by anyone, to hold our lock or to
// point our files elsewhere). A folder of ours with a looser mode is tightened.
bool PrivateDir(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat looks at the entry itself, where stat would follow a link and judge the folder behind
    // it. A folder just made and one that was there already go through the same test.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return (st.st_mode & 07777) == 0700 || ::chmod(p.c_str(), 0700) == 0;
}

} // namespace

fs::path RuntimeDir() {
    const std::string uid = std::to_string(::geteuid());
    fs::path base;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r && fs::is_directory(r))
        base = fs::path(r) / "vistrel";
    else
        base = fs::path("/tmp") / ("vistrel-" + uid);
    if (PrivateDir(base)) return base;
    // The prefix belongs to the user; a folder in it stands in, so the lock still finds the other copy.
    const fs::path own = Root() / ("run-" + uid);
    const bool ownOk = PrivateDir(own);
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        std::fprintf(stderr, "vistrel: %s is not a private folder of this user; using %s\n", base.c_str(),
                     ownOk ? own.c_str() : "a new temporary folder");
    if (ownOk) return own;
    // Made once per process, so later calls that get this far return the same folder. mkdtemp
    // creates it with mode 0700; an empty path means that this failed too.
    static const fs::path fresh = [&] {
        std::string tmpl = "/tmp/vistrel-" + uid + "-XXXXXX";
        return ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
    }();
    return fresh;
}

fs::path DriveRoot(char letter) {
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    fs::path root = Root();
    fs::path mapped = root / "dosdevices" / std::string{l, ':'};
    std::error_code ec;
    if (fs::exists(mapped, ec)) return mapped;
    return EnsureDir(root / (std::string("drive_") + l));
}

fs::path MapPath(std::string_view stored) {
    if (stored.empty()) return {};
    std::string rest;
    fs::path base;
    if (HasDrive(stored)) {
        base = DriveRoot(stored[0]);
        rest = std::string(stored.substr(2));
    } else if (stored[0] == '/' && (stored.size() < 2 || stored[1] != '/')) {
        return fs::path(std::string(stored));
    } else if (stored[0] == '\\') {
        base = DriveRoot('c');
        rest = std::string(stored);
    } else {
        rest = std::string(stored);
    }
    std::string norm;
    norm.reserve(rest.size());
    // Leading separators are then removed when there is a base, because joining an absolute path
    // to a base drops the base. For "c:\a\b" the rest "\a\b" becomes "/a/b", then "a/b", and lands
    // under the folder of drive c.
    for (char c : rest) norm.push_back(c == '\\' ? '/' : c);
    while (!norm.empty() && norm.front() == '/' && !base.empty()) norm.erase(norm.begin());
    if (base.empty()) return fs::path(norm);
    return norm.empty() ? base : base / norm;
}

namespace {

// A save killed between making its temporary and renaming it leaves "<name>.XXXXXX" behind. One that
// has not changed for a minute belongs to no save still running (a save takes milliseconds).
void RemoveStaleTemporaries(const fs::path& target) {
    std::error_code ec;
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string stem = target.filename().string() + ".";
    const auto now = fs::file_time_type::clock::now();
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // Six is the length of the suffix mkstemp fills in: for "win.ini" the stem "win.ini." has
        // 8 characters, so only names of 14 that begin with it qualify.
        if (n.size() != stem.size() + 6 || n.compare(0, stem.size(), stem) != 0) continue;
        std::error_code e2;
        if (!fs::is_regular_file(it->symlink_status(e2))) continue;
        const auto t = fs::last_write_time(it->path(), e2);
        if (e2 || now - t < std::chrono::minutes(1)) continue;
        fs::remove(it->path(), e2);
    }
}

} // namespace

bool AtomicWriteFile(const fs::path& target, std::string_view data, std::string* err, unsigned mode) {
    auto fail = [&](const std::string& what) {
        if (err) *err = what + ": " + std::strerror(errno);
        return false;
    };
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    RemoveStaleTemporaries(target);
    // The temporary lies beside the target because rename replaces a file atomically only within
    // one file system. mkstemp writes the real name over the X's, so tmpl is afterwards the name
    // to rename or unlink.
    std::string tmpl = target.string() + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return fail("cannot create temporary file for " + target.string());
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close and unlink may overwrite errno, and fail() reports whatever it holds at that
            // moment.
            int e = errno;
            ::close(fd);
            ::unlink(tmpl.c_str());
            errno = e;
            return fail("cannot write " + target.string());
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // a file with missing content.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmpl.c_str());
        return fail("cannot flush " + target.string());
    }
    ::chmod(tmpl.c_str(), mode_t(mode));
    if (::rename(tmpl.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        errno = e;
        return fail("cannot replace " + target.string());
    }
    return true;
}

// out keeps its old content when the file cannot be opened, but holds what was read so far when
// reading fails midway.
bool ReadWholeFile(const fs::path& file, std::string& out) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string ExtractFilePath(std::string_view s) {
    return std::string(s.substr(0, NameStart(s)));
}

std::string ExtractFileDir(std::string_view s) {
    // For "c:\a\b.avi" NameStart gives 5 and the separator before it is dropped, leaving "c:\a";
    // for "c:\b.avi" it gives 3, the root, which stays whole.
    size_t i = NameStart(s);
    // Keep the separator of a root ("c:\" or "\"), drop it otherwise.
    if (i > 0 && IsSep(s[i - 1]) && !(i == 1) && !(i == 3 && HasDrive(s))) --i;
    return std::string(s.substr(0, i));
}

std::string ExtractFileName(std::string_view s) {
    return std::string(s.substr(NameStart(s)));
}

std::string ExtractFileExt(std::string_view s) {
    size_t start = NameStart(s);
    size_t dot = s.rfind('.');
    // A dot before the file name belongs to a folder: in "c:\a.b\c" the dot is at 4 and the name
    // starts at 7, so there is no extension.
    if (dot == std::string_view::npos || dot < start) return {};
    return std::string(s.substr(dot));
}

std::string ChangeFileExt(std::string_view s, std::string_view ext) {
    size_t start = NameStart(s);
    size_t dot = s.rfind('.');
    std::string out(s.substr(0, (dot == std::string_view::npos || dot < start) ? s.size() : dot));
    out += ext;
    return out;
}

std::string WithTrailingSeparator(std::string_view s) {
    std::string out(s);
    if (out.empty() || IsSep(out.back())) return out;
    out += out.front() == '/' ? '/' : '\\';
    return out;
}

} // namespace vistrel::prefix
