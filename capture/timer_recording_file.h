// The timer-recording file "zovaauto.rec" that the schedule agent writes and the application reads: one
// record of 492 bytes, little-endian, described field by field below.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <string>
#include <vector>

// The record in memory after reading.
struct TAutoRecordingItem {
    double Start = 0; // date-times as days since 1899-12-30, fraction = time of day
    double End = 0;
    int32_t FrameRate = 0;
    int32_t InputCode = 0; // 0 keep the input, 2000 S-Video, 2001 Composite, else a channel number
    int32_t Length = 0;    // seconds
    int32_t Reserved1 = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t FormatIndex = 0;
    int32_t AudioIndex = 0; // + 1000: second audio programme on
    uint8_t AudioOn = 0;
    uint8_t Reserved2 = 0;
    std::string FileName;
};

// The item of the last timer recording read.
extern TAutoRecordingItem AutoRecordingItem;

namespace vistrel::capture {

inline constexpr size_t kTimerRecordBytes = 492;
inline constexpr const char* kTimerRecordFile = "zovaauto.rec";

// The date-and-time text of the file, in the user's short date and long time format.
std::string FormatRecordingDate(const QDateTime& when);
// False when the text is not a date and time of that form.
bool ParseRecordingDate(const std::string& text, QDateTime& out);
double ToDateTimeValue(const QDateTime& when);
QDateTime FromDateTimeValue(double value);

// Builds the 492 bytes of a record; false when a date text or the file name does not fit its field.
bool EncodeTimerRecord(const std::string& startText, const std::string& endText,
                       const TAutoRecordingItem& item, std::vector<uint8_t>& out);
// Reads the first 492 bytes of a record. False for a short record or a date that cannot be read;
// the item is then unchanged.
bool DecodeTimerRecord(const uint8_t* data, size_t size, TAutoRecordingItem& item);

} // namespace vistrel::capture

// Opens the stored file name and reads its record into item. False when the file cannot be opened or
// read or holds no valid record.
bool ReadTimerRecordingFile(const std::string& fileName, TAutoRecordingItem& item);
