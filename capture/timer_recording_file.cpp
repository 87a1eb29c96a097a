/*
 * Converts one timer recording between its fixed byte layout and a TAutoRecordingItem. Dates
 * travel as locale-formatted text: encoding takes the two texts ready made, while decoding parses
 * them into day numbers. Reading a file maps its stored name, loads exactly one record and hands
 * it to the decoder. Writer and reader share the offsets and the date format below, so a change to
 * either must suit both directions.
 */
#include "capture/timer_recording_file.h"

#include "platform/prefix/prefix.h"
#include "platform/vfw/formats.h"

#include <QLocale>
#include <cstring>
#include <fstream>

// ReadTimerRecordingFile fills the item its caller passes, so this one changes only when it is
// that argument.
TAutoRecordingItem AutoRecordingItem;

namespace vistrel::capture {

namespace {

// Field offsets of the record.
constexpr size_t kStartText = 0, kEndText = 100, kTextBytes = 100;
constexpr size_t kFrameRate = 200, kInputCode = 204, kLength = 208, kReserved1 = 212;
constexpr size_t kWidth = 216, kHeight = 220, kFormat = 224, kAudioIndex = 228;
// The two single bytes at 232 and 233 leave the name unaligned at 234; 234 + 258 = 492, the whole
// record.
constexpr size_t kAudioOn = 232, kReserved2 = 233, kFileName = 234, kFileNameBytes = 258;

const QDate kDateBase(1899, 12, 30);

// Built from the system locale on each call, so a text parses back only while the date and time
// settings still match those it was written with.
QString DateTimeFormat() {
    const QLocale locale = QLocale::system();
    QString time = locale.timeFormat(QLocale::LongFormat);
    // Without the zone: the file is read on the machine that wrote it.
    time.remove(QLatin1String(" t")).remove(QLatin1Char('t'));
    return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time.trimmed();
}

// Stops at the first zero byte or at the field's end, so a field without a terminator is never
// overrun.
std::string FieldText(const uint8_t* p, size_t bytes) {
    size_t n = 0;
    while (n < bytes && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Relies on the caller's zero-filled buffer for the terminator: a 100-byte field takes at most 99
// bytes of text.
bool PutText(uint8_t* p, size_t bytes, const std::string& text) {
    if (text.size() >= bytes) return false;
    std::memcpy(p, text.data(), text.size());
    return true;
}

} // namespace

std::string FormatRecordingDate(const QDateTime& when) {
    return QLocale::system().toString(when, DateTimeFormat()).toStdString();
}

bool ParseRecordingDate(const std::string& text, QDateTime& out) {
    const QDateTime when =
        QLocale::system().toDateTime(QString::fromStdString(text).trimmed(), DateTimeFormat());
    if (!when.isValid()) return false;
    out = when;
    return true;
}

// Noon on 1900-01-01 gives 2.5: two days after the base plus half a day.
double ToDateTimeValue(const QDateTime& when) {
    const double days = double(kDateBase.daysTo(when.date()));
    return days + when.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime FromDateTimeValue(double value) {
    const qint64 days = qint64(value);
    // Adding 0.5 rounds to the nearest millisecond; 2.25 leaves 0.25, which is 21600000 ms or
    // 06:00.
    const int ms = int((value - double(days)) * 86400000.0 + 0.5);
    return QDateTime(kDateBase.addDays(days), QTime(0, 0).addMSecs(ms));
}

// The dates come only from the two texts; item.Start and item.End are not used.
bool EncodeTimerRecord(const std::string& startText, const std::string& endText,
                       const TAutoRecordingItem& item, std::vector<uint8_t>& out) {
    std::vector<uint8_t> r(kTimerRecordBytes, 0);
    if (!PutText(&r[kStartText], kTextBytes, startText) || !PutText(&r[kEndText], kTextBytes, endText) ||
        !PutText(&r[kFileName], kFileNameBytes, item.FileName))
        return false;
    vfw::Put32(&r[kFrameRate], uint32_t(item.FrameRate));
    vfw::Put32(&r[kInputCode], uint32_t(item.InputCode));
    vfw::Put32(&r[kLength], uint32_t(item.Length));
    vfw::Put32(&r[kReserved1], uint32_t(item.Reserved1));
    vfw::Put32(&r[kWidth], uint32_t(item.Width));
    vfw::Put32(&r[kHeight], uint32_t(item.Height));
    vfw::Put32(&r[kFormat], uint32_t(item.FormatIndex));
    vfw::Put32(&r[kAudioIndex], uint32_t(item.AudioIndex));
    r[kAudioOn] = item.AudioOn;
    r[kReserved2] = item.Reserved2;
    // Assigned last, so a text that does not fit leaves out untouched.
    out = std::move(r);
    return true;
}

bool DecodeTimerRecord(const uint8_t* data, size_t size, TAutoRecordingItem& item) {
    if (!data || size < kTimerRecordBytes) return false;
    QDateTime start, end;
    if (!ParseRecordingDate(FieldText(data + kStartText, kTextBytes), start) ||
        !ParseRecordingDate(FieldText(data + kEndText, kTextBytes), end))
        return false;
    TAutoRecordingItem r;
    r.Start = ToDateTimeValue(start);
    r.End = ToDateTimeValue(end);
    r.FrameRate = int32_t(vfw::Get32(data + kFrameRate));
    r.InputCode = int32_t(vfw::Get32(data + kInputCode));
    r.Length = int32_t(vfw::Get32(data + kLength));
    r.Reserved1 = int32_t(vfw::Get32(data + kReserved1));
    r.Width = int32_t(vfw::Get32(data + kWidth));
    r.Height = int32_t(vfw::Get32(data + kHeight));
    r.FormatIndex = int32_t(vfw::Get32(data + kFormat));
    r.AudioIndex = int32_t(vfw::Get32(data + kAudioIndex));
    r.AudioOn = data[kAudioOn];
    r.Reserved2 = data[kReserved2];
    r.FileName = FieldText(data + kFileName, kFileNameBytes);
    item = std::move(r);
    return true;
}

} // namespace vistrel::capture

bool ReadTimerRecordingFile(const std::string& fileName, TAutoRecordingItem& item) {
    std::ifstream in(vistrel::prefix::MapPath(fileName), std::ios::binary);
    if (!in) return false;
    uint8_t record[vistrel::capture::kTimerRecordBytes];
    in.read(reinterpret_cast<char*>(record), sizeof record);
    // A file shorter than one record fails here; bytes after the first record are ignored.
    if (size_t(in.gcount()) != sizeof record) return false;
    return vistrel::capture::DecodeTimerRecord(record, sizeof record, item);
}
