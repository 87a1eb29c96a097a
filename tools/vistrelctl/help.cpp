// What "vistrelctl help COMMAND" and "vistrelctl COMMAND --help" print, and the long options each
// command takes (main refuses any other before the command sees it).
#include "command.h"

#include <cstring>

namespace vistrelctl {

namespace {

// One entry per command that has a long description. The options string does more than document:
// TakesOption searches it, so a new long option must be added here or main refuses it before the
// command runs. An empty string therefore means that the command takes no long options, which
// differs from having no entry at all. Neither options nor text may be null, as both are used
// unchecked. The texts end without a line break because Describe adds one.
const CommandHelp kHelp[] = {
    {"remote", "",
     "Sends remote-control command N (1-38) to the video window of a running vistrel, as the remote\n"
     "control's receiver does. Some commands:\n"
     "   1 / 2  channel up / down            6-15  digits 0-9\n"
     "   5      channel index                16    full screen on/off\n"
     "  18 / 19 volume up / down             20    mute\n"
     "  22      play                         23    record (capture video)\n"
     "  24      start time shifting          25    pause\n"
     "  26      stop / back                  27 / 28  jump forward / back\n"
     "  29      snapshot                     30 / 31  faster / slower\n"
     "  32      on-screen display            38    exit vistrel\n"
     "Exit status 1 when no vistrel is running."},
    {"agent", "",
     "Sends an agent command to the video window of a running vistrel, as outside agents do:\n"
     "  1000+S  video standard S (0 NTSC-M ... 7 SECAM)\n"
     "  2000    Composite input, 2001 S-Video, 2002 the tuner\n"
     "  4000+C  tuner channel C\n"
     "Exit status 1 when no vistrel is running."},
    {"post", "",
     "Posts an application message (0x0400-0xFFFF) with its parameters to the running window of a\n"
     "class, e.g. 'vistrelctl post VISTREL 0x801C 0' starts a timer recording. Numbers are decimal or\n"
     "0x hexadecimal. Exit status 1 when no window of the class is running."},
    {"card", "",
     "The virtual card that stands in for the capture card when none is in the machine.\n"
     "  models                 the card models and their model codes\n"
     "  model NAME             the model the next vistrel start uses (<prefix>/simcard/card.ini)\n"
     "  stations               the stations of the broadcast environment\n"
     "and, for the card of a running vistrel:\n"
     "  key K [READS] / hold K / release   press, hold or release remote key K\n"
     "  station N on|off       switch a station off the air and back\n"
     "  drop N                 drop the next N fields\n"
     "  input composite|svideo on|off [STANDARD]   plug a source in or out\n"
     "  chip decoder|tuner|audio|stereo|port on|off   make a chip stop or start answering"},
    {"hwprobe", "",
     "Prints the operating-system code and the answer of each of the twelve graphics-chip probes."},
    {"tuner-table", "--country --air --cable --local-if --model-code",
     "Prints the channel table the tuner is programmed from: one line per channel 1-130 with the\n"
     "picture carrier in 10 kHz units (0 for none) and the tuner word in hexadecimal.\n"
     "  --country N        the country table (the NATIONCODE setting)\n"
     "  --air | --cable    the reception\n"
     "  --local-if         use the local intermediate frequency\n"
     "  --model-code M     the card's model code (5 shifts the bands)"},
    {"record", "--seconds --format --size --rate --audio --extended",
     "Captures from the virtual card into an AVI file through the capture window, without a screen.\n"
     "  --seconds S        length\n"
     "  --format F         zov2 (default), uyvy or rgb24\n"
     "  --size WxH         picture size\n"
     "  --rate MILLIFPS    frame rate in thousandths of a frame per second (29970)\n"
     "  --audio INDEX      record sound in the audio format INDEX\n"
     "  --extended         keep the pictures in a .zov stream file beside the AVI file"},
    {"export", "--codec --crf --threads",
     "Writes a recording into a standard file that other players read; the container follows the\n"
     "output's extension (.mkv, .mp4 or .avi).\n"
     "  --codec C          ffv1, h264 or mjpeg\n"
     "  --crf N            quality of h264 (lower is better)\n"
     "  --threads N        threads to decode and encode on (default: the machine's cores, at most 4);\n"
     "                     the file is the same whatever their number"},
    {"avi-info", "",
     "Prints an AVI file's streams, their formats, the frame count and the state of its index."},
    {"framecodes", "",
     "Decodes every video frame of an AVI file and prints the frame code the virtual card drew into it."},
    {"stream-info", "", "Prints one line per record of a .zov stream file: offset, stream number, length."},
    {"zov2-encode", "--width --height --preset --q --f --field-mode --frames",
     "Compresses raw UYVY pictures with the ZOV2 coder.\n"
     "  --width W --height H   picture size\n"
     "  --preset P | --q Q --f F   quality preset, or the quantiser and filter directly\n"
     "  --field-mode           code the two fields apart\n"
     "  --frames N             number of pictures (default: as many as the input holds)"},
    {"zov2-decode", "--width --height --q --field-mode --frames",
     "Decodes ZOV2 pictures written by zov2-encode back into raw UYVY pictures."},
    {"zov2-testframes", "--width --height --frames --natural",
     "Writes raw UYVY test pictures: the virtual card's frame-code pictures, or with --natural\n"
     "pictures with the detail of camera footage."},
};

} // namespace

// Looks the name up by a linear search over whole, case-sensitive names. The result points into
// the constant table, so it stays valid for the life of the program and the caller must not free
// it.
const CommandHelp* FindHelp(const char* name) {
    for (const CommandHelp& h : kHelp)
        if (std::strcmp(h.name, name) == 0) return &h;
    // Null is an ordinary answer, not an error: Describe then prints just the usage line, and
    // TakesOption lets any option through to the command.
    return nullptr;
}

// Looks for the option as a whole blank-separated word in the entry's list. With zov2-decode,
// "--f" first hits "--field-mode", followed by 'i', then "--frames", followed by 'r', and is
// refused; with zov2-encode it finds the word "--f" itself. The value must be a separate argument:
// "--crf=20" is not in the list, while "--crf 20" passes as "--crf".
bool TakesOption(const CommandHelp* help, const char* option) {
    if (!help) return true; // a command without an entry checks its own arguments
    // The option must not be empty, because the search moves on by n and would stand still at 0.
    // The caller in main passes only text that starts with "--", so n is at least 2.
    const size_t n = std::strlen(option);
    // A hit that is just part of a longer word does not end the search, since the whole word may
    // come later in the list. Moving on by n cannot pass the end of the string, because those n
    // characters have just matched.
    for (const char* p = help->options; (p = std::strstr(p, option)) != nullptr; p += n) {
        // The test for the start of the list comes first, so p[-1] is never read before the string
        // begins.
        const bool startsWord = p == help->options || p[-1] == ' ';
        // After a match of n characters, p[n] is at the latest the terminating null, so the last
        // word of the list needs no blank behind it.
        const bool endsWord = p[n] == '\0' || p[n] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

} // namespace vistrelctl
