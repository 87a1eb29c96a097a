// The capture window with the driver library and the virtual card, the card's field clock stepped by the
// test: sequences (time limit, lost fields, the extended format's stream file), snapshots at each depth,
// single frames, and a window that is gone.
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/bitmap_file.h"
#include "platform/vfw/capture_window.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace vistrel;
using namespace vistrel::vfw;
using namespace std::chrono_literals;

namespace {

// Frame codes of every video frame of a file, decoded through the codec manager.
std::vector<std::optional<uint32_t>> FrameCodes(const fs::path& file) {
    std::vector<std::optional<uint32_t>> codes;
    AviFile avi;
    if (!avi.Open(file)) return codes;
    const int v = avi.FindStream(kStreamVideo);
    AviFrameReader reader;
    if (v < 0 || !reader.Open(avi, size_t(v), nullptr)) return codes;
    const BitmapInfoHeader& out = reader.OutputHeader();
    for (uint32_t n = 0; n < avi.StreamInfo(size_t(v)).length; ++n) {
        const uint8_t* dib = reader.GetFrame(n);
        if (dib == nullptr) {
            codes.push_back(std::nullopt);
            continue;
        }
        const int h = int(out.AbsHeight());
        codes.push_back(simcard::ReadFrameCode({dib + 40 + size_t(out.Stride()) * (h - 1), out.width, h,
                                                -ptrdiff_t(out.Stride()), simcard::PixelFormat::BGR24}));
    }
    return codes;
}

class CaptureWindowTest : public ::testing::Test {
protected:
    static inline test::TempPrefix* prefix = nullptr;

    static void SetUpTestSuite() {
        // The driver library reads its load-time keys once per process.
        prefix = new test::TempPrefix;
        profile::WriteString("system.ini", "Zovacap.drv", "VideoStandard", "3");
        profile::WriteString("system.ini", "Zovacap.drv", "ZOVX_OUT", "c:\\zov");
        fs::create_directories(prefix::MapPath("c:\\zov"));
        auto& card = simcard::Card::Instance();
        card.SetModel(simcard::Model::K400);
        card.SetInputSource(simcard::Input::Composite, {true, 3});
        card.Clock().SetMode(simcard::FieldClock::Mode::Manual);
    }
    static void TearDownTestSuite() {
        simcard::Card::Instance().Clock().SetMode(simcard::FieldClock::Mode::Real);
        delete prefix;
        prefix = nullptr;
    }

    struct Notice {
        bool error;
        uint32_t id;
    };
    std::unique_ptr<CaptureWindow> win;
    std::vector<Notice> notices;

    void SetUp() override {
        win = std::make_unique<CaptureWindow>();
        win->SetStatusCallback([this](uint32_t id, const std::string&) {
            notices.push_back({false, id});
            return true;
        });
        win->SetErrorCallback([this](uint32_t id, const std::string&) {
            notices.push_back({true, id});
            return true;
        });
        ASSERT_TRUE(win->DriverConnect(0));
    }
    void TearDown() override { win.reset(); }

    void SetFormat(int w, int h, uint16_t bits, uint32_t compression, bool extended) {
        VideoFormat f = extended ? VideoFormat::Extended(w, h, bits, compression, 0x9999, kFccZOV2)
                                 : VideoFormat::Plain(w, h, bits, compression);
        ASSERT_TRUE(win->SetVideoFormat(f.Bytes()));
        // Fields of the new size in both of the port's surfaces before anything is captured.
        simcard::Card::Instance().Clock().Step(2);
    }
    // One field at a time, each taken by the driver and its buffer handed back in before the next comes.
    // Waiting only for the delivery lets the test run ahead of a window slowed by its disk until the
    // driver's queue is empty, and the driver rightly drops the next field. With `keep` 2 the sequence
    // keeps every other field (25 pictures a second from 50 fields), and the driver passes over the
    // others without delivering anything.
    void Fields(int n, int keep = 1) {
        for (int i = 0; i < n; ++i) {
            if (i % keep) {
                simcard::Card::Instance().Clock().Step(1);
                continue;
            }
            const uint64_t before = win->DriverBuffersDone();
            const uint32_t held = win->DriverBuffersHeld();
            simcard::Card::Instance().Clock().Step(1);
            for (int t = 0; t < 5000 && win->DriverBuffersDone() == before; ++t)
                std::this_thread::sleep_for(1ms);
            ASSERT_GT(win->DriverBuffersDone(), before)
                << "field " << i << " lost " << win->DriverLostFields() << " frames "
                << Status().currentVideoFrame;
            for (int t = 0; t < 5000 && win->DriverBuffersHeld() < held; ++t)
                std::this_thread::sleep_for(1ms);
            ASSERT_GE(win->DriverBuffersHeld(), held) << "buffer of field " << i << " not handed back";
        }
    }
    CaptureParms Parms(bool audio) {
        CaptureParms p;
        p.microSecPerFrame = 40000;
        p.yield = 1;
        p.captureAudio = audio ? 1 : 0;
        return p;
    }
    fs::path File(const std::string& stored) { return prefix::MapPath(stored); }
    CaptureStatus Status() {
        CaptureStatus s;
        EXPECT_TRUE(win->GetStatus(s));
        return s;
    }
};

// The input the application left in the driver's section is the one the decoder captures from.
TEST_F(CaptureWindowTest, TheApplicationsInputReachesTheDecoderOnConnect) {
    struct Case {
        const char* key;
        int input;
    } cases[] = {{"1003", 2}, {"1001", 1}, {"1002", 0}};
    for (const Case& c : cases) {
        win.reset();
        profile::WriteString("system.ini", "Zovacap.drv", "VideoConnector", c.key);
        win = std::make_unique<CaptureWindow>();
        ASSERT_TRUE(win->DriverConnect(0));
        EXPECT_EQ(simcard::Card::Instance().Status().decoderInput, c.input) << c.key;
    }
    profile::DeleteKey("system.ini", "Zovacap.drv", "VideoConnector");
    win.reset();
    win = std::make_unique<CaptureWindow>();
    ASSERT_TRUE(win->DriverConnect(0));
    EXPECT_EQ(simcard::Card::Instance().Status().decoderInput, 0) << "no key: the input stays";
}

// A one-second limit at 25 frames a second: the sequence ends by itself after 25 frames; the engine sees
// 502, 300, 411, one 510 a frame, 503 and 301; sound and picture end together and the codes follow on.
TEST_F(CaptureWindowTest, TimeLimitedSequenceStopsItself) {
    SetFormat(352, 288, 24, kFccZOV2, true);
    ASSERT_TRUE(win->SetAudioFormat(WaveFormat::Pcm(11025, 8, 1)));
    CaptureParms p = Parms(true);
    p.limitEnabled = 1;
    p.timeLimit = 1;
    ASSERT_TRUE(win->SetSequenceSetup(p));
    ASSERT_TRUE(win->SetCaptureFile("c:\\limit.avi"));
    ASSERT_TRUE(win->Sequence());
    for (int i = 0; i < 200 && win->Capturing(); ++i) {
        const uint64_t before = win->DriverBuffersDone();
        const uint32_t held = win->DriverBuffersHeld();
        simcard::Card::Instance().Clock().Step(1);
        for (int t = 0; t < 500 && win->DriverBuffersDone() == before && win->Capturing(); ++t)
            std::this_thread::sleep_for(1ms);
        for (int t = 0; t < 500 && win->DriverBuffersHeld() < held && win->Capturing(); ++t)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(win->WaitSequenceEnd(5000));

    const CaptureStatus s = Status();
    EXPECT_EQ(s.currentVideoFrame, 25u);
    EXPECT_EQ(s.currentVideoFramesDropped, 0u);
    EXPECT_EQ(s.capturingNow, 0u);
    std::vector<uint32_t> ids;
    for (const auto& n : notices) {
        EXPECT_FALSE(n.error) << n.id;
        ids.push_back(n.id);
    }
    std::vector<uint32_t> expected = {kCapStatCapInit, kCapBegin, kCapSeqMsgStop};
    expected.insert(expected.end(), 25, kCapStatVideoCurrent);
    expected.insert(expected.end(), {kCapStatCapFini, kCapEnd});
    EXPECT_EQ(ids, expected);

    AviFile avi;
    ASSERT_TRUE(avi.Open(File("c:\\limit.avi")));
    const int a = avi.FindStream(kStreamAudio);
    ASSERT_GE(a, 0);
    EXPECT_NEAR(double(avi.StreamInfo(size_t(a)).length), 25 * 441.0, 441);
    const auto codes = FrameCodes(File("c:\\limit.avi"));
    ASSERT_EQ(codes.size(), 25u);
    for (size_t i = 0; i < codes.size(); ++i) {
        ASSERT_TRUE(codes[i].has_value()) << i;
        EXPECT_EQ(*codes[i], *codes[0] + i);
    }

    // The sound is the card's own, sample for sample, from the field of the first picture (code n is a
    // picture of field 2n or 2n + 1; 50 fields and 11025 samples a second).
    std::vector<uint8_t> sound(avi.StreamInfo(size_t(a)).length);
    uint32_t bytes = 0, samples = 0;
    ASSERT_TRUE(avi.Read(size_t(a), 0, uint32_t(sound.size()), sound.data(), sound.size(), &bytes, &samples));
    ASSERT_GE(bytes, 10000u);
    std::vector<int16_t> stereo(2 * 10000);
    bool found = false;
    for (const uint32_t field : {2 * *codes[0], 2 * *codes[0] + 1}) {
        const uint64_t first = uint64_t(field) * 11025 / 50;
        simcard::Card::Instance().RenderAudio(stereo.data(), 10000, 11025, first);
        size_t same = 0;
        while (same < 10000 &&
               sound[same] == uint8_t(((stereo[2 * same] + stereo[2 * same + 1]) / 2 >> 8) + 128))
            ++same;
        found = found || same == 10000;
    }
    EXPECT_TRUE(found);
}

// Fields the card never delivered are counted as dropped frames; the file holds exactly what was
// captured, and its codes show the gap. The driver picks a field up when it wakes for it: one that wakes
// late for the field before the gap reads the counter that the lost fields moved on and fills one of the
// lost frames' places with the picture it finds. Either way every frame between the first and the last
// picture of the file is in it or counted as dropped.
TEST_F(CaptureWindowTest, LostFieldsAreCountedAsDroppedFrames) {
    SetFormat(352, 288, 16, kFccUYVY, true);
    ASSERT_TRUE(win->SetSequenceSetup(Parms(false)));
    ASSERT_TRUE(win->SetCaptureFile("c:\\drop.avi"));
    ASSERT_TRUE(win->Sequence());
    Fields(20, 2);
    simcard::Card::Instance().DropFields(6);
    simcard::Card::Instance().Clock().Step(6);
    Fields(20, 2);
    ASSERT_TRUE(win->Stop());
    ASSERT_TRUE(win->WaitSequenceEnd(5000));

    const CaptureStatus s = Status();
    const uint32_t dropped = s.currentVideoFramesDropped;
    EXPECT_GE(dropped, 2u);
    EXPECT_LE(dropped, 3u);
    const auto codes = FrameCodes(File("c:\\drop.avi"));
    ASSERT_EQ(codes.size(), s.currentVideoFrame);
    ASSERT_GE(codes.size(), 18u);
    int jumps = 0;
    for (size_t i = 1; i < codes.size(); ++i) {
        ASSERT_TRUE(codes[i] && codes[i - 1]) << i;
        ASSERT_GE(*codes[i], *codes[i - 1]) << i;
        jumps += *codes[i] - *codes[i - 1] > 1;
    }
    EXPECT_EQ(jumps, 1);
    EXPECT_EQ(*codes.back() - *codes.front(), codes.size() - 1 + dropped);
}

// The extended format: the file's frames are reference records into a stream file in ZOVX_OUT, and the
// codec manager follows them to the pictures.
TEST_F(CaptureWindowTest, ExtendedFormatWritesReferencesThatDecode) {
    for (auto& e : fs::directory_iterator(prefix::MapPath("c:\\zov"))) fs::remove(e.path());
    SetFormat(352, 288, 24, kFccZOVX, true);
    ASSERT_TRUE(win->SetSequenceSetup(Parms(false)));
    ASSERT_TRUE(win->SetCaptureFile("c:\\ext.avi"));
    ASSERT_TRUE(win->Sequence());
    Fields(20);
    ASSERT_TRUE(win->Stop());
    ASSERT_TRUE(win->WaitSequenceEnd(5000));

    int streamFiles = 0;
    for (auto& e : fs::directory_iterator(prefix::MapPath("c:\\zov")))
        streamFiles += e.path().extension() == ".zov";
    EXPECT_EQ(streamFiles, 1);
    AviFile avi;
    ASSERT_TRUE(avi.Open(File("c:\\ext.avi")));
    const int v = avi.FindStream(kStreamVideo);
    ASSERT_GE(v, 0);
    EXPECT_EQ(avi.StreamInfo(size_t(v)).handler, kFccZOVX);
    EXPECT_LE(avi.SampleBytes(size_t(v), 0), 24); // a reference record, not a picture
    const auto codes = FrameCodes(File("c:\\ext.avi"));
    ASSERT_GE(codes.size(), 10u);
    for (size_t i = 0; i < codes.size(); ++i) {
        ASSERT_TRUE(codes[i].has_value()) << i;
        EXPECT_EQ(*codes[i], *codes[0] + i);
    }
}

// Grabs need fields arriving while the driver looks for a complete one.
class FieldRunner {
public:
    FieldRunner()
        : thread_([this] {
              while (run_) {
                  simcard::Card::Instance().Clock().Step(1);
                  std::this_thread::sleep_for(3ms);
              }
          }) {}
    ~FieldRunner() {
        run_ = false;
        thread_.join();
    }

private:
    std::atomic<bool> run_{true};
    std::thread thread_;
};

TEST_F(CaptureWindowTest, SnapshotsAtEachDepthAndFromTheCompressedFormat) {
    struct Case {
        uint16_t bits;
        uint32_t compression;
        uint16_t fileBits;
        bool readCode;
    };
    for (const Case& c : {Case{8, kBiRgb, 8, false}, Case{16, kBiRgb, 16, false}, Case{24, kBiRgb, 24, true},
                          Case{24, kFccZOV2, 24, true}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << FourccText(c.compression));
        SetFormat(352, 288, c.bits, c.compression, c.compression != kBiRgb);
        {
            FieldRunner fields;
            ASSERT_TRUE(win->GrabFrameNoStop());
        }
        ASSERT_TRUE(win->SaveDib("c:\\snap.bmp"));
        Bitmap bmp;
        std::string why;
        ASSERT_TRUE(ReadBitmapFile(File("c:\\snap.bmp"), bmp, &why)) << why;
        EXPECT_EQ(bmp.header.bitCount, c.fileBits);
        EXPECT_EQ(bmp.header.width, 352);
        EXPECT_EQ(bmp.header.AbsHeight(), 288u);
        if (c.readCode) {
            const int stride = int(bmp.header.Stride());
            EXPECT_TRUE(simcard::ReadFrameCode({bmp.bits.data() + size_t(stride) * 287, 352, 288, -stride,
                                                simcard::PixelFormat::BGR24})
                            .has_value());
        }
    }
}

TEST_F(CaptureWindowTest, SingleFramesThenAWindowThatIsGone) {
    SetFormat(352, 288, 16, kFccUYVY, true);
    ASSERT_TRUE(win->SetSequenceSetup(Parms(false)));
    ASSERT_TRUE(win->SetCaptureFile("c:\\frames.avi"));
    ASSERT_TRUE(win->SingleFrameOpen());
    {
        FieldRunner fields;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(win->SingleFrame());
    }
    ASSERT_TRUE(win->SingleFrameClose());
    win->DeliverNotifications();
    EXPECT_TRUE(notices.empty()); // single frames send no sequence notifications
    const auto codes = FrameCodes(File("c:\\frames.avi"));
    ASSERT_EQ(codes.size(), 3u);
    for (const auto& c : codes) EXPECT_TRUE(c.has_value());

    win->Destroy();
    EXPECT_FALSE(win->IsWindow());
    CaptureStatus s;
    std::vector<uint8_t> f;
    EXPECT_FALSE(win->DriverConnect(0));
    EXPECT_FALSE(win->GetStatus(s));
    EXPECT_FALSE(win->GetVideoFormat(f));
    EXPECT_FALSE(win->Sequence());
    // The driver is free for another window.
    CaptureWindow other;
    EXPECT_TRUE(other.DriverConnect(0));
}

TEST_F(CaptureWindowTest, FormatsTheCardCannotCaptureAreRefused) {
    EXPECT_FALSE(win->SetVideoFormat(VideoFormat::Plain(700, 576, 24, kBiRgb).Bytes()));
    EXPECT_FALSE(win->SetVideoFormat(VideoFormat::Plain(704, 480, 24, kBiRgb).Bytes())); // 525-line size
    EXPECT_FALSE(win->SetVideoFormat(VideoFormat::Plain(352, 288, 32, kBiRgb).Bytes()));
    EXPECT_FALSE(win->SetVideoFormat(VideoFormat::Plain(352, 288, 24, MakeFourcc("MJPG")).Bytes()));
    EXPECT_FALSE(win->SetVideoFormat({1, 2, 3}));
    std::string name, version;
    EXPECT_TRUE(win->DriverDescription(0, name, version));
    EXPECT_NE(name.find("ZOVA"), std::string::npos);
    EXPECT_FALSE(win->DriverDescription(1, name, version));
    // Quality: a preset request comes back as the concrete quality the driver codes with.
    SetFormat(352, 288, 24, kFccZOV2, true);
    VideoFormat f = VideoFormat::Extended(352, 288, 24, kFccZOV2, 0x9900 + 9, kFccZOVA);
    ASSERT_TRUE(win->SetVideoFormat(f.Bytes()));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(win->GetVideoFormat(bytes));
    ASSERT_TRUE(VideoFormat::Parse(bytes, f));
    EXPECT_EQ(f.qualityWord & 0xFFFF, 24u + 256 * 64);
}

} // namespace
