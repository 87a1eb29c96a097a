// Platform commands: what the probe library answers, and posting application messages to a running
// program's windows.
#include "command.h"

#include "hwprobe/hwprobe.h"

#include <cstdio>

namespace {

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
    for (const auto& a : kAnswers) std::printf("%s %d\n", a.name, a.fn());
    return 0;
}

} // namespace

VISTREL_CTL_COMMAND("hwprobe", "hwprobe                       print the OS code and the 12 chip probes",
                    CmdHwprobe);
