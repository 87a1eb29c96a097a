// Commands to the video window of a running vistrel: remote-control commands (message 0x81F4) and agent
// commands (message 0x8191), as the remote-control agent and the schedule agent send them.
#include "tools/vistrelctl/command.h"

#include "core/app_messages.h"

#include "platform/messages/messages.h"

#include <cstdio>
#include <string>

namespace {

// Takes exactly one argument after the command name, so argc must be 2. Bad usage returns 2; a
// missing window or a refused post returns 1.
int SendToVideoWindow(int argc, char** argv, uint32_t msg, long long lo, long long hi) {
    if (argc != 2) return 2;
    long long value = 0;
    // The range is checked before the cast to uintptr_t below. Both callers pass a lower bound of
    // 0 or more, so a negative value never reaches the cast and cannot turn into a huge parameter.
    if (!vistrelctl::ParseNumber(argv[1], value) || value < lo || value > hi) {
        std::fprintf(stderr, "%s: %s is not a number from %lld to %lld\n", argv[0], argv[1], lo, hi);
        return 2;
    }
    const auto window = vistrel::messages::FindWindow(vistrel::appmsg::kVideoWindowClass);
    if (!window) {
        std::fprintf(stderr, "%s: no vistrel video window is running\n", argv[0]);
        return 1;
    }
    if (!vistrel::messages::PostAppMessage(window, msg, uintptr_t(value), 0)) {
        std::fprintf(stderr, "%s: the video window did not take the message\n", argv[0]);
        return 1;
    }
    return 0;
}

int Remote(int argc, char** argv) {
    return SendToVideoWindow(argc, argv, vistrel::appmsg::kRemoteCommand, 1, 38);
}

int Agent(int argc, char** argv) {
    // The upper bound keeps the value within 32 bits. Decimal and hexadecimal forms are equal
    // here: "agent 4005" and "agent 0xFA5" both post 4005, tuner channel 5.
    return SendToVideoWindow(argc, argv, vistrel::appmsg::kAgentCommand, 0, 0xFFFFFFFFll);
}

} // namespace

VISTREL_CTL_COMMAND("remote", "remote COMMAND   send remote-control command 1..38 to the video window",
                    Remote);
VISTREL_CTL_COMMAND("agent",
                    "agent WPARAM   send an agent command (1000.. standard, 2000.. input, 4000.. channel)",
                    Agent);
