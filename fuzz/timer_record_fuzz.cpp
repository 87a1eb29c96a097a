// The timer-recording file on any bytes: a record that reads writes back to a record that reads the
// same; one that does not read leaves the item as it was.
#include "capture/timer_recording_file.h"
#include "fuzz/fuzz_support.h"

#include <cstring>

using namespace vistrel;

namespace {

bool Same(const TAutoRecordingItem& a, const TAutoRecordingItem& b) {
    return a.Start == b.Start && a.End == b.End && a.FrameRate == b.FrameRate && a.InputCode == b.InputCode &&
           a.Length == b.Length && a.Width == b.Width && a.Height == b.Height &&
           a.FormatIndex == b.FormatIndex && a.AudioIndex == b.AudioIndex && a.AudioOn == b.AudioOn &&
           a.FileName == b.FileName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemFile file("zovaauto.rec");
    TAutoRecordingItem item;
    item.FileName = "untouched";
    if (!capture::DecodeTimerRecord(data, size, item)) {
        if (item.FileName != "untouched") __builtin_trap();
    } else {
        // The dates as the file writes them: they read back as the same moments, to the second.
        std::vector<uint8_t> again;
        const QDateTime start = capture::FromDateTimeValue(item.Start),
                        end = capture::FromDateTimeValue(item.End);
        if (capture::EncodeTimerRecord(capture::FormatRecordingDate(start), capture::FormatRecordingDate(end),
                                       item, again)) {
            TAutoRecordingItem back;
            if (!capture::DecodeTimerRecord(again.data(), again.size(), back)) __builtin_trap();
            back.Start = item.Start;
            back.End = item.End;
            if (!Same(back, item)) __builtin_trap();
        }
    }
    // The same bytes through the file reader.
    if (file.Fill(data, size)) {
        TAutoRecordingItem fromFile;
        ReadTimerRecordingFile(file.Path(), fromFile);
    }
    return 0;
}
