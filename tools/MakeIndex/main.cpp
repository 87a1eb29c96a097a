// MakeIndex.exe <capture file>
//
// Follows a capture file while the capture service writes it and keeps its ".vdx" and ".adx" index
// files beside it (the file's name without its last four characters, plus the extension), so that the
// time-shift player can read frames and audio blocks while the recording grows.
//
// The capture file is named as the application stores paths ("c:\c1234.avi"); the whole rest of the
// command line is the name, so a name with blanks arrives whole.
//
// It tells the video window (class "VISTREL") with message 0x8010: first parameter 1 once the first
// frame is indexed, 0 when the index cannot be built. It ends by itself when the capture has ended: the
// capture service closes the file with idx1 and the RIFF size (see IndexBuilder); a file that stops
// growing without that for 30 seconds (the capture crashed), or that is deleted, ends it too.
//
// Exit status: 0 when the recording was indexed to its end, 1 on failure, 2 on bad usage.
#include "platform/clock/clock.h"
#include "core/app_messages.h"
#include "platform/prefix/prefix.h"
#include "platform/vfw/index_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/messages/messages.h"

#include <QCoreApplication>

namespace {

void Report(bool ok) {
    auto window = vistrel::messages::FindWindow(vistrel::appmsg::kVideoWindowClass);
    vistrel::messages::PostAppMessage(window, vistrel::appmsg::kTimeShiftAllowed, ok ? 1 : 0, 0);
}

uint32_t EnvMs(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    unsigned long n = std::strtoul(v, &end, 10);
    return end && *end == '\0' ? uint32_t(n) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: MakeIndex.exe <capture file>\n");
        return 2;
    }
    QCoreApplication app(argc, argv); // the message sockets need one
    std::string stored = argv[1];
    for (int i = 2; i < argc; ++i) stored += std::string(" ") + argv[i];

    using vistrel::vfw::IndexBuilder;
    IndexBuilder builder(vistrel::prefix::MapPath(stored),
                         vistrel::prefix::MapPath(vistrel::vfw::VideoIndexName(stored)),
                         vistrel::prefix::MapPath(vistrel::vfw::AudioIndexName(stored)));
    IndexBuilder::Options options;
    // Tests shorten the waits.
    options.idleTimeoutMs = EnvMs("VISTREL_MAKEINDEX_IDLE_MS", options.idleTimeoutMs);
    options.startTimeoutMs = EnvMs("VISTREL_MAKEINDEX_START_MS", options.startTimeoutMs);
    auto state = builder.Run(options, [] { Report(true); });
    if (state == IndexBuilder::State::Failed) {
        std::fprintf(stderr, "MakeIndex: %s: %s\n", stored.c_str(), builder.Error().c_str());
        Report(false);
        return 1;
    }
    return 0;
}
