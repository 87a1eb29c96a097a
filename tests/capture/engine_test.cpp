/*
 * These tests drive the capture engine through the fixture's scripted window and then read back
 * what it sent, counted and reported. A test first sets the globals and the fields of
 * CaptureProject, then starts a capture or feeds StatusCallback by hand, because the scripted
 * window never calls back by itself. Driver choice, format headers, sequence parameters, disk and
 * size limits, time-shift thresholds, the captured list and the timer recording file are covered.
 * Limits meant to fire during a capture are set after the start call, so that they act on the
 * notifications and not on the start.
 */
#include "capture/timer_recording_file.h"
#include "capture_fixture.h"

#include "platform/prefix/prefix.h"

#include <fstream>

namespace vistrel::test {
namespace {

// The wanted driver sits at index 3 behind one with another name and a higher version, so a search
// that looked at versions alone would pick index 0. A failed search returns 10 and shows one error
// dialog.
TEST_F(CaptureTest, DriverSearchComparesVersionsAsText) {
    struct Case {
        uint8_t model;
        const char* version;
        bool found;
        bool extended; // ExtendedFormatOn after the search, when it was on before
    };
    // Byte by byte, "3.8.10.1" sorts after "3.8.1.2" ('0' > '.') but before "3.8.2.3".
    const Case cases[] = {
        {2, "3.8.2.4", true, true},   {2, "3.8.2.3", true, true},  {2, "3.8.1.2", true, false},
        {2, "3.8.10.1", true, false}, {2, "3.8.1.1", false, true}, {0, "1.1", true, true},
        {0, "1.0.9", false, true},    {2, "4", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        window_.drivers = {{0, {"Other video driver", "9.9"}}, {3, {"ZOVA Video Capture Driver", c.version}}};
        MainInfo->ModelCode = c.model;
        MainInfo->ExtendedFormatOn = true;
        // The responder keeps counting through the whole loop, so each case compares with the
        // count taken just before its own search.
        const int errorsBefore = responder_.CountShown("dlgShowErrorMessage");
        const uint32_t index = CaptureProject->FindCaptureDriver();
        EXPECT_EQ(index, c.found ? 3u : 10u);
        EXPECT_EQ(responder_.CountShown("dlgShowErrorMessage") - errorsBefore, c.found ? 0 : 1);
        // After a failed search the flag is not checked, so the last column of those rows has no
        // effect.
        if (c.found) {
            EXPECT_EQ(MainInfo->ExtendedFormatOn, c.extended);
        }
    }
}

TEST_F(CaptureTest, VideoFormatHeadersFollowTheFormatTable) {
    MainInfo->ExtendedFormatOn = false;
    window_.status.imageWidth = 640;
    window_.status.imageHeight = 480;
    struct Case {
        int format, size;
        size_t bytes;
        uint32_t compression;
        uint16_t bits;
        int width, height;
    };
    const Case cases[] = {
        {0, 1, 48, vfw::kFccZOV2, 24, 352, 288}, {1, 3, 48, vfw::kFccUYVY, 16, 704, 576},
        {2, 4, 40, vfw::kBiRgb, 24, 640, 480},   {4, 0, 40, vfw::kBiRgb, 8, 352, 240},
        {7, 5, 40, vfw::kFccZOV2, 24, 100, 80},
    };
    // The 100 x 80 passed in shows up only in the row with size 5; the other rows expect a size of
    // their own. That row's image size is 100 x 80 x 24 / 8 = 24000 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(CaptureProject->SetVideoFormat(c.format, c.size, 100, 80));
        vfw::VideoFormat f;
        ASSERT_TRUE(vfw::VideoFormat::Parse(window_.format, f));
        EXPECT_EQ(f.header.size, c.bytes);
        EXPECT_EQ(f.header.compression, c.compression);
        EXPECT_EQ(f.header.bitCount, c.bits);
        EXPECT_EQ(f.header.width, c.width);
        EXPECT_EQ(f.header.height, c.height);
        EXPECT_EQ(f.header.sizeImage, uint32_t(c.width * c.height * c.bits / 8));
        // A 40-byte header has no room for the quality word and the tag, so they are checked only
        // for the longer one.
        if (c.bytes == 48) {
            EXPECT_EQ(f.qualityWord, 0x9999u);
            EXPECT_EQ(f.tag, vfw::kFccZOVA);
        }
    }
    // Format 5 with size 5 keeps what the driver has.
    const size_t sent = window_.formatsSent.size();
    EXPECT_TRUE(CaptureProject->SetVideoFormat(5, 5, 1, 1));
    // The number of requests is compared, not the bytes, so sending the same format again would
    // also fail here.
    EXPECT_EQ(window_.formatsSent.size(), sent);

    // The quality word, and the extended-format codes.
    MainInfo->ExtendedFormatOn = true;
    // The quality goes into the low byte under a fixed 0x99: 7 gives 0x9907. With the extended
    // format on, both codes differ from the table above: the compression is ZOVX instead of ZOV2,
    // and the tag is ZOV2 instead of ZOVA.
    ASSERT_TRUE(CaptureProject->SetCodecQuality(7));
    EXPECT_EQ(CaptureProject->GetCodecQualityWord(), 0x9907u);
    vfw::VideoFormat f;
    ASSERT_TRUE(vfw::VideoFormat::Parse(window_.format, f));
    EXPECT_EQ(f.header.compression, vfw::kFccZOVX);
    EXPECT_EQ(f.tag, vfw::kFccZOV2);
}

TEST_F(CaptureTest, SequenceParametersOfBothKinds) {
    CaptureProject->FrameRate = 29970;
    CaptureProject->VideoFile = "c:\\v.avi";
    MainInfo->Mode = 5; // a timer recording: no question, the limit always on
    MainInfo->CAPTUREASK = true;
    MainInfo->UseDriverCodec = false;
    CaptureProject->TimeLimitOn = false;
    CaptureProject->TimeLimitSec = 12;
    ASSERT_TRUE(CaptureProject->StartVideoCapture());
    // 29970 is the rate in thousandths: 1,000,000 / 29.97 = 33366.7, cut to a whole number and not
    // rounded.
    EXPECT_EQ(window_.parms.microSecPerFrame, 33366u);
    EXPECT_EQ(window_.parms.makeUserHitOK, 0u);
    EXPECT_EQ(window_.parms.limitEnabled, 1u);
    EXPECT_EQ(window_.parms.timeLimit, 12u);
    EXPECT_EQ(window_.parms.yield, 1u);
    EXPECT_EQ(window_.parms.numVideoRequested, 32u);
    EXPECT_EQ(window_.parms.indexSize, 324000u);
    EXPECT_EQ(window_.captureFile, "c:\\v.avi");
    EXPECT_EQ(CaptureProject->PartFiles, std::vector<std::string>{"c:\\v.avi"});

    // CAPTUREASK and TimeLimitOn still have the values set at the top. The question now appears
    // and the time limit is off, the reverse of the timer recording.
    MainInfo->Mode = 3;
    ASSERT_TRUE(CaptureProject->StartFramesCapture());
    // The half is added to the rate: 1e6 / 30.47.
    EXPECT_EQ(window_.parms.microSecPerFrame, 32819u);
    EXPECT_EQ(window_.parms.makeUserHitOK, 1u);
    EXPECT_EQ(window_.parms.limitEnabled, 0u);
    EXPECT_EQ(window_.parms.percentDropForError, 100u);
    EXPECT_EQ(window_.parms.stepCaptureAverageFrames, 5u);
}

// Drives the status callback as a running sequence does: the start notice, then one per frame.
void RunTicks(TCaptureProject& engine, uint32_t frames) {
    // The start notice is not one of the counted notifications: in the time-shift test 59 frames
    // after it still leave the index builder unstarted.
    engine.StatusCallback(vfw::kCapSeqMsgStop, "start");
    for (uint32_t i = 0; i < frames; ++i) engine.StatusCallback(vfw::kCapStatVideoCurrent, "frame");
}

TEST_F(CaptureTest, DiskCheckRunsOnTheFirstAndEverySixtiethNotification) {
    CaptureProject->VideoFile = prefix_.path().string() + "/v.avi";
    CaptureProject->FrameRate = 29970;
    ASSERT_TRUE(CaptureProject->StartVideoCapture());
    // The reserve can never be kept: every check stops the capture for a full disk.
    CaptureProject->ReserveMB = 0xFFFFFFF0u;
    RunTicks(*CaptureProject, 130);
    // The scripted Stop only counts, so the notifications go on after the first stop and reach the
    // later checks. With 130 frames the next check, at 180, is never reached.
    EXPECT_EQ(window_.stops, 3); // notifications 1, 60 and 120
    EXPECT_EQ(std::count(messages_.begin(), messages_.end(), "Disk will be full, capture is termainated."),
              3);
    // The part number has gone up by one for each of the three stops.
    EXPECT_EQ(CaptureProject->PartNumber, 3);
    EXPECT_TRUE(CaptureProject->DiskFullStopped);
    EXPECT_TRUE(CaptureProject->StopDiskFull);
}

TEST_F(CaptureTest, FileSizeLimitStopsAtTheLimitAndTheEndIsReportedOnce) {
    CaptureProject->VideoFile = prefix_.path().string() + "/v.avi";
    ASSERT_TRUE(CaptureProject->StartVideoCapture());
    // Shows that the limit is inclusive: 0 MB used against a limit of 0 MB already stops. It is
    // set after the start, so the first notification is what meets it.
    CaptureProject->FileSizeLimitMB = 0; // nothing used yet equals the limit
    const int& ended = host_.ended;
    RunTicks(*CaptureProject, 1);
    EXPECT_EQ(window_.stops, 1);
    EXPECT_TRUE(CaptureProject->StopPending);
    EXPECT_TRUE(CaptureProject->StopAtLimit);
    // A stop at the size limit and a stop for a full disk have separate flags, and only the first
    // may be set here.
    EXPECT_FALSE(CaptureProject->DiskFullStopped);
    MainInfo->UseDriverCodec = false;
    // Both notices mark the end of a capture, and the host must hear of it once, whichever comes
    // first.
    CaptureProject->StatusCallback(vfw::kCapStatCapFini, "done");
    CaptureProject->StatusCallback(vfw::kCapEnd, "end");
    EXPECT_EQ(ended, 1);
    CaptureProject->FinishCapture();
    EXPECT_TRUE(CaptureProject->CaptureOk);
    // FinishCapture leaves this flag set. The frames capture below depends on it to choose the
    // numbered name.
    EXPECT_TRUE(CaptureProject->StopPending);
    // A frames capture after that stop takes the numbered part name.
    MainInfo->CurrentCaptureFile = "d:\\movie.avi";
    CaptureProject->StartFramesCapture();
    EXPECT_EQ(CaptureProject->VideoFile, "d:\\movie_1.avi");
}

TEST_F(CaptureTest, TimeShiftRecordingStartsTheIndexBuilderAtSixtyAndThePlayButtonAt150) {
    MainInfo->RecordingKind = 1;
    CaptureProject->VideoFile = prefix_.path().string() + "/c1.avi";
    ASSERT_TRUE(CaptureProject->StartVideoCapture());
    // A reference, not a copy, so the later checks see what the engine has told the host in the
    // meantime.
    const bool& playEnabled = host_.playEnabled;
    RunTicks(*CaptureProject, 59);
    EXPECT_FALSE(TimeShiftBlocked);
    EXPECT_EQ(responder_.CountShown("MessageBox"), 0);
    // The application directory of the test has no index builder: the start fails, playback is blocked.
    CaptureProject->StatusCallback(vfw::kCapStatVideoCurrent, "frame");
    EXPECT_TRUE(TimeShiftBlocked);
    ASSERT_EQ(responder_.CountShown("MessageBox"), 1);
    EXPECT_EQ(responder_.Shown().back().text, "Cannot build index...");
    // Sends notifications 61 to 149, which brings the count to one short of the threshold. The
    // button is enabled at 150 although the index builder failed to start.
    for (int i = 61; i < 150; ++i) CaptureProject->StatusCallback(vfw::kCapStatVideoCurrent, "frame");
    EXPECT_FALSE(playEnabled);
    CaptureProject->StatusCallback(vfw::kCapStatVideoCurrent, "frame");
    EXPECT_TRUE(playEnabled);
}

TEST_F(CaptureTest, StatusCallbackIgnoresEverythingWithoutTheOperationWindow) {
    host_.operationShown = false;
    const int& ended = host_.ended;
    // Even with a capture marked as running, neither the start nor the end notice may change any
    // state while the operation window is absent.
    CaptureProject->Capturing = true;
    EXPECT_FALSE(CaptureProject->StatusCallback(vfw::kCapSeqMsgStop, "start"));
    EXPECT_FALSE(SequenceRunning);
    EXPECT_FALSE(CaptureProject->StatusCallback(vfw::kCapStatCapFini, "done"));
    EXPECT_EQ(ended, 0);
}

TEST_F(CaptureTest, FreeSpaceOfDrivesAndFolders) {
    // The temporary prefix starts without a drive C, so its folder has to exist before free space
    // can be asked for.
    std::filesystem::create_directories(prefix::MapPath("c:\\"));
    EXPECT_GT(capture::FreeSpaceMB("c:\\capture.avi"), 0);
    // An empty path gives -1 and not 0, which keeps "cannot tell" apart from a full drive.
    EXPECT_EQ(capture::FreeSpaceMB(""), -1);
    // Neither the file nor its folders exist, so the answer has to come from a parent folder that
    // does.
    EXPECT_GT(capture::FreeSpaceMB(prefix_.path().string() + "/not/yet/there.avi"), 0);
}

TEST_F(CaptureTest, CapturedListLineNamesTheFileBeforeTheDate) {
    CaptureProject->LastCaptureVideo = true;
    // The name contains " (" itself, so a reader of the list that cut at the first bracket would
    // lose part of it.
    CaptureProject->VideoFile = "c:\\a (1).avi";
    CaptureProject->AppendCapturedList();
    // The flag chooses which name is written, VideoFile or SnapshotFile. The second call must
    // append, as both lines are read back below.
    CaptureProject->LastCaptureVideo = false;
    CaptureProject->SnapshotFile = "c:\\snap.bmp";
    CaptureProject->AppendCapturedList();
    std::ifstream in(appDir_ / "captured.txt");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // rfind with position 0 tests for a prefix. The date inside the brackets changes from run to
    // run and is not compared.
    EXPECT_EQ(first.rfind("c:\\a (1).avi (", 0), 0u);
    EXPECT_EQ(first.back(), ')');
    EXPECT_EQ(second.rfind("c:\\snap.bmp (", 0), 0u);
}

TEST_F(CaptureTest, TimerRecordingFileRoundTripsAndRefusesDamage) {
    TAutoRecordingItem item;
    item.FrameRate = 25000;
    item.InputCode = 2001;
    item.Length = 7;
    item.Width = 352;
    item.Height = 288;
    item.FormatIndex = 2;
    item.AudioIndex = 1003;
    item.AudioOn = 1;
    item.FileName = "d:\\rec\\timer.avi";
    const QDateTime start(QDate(2026, 12, 16), QTime(21, 30, 5));
    std::vector<uint8_t> record;
    // The end is the start plus 7 seconds, in agreement with the item's Length.
    ASSERT_TRUE(capture::EncodeTimerRecord(capture::FormatRecordingDate(start),
                                           capture::FormatRecordingDate(start.addSecs(7)), item, record));
    ASSERT_EQ(record.size(), 492u);
    const auto file = appDir_ / "zovaauto.rec";
    prefix::AtomicWriteFile(file, std::string(record.begin(), record.end()));
    TAutoRecordingItem read;
    ASSERT_TRUE(ReadTimerRecordingFile(file.string(), read));
    EXPECT_EQ(read.FileName, item.FileName);
    EXPECT_EQ(read.InputCode, 2001);
    EXPECT_EQ(read.AudioIndex, 1003);
    EXPECT_EQ(read.Length, 7);
    EXPECT_EQ(capture::FromDateTimeValue(read.Start), start);

    // Short, damaged or missing files are refused and leave the item as it was.
    prefix::AtomicWriteFile(file, std::string(record.begin(), record.begin() + 491));
    EXPECT_FALSE(ReadTimerRecordingFile(file.string(), read));
    std::vector<uint8_t> damaged = record;
    // The length stays at 492, so this damage cannot be noticed from the file size and has to be
    // found in the contents.
    std::fill(damaged.begin(), damaged.begin() + 100, uint8_t('x'));
    prefix::AtomicWriteFile(file, std::string(damaged.begin(), damaged.end()));
    EXPECT_FALSE(ReadTimerRecordingFile(file.string(), read));
    EXPECT_FALSE(ReadTimerRecordingFile((appDir_ / "missing.rec").string(), read));
    // The same item went through all three refusals, so its name would show if a failed read had
    // cleared or half filled it.
    EXPECT_EQ(read.FileName, item.FileName);
}

} // namespace
} // namespace vistrel::test
