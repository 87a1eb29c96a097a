// Platform commands: what the probe library answers, and posting application messages to a running
// program's windows.
#include "command.h"

#include "hwprobe/hwprobe.h"
#include "platform/messages/messages.h"

#include <cstdint>
#include <cstdio>

namespace {

// Gives the shell two low-level tools: one prints the answers of the probe library, the other
// posts a single application message to a window found by its class name. The post command checks
// the whole command line and the message range before it looks for the window, so a usage error
// returns 2 even when no program is running, while a missing window or a refused message returns
// 1.
int CmdHwprobe(int argc, char** /*argv*/) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: vistrelctl hwprobe\n");
        return 2;
    }
    static constexpr struct {
        const char* name;
        int (*fn)();
    } kAnswers[] = {
        {"GetWINDOWSOSCode", GetWINDOWSOSCode},
        {"IsK100", IsK100},
        {"IsK200", IsK200},
        {"IsK300", IsK300},
        {"IsK300Ultra", IsK300Ultra},
        {"IsK300M", IsK300M},
        {"IsK300X", IsK300X},
        {"IsK400", IsK400},
        {"IsK500", IsK500},
        {"IsK600", IsK600},
        {"IsK700", IsK700},
        {"IsK700Ultra", IsK700Ultra},
        {"IsK800", IsK800},
    };
    // The table holds function pointers, so each probe runs only as its line is printed, in table
    // order.
    for (const auto& a : kAnswers) std::printf("%s %d\n", a.name, a.fn());
    return 0;
}

// A parameter as it crosses between processes: 32 bits, given signed or unsigned.
bool ParseParam(const char* text, uint32_t& out) {
    long long v = 0;
    // The range covers both ways of writing a 32-bit value: -1 and 4294967295 both become
    // 0xFFFFFFFF. Anything wider is refused rather than cut off.
    if (!vistrelctl::ParseNumber(text, v) || v < INT32_MIN || v > UINT32_MAX) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

int CmdPost(int argc, char** argv) {
    // lParam stays 0 when the optional last argument is left out.
    uint32_t msg = 0, wParam = 0, lParam = 0;
    if (argc < 4 || argc > 5 || !ParseParam(argv[2], msg) || !ParseParam(argv[3], wParam) ||
        (argc == 5 && !ParseParam(argv[4], lParam))) {
        std::fprintf(stderr, "usage: vistrelctl post CLASS MESSAGE WPARAM [LPARAM]  (decimal or 0x hex)\n");
        return 2;
    }
    if (msg < vistrel::messages::kFirstAppMessage || msg > vistrel::messages::kLastAppMessage) {
        std::fprintf(stderr, "vistrelctl: message 0x%X is not an application message (0x0400-0xFFFF)\n", msg);
        return 2;
    }
    vistrel::messages::Window w = vistrel::messages::FindWindow(argv[1]);
    if (!w) {
        std::fprintf(stderr, "vistrelctl: no window of class '%s' is running\n", argv[1]);
        return 1;
    }
    // The two parameters widen differently: wParam stays unsigned, while lParam goes through
    // int32_t to keep its sign. Given -1 for both, the window gets 4294967295 and -1.
    if (!vistrel::messages::PostAppMessage(w, msg, wParam, static_cast<int32_t>(lParam))) {
        std::fprintf(stderr, "vistrelctl: the window of class '%s' did not take the message\n", argv[1]);
        return 1;
    }
    return 0;
}

} // namespace

VISTREL_CTL_COMMAND("hwprobe", "hwprobe                       print the OS code and the 12 chip probes",
                    CmdHwprobe);
VISTREL_CTL_COMMAND("post",
                    "post CLASS MESSAGE WPARAM [LPARAM]  post an application message to a running window",
                    CmdPost);
