#include "command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vistrelctl {

std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

bool ParseNumber(const std::string& text, long long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    out = v;
    return true;
}

} // namespace vistrelctl

static void Usage(FILE* to) {
    auto cmds = vistrelctl::Commands();
    std::sort(cmds.begin(), cmds.end(), [](auto& a, auto& b) { return std::strcmp(a.name, b.name) < 0; });
    std::fprintf(to, "usage: vistrelctl COMMAND [ARGS...]\n\ncommands:\n");
    for (auto& c : cmds) std::fprintf(to, "  %s\n", c.usage);
}

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (auto& c : vistrelctl::Commands())
        if (!std::strcmp(c.name, argv[1])) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "vistrelctl: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
}
