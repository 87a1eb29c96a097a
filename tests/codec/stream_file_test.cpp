/*
 * Checks that captured frames can be written to a stream file, replaced in their buffer by a short
 * reference, and found again from that reference. Settings written with SetKey decide the folder
 * and name that StreamFileWriter opens; the references WriteFrame leaves behind are then followed
 * by StreamFileReader, and by Zov2FrameDecoder in a stream file built by hand. Tests that use
 * settings or drive paths share the profile and the drive mapping, so they declare a TempPrefix
 * before the first SetKey or MapPath.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "codec/driver_settings.h"
#include "codec/stream_file.h"
#include "codec/zov2_encoder.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "codec/zov2_decoder.h"
#include "simcard/sample_pictures.h"
#include "tests/support/test_support.h"

using namespace vistrel;
using namespace vistrel::capdriver;

namespace {

// ASSERT_TRUE returns from this helper only, which is why it must be void; after a failed write
// the calling test still runs on.
void SetKey(const char* key, const std::string& value) {
    ASSERT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", key, value));
}

// A capture buffer as the worker fills it: payload at byte 12.
std::vector<uint8_t> Buffer(const std::vector<uint8_t>& payload) {
    // The vector starts zeroed, so the header bytes in front of the payload stay 0 until the
    // writer fills them.
    std::vector<uint8_t> b(payload.size() + kFrameHeaderSize);
    std::copy(payload.begin(), payload.end(), b.begin() + kFrameHeaderSize);
    return b;
}

} // namespace

TEST(StreamNumber, PacksTheLocalTime) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so month 11 is December and appears as 12
    // in the packed number.
    t.tm_year = 2003 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    const uint32_t n = StreamNumberOf(t, 999);
    EXPECT_EQ(n >> 30, 3u);
    // From the top: 2 bits of year, 4 of month, 5 of day, 5 of hour, 6 of minute, 6 of second, and
    // 4 for the second argument modulo 16, here 999 % 16 = 7. December 31, 23:59:59 puts the
    // largest calendar values in the fields, so one spilling into its neighbour would show.
    EXPECT_EQ(n, 3u << 30 | 12u << 26 | 31u << 21 | 23u << 16 | 59u << 10 | 59u << 4 | 999u % 16);
    EXPECT_EQ(GeneratedStreamFileName(0x00ABCDEFu), "abcdef.zov");
}

TEST(StreamFileSettings, DirectoryAndNameRules) {
    test::TempPrefix prefix;
    EXPECT_EQ(StreamDirectorySetting(), "c:\\");
    SetKey("ZOVX_OUT", "d:\\caps");
    EXPECT_EQ(StreamDirectorySetting(), "d:\\caps\\");
    SetKey("ZOVX_OUT", "d:\\caps\\");
    EXPECT_EQ(StreamDirectorySetting(), "d:\\caps\\");
    SetKey("ZOVX_OUT", std::string(259, 'a'));
    EXPECT_EQ(StreamDirectorySetting().size(), 259u); // no room left for the separator
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"", "d:\\caps\\1f.zov"},
        {"rec.zov", "d:\\caps\\rec.zov"},
        {"e:rec.zov", "e:rec.zov"},
        {"sub\\rec.zov", "sub\\rec.zov"},
    };
    // An empty name is generated from the stream number in hex, 0x1F giving 1f.zov. A bare name is
    // joined to the directory, while one that holds a drive or a backslash is used unchanged.
    for (const Case& c : cases) EXPECT_EQ(StreamFilePath("d:\\caps\\", c.name, 0x1F), c.path) << c.name;
    SetKey("ZOV2i", "1");
    EXPECT_TRUE(FieldModeSetting());
}

TEST(StreamFileWriter, RefusesAMissingDirectory) {
    test::TempPrefix prefix;
    SetKey("ZOVX_OUT", "c:\\nowhere");
    StreamFileWriter w;
    EXPECT_EQ(w.Open(), StreamFileWriter::OpenResult::UnsuitableDirectory);
    // Directory() keeps the folder after a failed Open, already with its separator added, because
    // the message quotes it.
    EXPECT_EQ(
        UnsuitableDirectoryMessage(w.Directory()),
        "c:\\nowhere\\ is not a suitable directory to output .ZOV file.\nPlease correct it in Video Format "
        "dialog.");
    EXPECT_FALSE(w.IsOpen());
}

// The output folder may be a drive folder or a POSIX one, typed with or without its last separator.
TEST(StreamFileWriter, OpensInDriveAndPosixFolders) {
    test::TempPrefix prefix;
    const std::string posix = (prefix.path() / "zovout").string();
    std::filesystem::create_directories(posix);
    // Open refuses a folder that does not exist, so both kinds are created beforehand.
    std::filesystem::create_directories(prefix::MapPath("c:\\caps"));
    SetKey("ZOVX_FNAME", "take.zov");
    const struct {
        std::string setting, file;
    } cases[] = {
        {posix, posix + "/take.zov"},
        {posix + "/", posix + "/take.zov"},
        {"c:\\caps", "c:\\caps\\take.zov"},
        {"c:\\caps\\", "c:\\caps\\take.zov"},
    };
    for (const auto& c : cases) {
        SetKey("ZOVX_OUT", c.setting);
        StreamFileWriter w;
        ASSERT_EQ(w.Open(), StreamFileWriter::OpenResult::Ok) << c.setting;
        EXPECT_EQ(w.StoredPath(), c.file);
        w.Close();
        // StoredPath keeps the notation of the setting, so the file on disk is looked up through
        // MapPath, which must accept POSIX paths too.
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix::MapPath(c.file))) << c.setting;
        // Two cases share each file; without the removal, the second could pass on what the first
        // left behind.
        std::filesystem::remove(prefix::MapPath(c.file));
    }
    // A name that is itself a POSIX path is used as it stands.
    EXPECT_EQ(StreamFilePath(posix + "/", "/elsewhere/rec.zov", 1), "/elsewhere/rec.zov");
}

TEST(StreamFileWriter, RecordsFollowEachOtherAndReferencesFindThem) {
    test::TempPrefix prefix;
    std::filesystem::create_directories(prefix::MapPath("c:\\caps"));
    SetKey("ZOVX_OUT", "c:\\caps");
    SetKey("ZOVX_FNAME", "take1.zov");
    StreamFileWriter w;
    ASSERT_EQ(w.Open(), StreamFileWriter::OpenResult::Ok);
    EXPECT_EQ(w.StoredPath(), "c:\\caps\\take1.zov");
    const uint32_t stream = w.StreamNumber();
    std::vector<std::vector<uint8_t>> refs;
    uint64_t expectedOffset = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        // Payloads of 100, 136 and 172 bytes make records of 112, 148 and 184, so the offsets are
        // 0, 112 and 260 and the file ends at 444.
        std::vector<uint8_t> payload(100 + 36 * i, uint8_t(i + 1));
        auto buffer = Buffer(payload);
        // WriteFrame overwrites the start of the buffer with the reference and returns its size.
        // The last frame passes false and gets the shorter raw form, which has no field counter.
        const size_t n = w.WriteFrame(buffer.data(), uint32_t(payload.size()), i != 2, 40 + i);
        ASSERT_EQ(n, i != 2 ? kReferenceSize : kRawReferenceSize);
        ReferenceRecord ref;
        ASSERT_TRUE(ParseReferenceRecord(buffer.data(), n, ref));
        EXPECT_EQ(ref.stream, stream);
        EXPECT_EQ(ref.offset, expectedOffset);
        EXPECT_EQ(ref.length, payload.size() + 12);
        EXPECT_EQ(ref.hasFieldCounter, i != 2);
        if (i != 2) {
            EXPECT_EQ(ref.fieldCounter, 40 + i);
        }
        expectedOffset += payload.size() + 12;
        refs.emplace_back(buffer.begin(), buffer.begin() + long(n));
    }
    EXPECT_EQ(w.Offset(), expectedOffset);

    // Readable while the writer still has it open.
    StreamFileReader r;
    ASSERT_TRUE(r.Open(prefix::MapPath("c:\\caps\\take1.zov")));
    EXPECT_EQ(r.Size(), expectedOffset);
    for (size_t i = 0; i < refs.size(); ++i) {
        ReferenceRecord ref;
        ASSERT_TRUE(ParseReferenceRecord(refs[i].data(), refs[i].size(), ref));
        std::vector<uint8_t> payload;
        ASSERT_TRUE(r.ReadReferenced(ref, payload, 1 << 20));
        EXPECT_EQ(payload, std::vector<uint8_t>(100 + 36 * i, uint8_t(i + 1)));
    }

    // A reference that does not match the record is not trusted.
    ReferenceRecord good;
    ASSERT_TRUE(ParseReferenceRecord(refs[1].data(), refs[1].size(), good));
    std::vector<uint8_t> payload;
    std::string why;
    // Of stream, offset and length, each case changes just one against the second record (offset
    // 112, length 148). The 4 GB case keeps the low 32 bits at 112, so a reader that cut the
    // offset to 32 bits would wrongly accept it.
    struct Bad {
        const char* what;
        ReferenceRecord ref;
    } bad[] = {
        {"offset inside a record", {good.stream, good.offset + 4, good.length, true, 0}},
        {"other stream", {good.stream ^ 1, good.offset, good.length, true, 0}},
        {"other length", {good.stream, good.offset, good.length + 4, true, 0}},
        {"past the end", {good.stream, expectedOffset, good.length, true, 0}},
        {"beyond 4 GB", {good.stream, good.offset | uint64_t(1) << 32, good.length, true, 0}},
    };
    for (const Bad& b : bad) EXPECT_FALSE(r.ReadReferenced(b.ref, payload, 1 << 20, &why)) << b.what;
    EXPECT_FALSE(r.ReadReferenced(good, payload, 50, &why)); // larger than the caller allows
    // Not a reference record: wrong size or tag.
    ReferenceRecord ref;
    EXPECT_FALSE(ParseReferenceRecord(refs[0].data(), 23, ref));
    auto wrongTag = refs[0];
    wrongTag[0] ^= 1;
    EXPECT_FALSE(ParseReferenceRecord(wrongTag.data(), wrongTag.size(), ref));

    // A new stream replaces the file.
    w.Close();
    EXPECT_EQ(w.StreamNumber(), 0u);
    ASSERT_EQ(w.Open(), StreamFileWriter::OpenResult::Ok);
    // Checked before any frame is written: it is Open itself that empties the file.
    EXPECT_EQ(std::filesystem::file_size(prefix::MapPath("c:\\caps\\take1.zov")), 0u);
}

TEST(StreamFileWriter, AFailedWriteReportsZero) {
    StreamFileWriter w;
    // On Linux /dev/full opens normally but fails writes with "no space left", so the error first
    // appears in WriteFrame.
    ASSERT_EQ(w.OpenPath("/dev/full", 7), StreamFileWriter::OpenResult::Ok);
    auto buffer = Buffer(std::vector<uint8_t>(64, 1));
    EXPECT_EQ(w.WriteFrame(buffer.data(), 64, true, 0), 0u);
    // The offset must not move on failure, or the next reference would point past its record.
    EXPECT_EQ(w.Offset(), 0u);
}

TEST(Zov2FrameDecoder, FollowsReferencesIntoStreamFilesPastFourGigabytes) {
    test::TempPrefix prefix;
    const int w = 176, h = 144;
    const auto pic = test::CardFrame(w, h, 77);
    codec::Zov2Encoder enc;
    enc.SetQuality(24, 64);
    std::vector<uint8_t> payload(codec::Zov2Encoder::MaxPayloadSize(w, h, false));
    payload.resize(enc.Encode(pic.data(), w * 2, w, h, false, payload.data(), payload.size()));

    // A sparse stream file whose record lies beyond 4 GB, named as the driver generates it, in the
    // playback directory.
    std::filesystem::create_directories(prefix::MapPath("c:\\play"));
    SetKey("ZOVX_PLAYBACK", "c:\\play");
    const uint32_t stream = 0x12345678;
    // 5 GiB + 12 does not fit in 32 bits; cut short it would be 1 GiB + 12, which lies in the hole
    // of the sparse file, where there are only zeros and no record tag.
    const uint64_t far = (uint64_t(5) << 30) + 12;
    const auto file = prefix::MapPath("c:\\play\\" + GeneratedStreamFileName(stream));
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        auto record = Buffer(payload);
        // The length in the record header counts the payload alone, whereas the length in a
        // reference includes the 12 header bytes.
        const uint32_t header[3] = {FrameRecordTag(), stream, uint32_t(payload.size())};
        std::memcpy(record.data(), header, 12);
        ASSERT_EQ(::pwrite(fd, record.data(), record.size(), off_t(far)), ssize_t(record.size()));
        // The card's own picture right after it, for a 20-byte reference.
        const uint32_t rawHeader[3] = {FrameRecordTag(), stream, uint32_t(pic.size())};
        ASSERT_EQ(::pwrite(fd, rawHeader, 12, off_t(far + record.size())), 12);
        ASSERT_EQ(::pwrite(fd, pic.data(), pic.size(), off_t(far + record.size() + 12)), ssize_t(pic.size()));
        ::close(fd);
    }
    vfw::Zov2FrameDecoder dec;
    // The quality word must repeat the encoder's 24 and 64, since the decoder takes its quantiser
    // from the format and not from the payload.
    ASSERT_TRUE(dec.Begin(vfw::Zov2Format{w, h, codec::ConcreteQualityWord({24, 64}, false), 0}));
    std::vector<uint8_t> out(size_t(w) * h * 2);
    uint8_t ref[24];
    StoreReferenceRecord({stream, far, uint32_t(payload.size() + 12), true, 9}, ref);
    ASSERT_TRUE(dec.DecodeFrame(ref, 24, vfw::DecodedFormat::Uyvy, out.data(), out.size()))
        << dec.LastError();
    // Coding is lossy, so this picture is recognised by its frame number; the raw one below must
    // match byte for byte.
    EXPECT_EQ(test::ReadFrameCode(out.data(), w, h), 77);
    // The raw record starts where the coded one ends, at far + payload + 12. Without a field
    // counter the reference takes 20 bytes, and the decoder copies the picture instead of decoding
    // it.
    StoreReferenceRecord({stream, far + payload.size() + 12, uint32_t(pic.size() + 12), false, 0}, ref);
    ASSERT_TRUE(dec.DecodeFrame(ref, 20, vfw::DecodedFormat::Uyvy, out.data(), out.size()))
        << dec.LastError();
    EXPECT_EQ(out, pic);
    // A reference to another stream finds nothing it can trust.
    StoreReferenceRecord({stream + 1, far, uint32_t(payload.size() + 12), true, 9}, ref);
    // The file name is derived from the stream number, and no file for stream + 1 exists in the
    // playback folder.
    EXPECT_FALSE(dec.DecodeFrame(ref, 24, vfw::DecodedFormat::Uyvy, out.data(), out.size()));
    EXPECT_FALSE(dec.LastError().empty());
}
