// What the fuzz targets share: a file in memory holding the input, and a prefix of their own.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace vistrel::fuzz {

// A memory file named by a path the readers open like any other. Refilled for each input.
class MemFile {
public:
    explicit MemFile(const char* name) : fd_(::memfd_create(name, 0)) {}
    ~MemFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    bool Fill(const uint8_t* data, size_t size) {
        if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;
        return size == 0 || ::pwrite(fd_, data, size, 0) == ssize_t(size);
    }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// Points the prefix and the runtime folder of this process at a fresh folder of its own; once.
inline const std::filesystem::path& OwnPrefix(const char* target) {
    static const std::filesystem::path dir = [target] {
        const auto d = std::filesystem::temp_directory_path() /
                       ("vistrel-fuzz-" + std::string(target) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "run");
        ::setenv("VISTREL_PREFIX", d.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (d / "run").c_str(), 1);
        return d;
    }();
    return dir;
}

inline std::string_view Text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace vistrel::fuzz
