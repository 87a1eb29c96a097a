// tuner-table: prints the channel table the tuner would be programmed from, one line per channel:
// channel number, picture carrier in 10 kHz units (0 for none), tuner word in hexadecimal.
#include "command.h"

#include "tuner/tuner_table.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds a tuner table from the country, the air or cable choice, the IF option and the model
// code, and prints it channel by channel. This one usage text serves both the command's
// registration and its error message.
constexpr const char* kUsage = "tuner-table --country N (--air|--cable) [--local-if] [--model-code M]";

int Usage() {
    std::fprintf(stderr, "usage: vistrelctl %s\n", kUsage);
    return 2;
}

int TunerTableCommand(int argc, char** argv) {
    // A country of -1 means not given, which no typed value can be because negative numbers are
    // refused.
    long long country = -1, modelCode = 0;
    // These are counters rather than flags, so that giving both, neither, or the same one twice
    // all fail the single test that the sum is 1.
    int air = 0, cable = 0;
    bool localIF = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--country") || !std::strcmp(a, "--model-code")) {
            long long v = 0;
            // The upper limit is the largest 32-bit value, so the cast to unsigned for the table
            // loses nothing.
            if (i + 1 >= argc || !vistrelctl::ParseNumber(argv[i + 1], v) || v < 0 || v > 0xFFFFFFFFLL) {
                std::fprintf(stderr, "vistrelctl tuner-table: %s needs a number of 0 or more\n", a);
                return Usage();
            }
            (!std::strcmp(a, "--country") ? country : modelCode) = v;
            ++i;
        } else if (!std::strcmp(a, "--air")) {
            ++air;
        } else if (!std::strcmp(a, "--cable")) {
            ++cable;
        } else if (!std::strcmp(a, "--local-if")) {
            localIF = true;
        } else {
            std::fprintf(stderr, "vistrelctl tuner-table: unknown argument '%s'\n", a);
            return Usage();
        }
    }
    if (country < 0 || air + cable != 1) return Usage();

    // Only a model code of 5 makes a difference here; every other value gives the same table as
    // leaving it out.
    TTunerTable table(static_cast<unsigned>(country), cable == 1, modelCode == 5, !localIF);
    // Channels count from 1 and the last one is included, so the loop uses the channel number
    // directly as the array index.
    for (int n = 1; n <= vistrel::tuner::kChannelCount; ++n)
        std::printf("%d %d %08X\n", n, table.Frequencies[n], static_cast<unsigned>(table.Words[n]));
    return 0;
}

} // namespace

VISTREL_CTL_COMMAND("tuner-table", kUsage, TunerTableCommand);
