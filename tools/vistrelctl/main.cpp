/*
 * Looks up the command named by the first argument and runs it with argv moved on by one, so that
 * the command sees its own name as argv[0]. The list it searches is filled by static registrars
 * before main starts. Help requests are answered and unlisted long options refused before the
 * command runs. The command's result becomes the exit status, and a 2 also prints its usage. Find
 * returns pointers into the shared list, so nothing may be added to it once main runs.
 */
#include "command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vistrelctl {

// The list is a local static so that it exists when the first registrar runs; the order in which
// the static objects of different source files are set up is not fixed.
std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

// Leaves out unchanged on failure, including overflow. A leading zero does not mean octal: "010"
// gives 10 and "0x10" gives 16.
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
    // Sorts a copy, which leaves the registered list and pointers into it alone.
    auto cmds = vistrelctl::Commands();
    std::sort(cmds.begin(), cmds.end(), [](auto& a, auto& b) { return std::strcmp(a.name, b.name) < 0; });
    std::fprintf(to, "usage: vistrelctl COMMAND [ARGS...]\n"
                     "       vistrelctl help COMMAND   (or vistrelctl COMMAND --help)\n\ncommands:\n");
    for (auto& c : cmds) std::fprintf(to, "  %s\n", c.usage);
}

static const vistrelctl::Command* Find(const char* name) {
    for (auto& c : vistrelctl::Commands())
        if (!std::strcmp(c.name, name)) return &c;
    return nullptr;
}

static int Describe(const vistrelctl::Command& c) {
    std::printf("usage: vistrelctl %s\n", c.usage);
    if (const auto* help = vistrelctl::FindHelp(c.name)) std::printf("\n%s\n", help->text);
    return 0;
}

static bool IsHelpOption(const char* a) {
    return !std::strcmp(a, "--help") || !std::strcmp(a, "-h");
}

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    if (IsHelpOption(argv[1]) || (!std::strcmp(argv[1], "help") && argc == 2)) {
        Usage(stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "help")) {
        const auto* c = Find(argv[2]);
        if (!c || argc > 3) {
            std::fprintf(stderr, "vistrelctl help: no command '%s' (vistrelctl help lists them)\n", argv[2]);
            return 2;
        }
        return Describe(*c);
    }
    if (argv[1][0] == '-') {
        std::fprintf(stderr, "vistrelctl: unknown option '%s' (vistrelctl help lists the commands)\n",
                     argv[1]);
        return 2;
    }
    const auto* c = Find(argv[1]);
    if (!c) {
        std::fprintf(stderr, "vistrelctl: unknown command '%s'\n", argv[1]);
        Usage(stderr);
        return 2;
    }
    const auto* help = vistrelctl::FindHelp(c->name);
    // Arguments are taken in order, so an unknown option before "--help" is refused, while
    // "--help" before it wins.
    for (int i = 2; i < argc; ++i) {
        if (IsHelpOption(argv[i])) return Describe(*c);
        if (!std::strncmp(argv[i], "--", 2) && !vistrelctl::TakesOption(help, argv[i])) {
            std::fprintf(stderr, "vistrelctl %s: unknown option '%s'\nusage: vistrelctl %s\n", c->name,
                         argv[i], c->usage);
            return 2;
        }
    }
    const int status = c->run(argc - 1, argv + 1);
    if (status == 2)
        std::fprintf(stderr, "usage: vistrelctl %s\n(vistrelctl help %s describes it)\n", c->usage, c->name);
    return status;
}
