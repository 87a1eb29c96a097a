// Another process for the platform tests:
//   platform_peer post CLASS MSG WPARAM LPARAM   find the window and post; exit 0, 1 not found, 2 failed
//   platform_peer raw SOCKET HEX [HEX...]         one connection per HEX argument, its bytes written as they
//   are platform_peer as-user UID SOCKET MSG          become UID, then post MSG to the socket platform_peer
//   second-instance                 exit 0 when first; 10 after asking the first copy to come
//                                                 to the front, 11 when its window was not found
#include "platform/messages/messages.h"
#include "platform/process/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vistrel;

namespace {

uint32_t Num(const char* s) {
    return static_cast<uint32_t>(std::strtoul(s, nullptr, 0));
}

int Connect(const char* path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    return fd;
}

std::string Bytes(const char* hex) {
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<char>(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "post" && argc == 6) {
        messages::Window w = messages::FindWindow(argv[2]);
        if (!w) return 1;
        return messages::PostAppMessage(w, Num(argv[3]), Num(argv[4]), static_cast<int32_t>(Num(argv[5])))
                   ? 0
                   : 2;
    }
    if (mode == "raw" && argc >= 4) {
        for (int i = 3; i < argc; ++i) {
            int fd = Connect(argv[2]);
            if (fd < 0) return 2;
            std::string b = Bytes(argv[i]);
            if (::write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) return 2;
            ::close(fd);
        }
        return 0;
    }
    if (mode == "as-user" && argc == 5) {
        if (::setgid(Num(argv[2])) != 0 || ::setuid(Num(argv[2])) != 0) return 3;
        int fd = Connect(argv[3]);
        if (fd < 0) return 2;
        unsigned char frame[messages::kFrameSize];
        messages::EncodeFrame({Num(argv[4]), 1, 2}, frame);
        bool ok = ::write(fd, frame, sizeof frame) == static_cast<ssize_t>(sizeof frame);
        ::close(fd);
        return ok ? 0 : 2;
    }
    if (mode == "second-instance") {
        process::InstanceMutex mutex;
        if (!mutex.AlreadyExisted()) return 0;
        return process::BringFirstInstanceToFront() ? 10 : 11;
    }
    std::fprintf(stderr, "platform_peer: bad arguments\n");
    return 64;
}
