#include "prefix.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vistrel::prefix {

namespace {

fs::path EnsureDir(const fs::path& p, bool privateMode = false) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (privateMode) ::chmod(p.c_str(), 0700);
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

fs::path RuntimeDir() {
    fs::path base;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r && fs::is_directory(r))
        base = fs::path(r) / "vistrel";
    else
        base = fs::path("/tmp") / ("vistrel-" + std::to_string(::getuid()));
    return EnsureDir(base, true);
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
    for (char c : rest) norm.push_back(c == '\\' ? '/' : c);
    while (!norm.empty() && norm.front() == '/' && !base.empty()) norm.erase(norm.begin());
    if (base.empty()) return fs::path(norm);
    return norm.empty() ? base : base / norm;
}

bool AtomicWriteFile(const fs::path& target, std::string_view data, std::string* err) {
    auto fail = [&](const std::string& what) {
        if (err) *err = what + ": " + std::strerror(errno);
        return false;
    };
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string tmpl = target.string() + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return fail("cannot create temporary file for " + target.string());
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(tmpl.c_str());
            errno = e;
            return fail("cannot write " + target.string());
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmpl.c_str());
        return fail("cannot flush " + target.string());
    }
    ::chmod(tmpl.c_str(), 0644);
    if (::rename(tmpl.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        errno = e;
        return fail("cannot replace " + target.string());
    }
    return true;
}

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

} // namespace vistrel::prefix
