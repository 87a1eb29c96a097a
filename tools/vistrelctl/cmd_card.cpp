// The virtual card: its models and stations, and controls for the card of a running vistrel (through
// its "VistrelSimcard" window).
#include "tools/vistrelctl/command.h"

#include "hardware/card_control.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/video/video_facts.h"
#include "simcard/card.h"
#include "simcard/stations.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace vistrel;

// Reads one subcommand of the virtual card and either answers it in this process or hands it to a
// running vistrel as a message. The listings and the model choice use the card tables, this
// process's own card object and card.ini, so they need no running program. The steering
// subcommands check their arguments first and then go through one posting helper, which looks up
// the card control window and fails with 1 when there is none. A wrong command line gives 2.
int Post(const char* cmd, uint32_t msg, uintptr_t w, intptr_t l) {
    const auto window = messages::FindWindow(hardware::kCardControlClass);
    if (!window) {
        std::fprintf(stderr, "card %s: no vistrel with a virtual card is running\n", cmd);
        return 1;
    }
    if (!messages::PostAppMessage(window, msg, w, l)) {
        std::fprintf(stderr, "card %s: the running vistrel did not take the message\n", cmd);
        return 1;
    }
    return 0;
}

bool Number(const char* text, long long lo, long long hi, long long& out) {
    // The parse comes first in the chain, so the range is tested only on a number that was really
    // read. Both bounds are inclusive.
    return vistrelctl::ParseNumber(text, out) && out >= lo && out <= hi;
}

bool OnOff(const std::string& s, bool& on) {
    // The comma expression sets the flag and then returns true; for any other word the flag keeps
    // its old value.
    if (s == "on") return on = true, true;
    if (s == "off") return on = false, true;
    return false;
}

int Card(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string sub = argv[1];
    long long a = 0, b = 0;
    bool on = false;
    if (sub == "models" && argc == 2) {
        for (auto m : simcard::AllModels()) {
            const auto& i = simcard::InfoOf(m);
            std::printf("%-6s pci %04x:%04x  model code %d  tag \"%s\"\n", i.name, i.pciVendor, i.pciDevice,
                        i.modelCode, i.tag);
        }
        return 0;
    }
    if (sub == "model" && argc == 3) {
        auto model = simcard::ModelFromName(argv[2]);
        if (!model) {
            std::fprintf(stderr, "card model: unknown model %s (see card models)\n", argv[2]);
            return 2;
        }
        const auto file = prefix::Root() / "simcard" / "card.ini";
        std::filesystem::create_directories(file.parent_path());
        std::string err;
        // The name comes from the model table, not from the text typed. Nothing is posted here, so
        // a card that is already running keeps its model.
        if (!prefix::AtomicWriteFile(file, std::string("model=") + simcard::InfoOf(*model).name + "\n",
                                     &err)) {
            std::fprintf(stderr, "card model: %s\n", err.c_str());
            return 1;
        }
        std::printf("the virtual card is a %s from the next start of vistrel\n",
                    simcard::InfoOf(*model).name);
        return 0;
    }
    if (sub == "stations" && argc == 2) {
        const auto stations = simcard::Card::Instance().Stations();
        for (size_t i = 0; i < stations.size(); ++i) {
            const auto& s = stations[i];
            // The carrier is an integer in 10 kHz units, split into whole MHz and two decimals:
            // 6125 prints as 61.25.
            std::printf("%2zu  %4d.%02d MHz  %-9s %-15s%s%s%s\n", i, s.carrier10kHz / 100,
                        s.carrier10kHz % 100, video::StandardName(s.standard), s.name.c_str(),
                        s.stereo ? " stereo" : "", s.sap ? " sap" : "", s.on ? "" : " off");
        }
        return 0;
    }
    // When READS is left out, b is still 0 and goes out as 0, a value that cannot be typed because
    // the range starts at 1. An argument out of range fails the condition and falls through to the
    // final return 2.
    if (sub == "key" && (argc == 3 || argc == 4) && Number(argv[2], 0, 31, a) &&
        (argc == 3 || Number(argv[3], 1, 1000, b)))
        return Post("key", hardware::kCardPressKey, uintptr_t(a), intptr_t(b));
    if (sub == "hold" && argc == 3 && Number(argv[2], 0, 31, a))
        return Post("hold", hardware::kCardHoldKey, uintptr_t(a), 0);
    if (sub == "release" && argc == 2) return Post("release", hardware::kCardReleaseKey, 0, 0);
    if (sub == "station" && argc == 4 && Number(argv[2], 0, 255, a) && OnOff(argv[3], on))
        return Post("station", hardware::kCardStation, uintptr_t(a), on ? 1 : 0);
    if (sub == "drop" && argc == 3 && Number(argv[2], 1, 100000, a))
        return Post("drop", hardware::kCardDropFields, uintptr_t(a), 0);
    if (sub == "input" && (argc == 4 || argc == 5) && OnOff(argv[3], on)) {
        const std::string input = argv[2];
        if (input != "composite" && input != "svideo") return 2;
        long long standard = 0;
        if (argc == 5 && !Number(argv[4], 0, 7, standard)) return 2;
        // One parameter carries both values: bit 0x100 is the on flag and the low three bits are
        // the standard, 0 when not given. For example, "input svideo on 3" posts 1 and 0x103.
        return Post("input", hardware::kCardInput, input == "svideo" ? 1 : 0, (on ? 0x100 : 0) | standard);
    }
    if (sub == "chip" && argc == 4 && OnOff(argv[3], on)) {
        // The position in this list is the number posted, so "audio" goes out as 2. Reordering the
        // names would steer a different chip.
        const char* names[] = {"decoder", "tuner", "audio", "stereo", "port"};
        for (int i = 0; i < 5; ++i)
            if (std::strcmp(argv[2], names[i]) == 0)
                return Post("chip", hardware::kCardChip, uintptr_t(i), on);
        return 2;
    }
    return 2;
}

} // namespace

VISTREL_CTL_COMMAND(
    "card",
    "card models | model NAME | stations | key K [READS] | hold K | release | station N on|off |"
    " drop N | input composite|svideo on|off [STANDARD] | chip decoder|tuner|audio|stereo|port on|off"
    "   the virtual card (key..chip steer the card of a running vistrel)",
    Card);
