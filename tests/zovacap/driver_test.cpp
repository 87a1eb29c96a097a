// The driver library through its entry table, as a driver host uses it, with the virtual card: the decoder
// over the bit-banged I2C lines, the video-port and overlay set-up, streams into buffers and stream files.
#include "codec/stream_file.h"
#include "capdriver/zovacap.h"
#include "capdriver/zovacap_driver.h"
#include "capdriver/zovacap_sync.h"
#include "capdriver/zovacap_vport.h"
#include "platform/ddraw/ddraw.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/frame_code.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel::zovacap {
namespace {

using namespace std::chrono_literals;
// Tests drive the capture library through the function table T while a TestHost plays the program
// that owns the buffers and the window. The Driver fixture sets up a virtual card whose field
// clock is stepped by hand, so a test decides how many fields arrive. A stream test runs BringUp,
// Begin, Allocate and Add, starts the device and then calls StepDelivered. Finished buffers come
// back through TestHost::Callback, which records them under its lock and may queue them again. The
// checks then compare these records, the simulated decoder and display, and the files written to
// the output directory.
const ZovaCapEntryTable& T = dd1632_ThunkData32;

// The small driver host of these tests: it owns the buffers, answers the library's window questions and
// records what comes back.
struct TestHost {
    // Guards the recorded lists, because buffers can come back while the test thread is polling
    // DoneCount. Don't hold it across a call into the library that may call back, as the callback
    // takes the same lock.
    std::mutex lock;
    std::vector<uint32_t> done; // tokens of finished buffers, in order
    std::vector<uint32_t> errors;
    std::vector<std::string> boxes;
    std::vector<ZovaCapFill> fills;
    std::vector<std::string> lines;
    // A 640 x 480 client area at (100, 100), wholly inside the 1024 x 768 monitor that Monitor
    // reports. The band positions expected in the composite test follow from its height of 480.
    ZovaCapRect client{100, 100, 100 + 640, 100 + 480};
    // A copy of each delivered buffer's used bytes, taken in the callback (the buffer is re-queued).
    std::vector<std::vector<uint8_t>> delivered;
    // While set, a finished buffer goes straight back into the queue, so a few buffers can serve a
    // long stream. Tests clear it before stopping, so that returned buffers stay with the host.
    bool requeue = false;

    struct Buffer {
        ZovaCapVideoHdr header{};
        std::vector<uint8_t> data;
    };
    // The library is given addresses of these headers and of their data. A deque leaves existing
    // elements in place when more are appended at the end, so an address stays valid until the
    // next Allocate.
    std::deque<Buffer> buffers;

    void Allocate(int n, uint32_t size) {
        // This destroys the old headers and data, so no buffer may still be queued in the library
        // when Allocate is called.
        buffers.clear();
        for (int i = 0; i < n; ++i) {
            buffers.emplace_back();
            buffers.back().data.assign(size, 0);
            buffers.back().header.lpData = buffers.back().data.data();
            buffers.back().header.dwBufferLength = size;
        }
    }
    // The token is the index into buffers. It comes back as the callback's parameter, which is how
    // Callback finds the buffer again.
    uint32_t Add(uint32_t token) {
        auto& b = buffers[token];
        return T.DeviceControl(ZOVACAP_ADD_BUFFER, &b.header, token, b.data.data(), b.header.dwBufferLength);
    }
    size_t DoneCount() {
        std::lock_guard g(lock);
        return done.size();
    }

    // Runs for each message of the library, with the TestHost set in Connect as its context. The
    // requeue flag is copied under the lock and acted on after the inner block ends. If Add were
    // called inside the block and a buffer came back at once on the same thread, the non-recursive
    // mutex would be locked twice.
    static void Callback(void* context, uint32_t message, uint32_t parameter) {
        auto* h = static_cast<TestHost*>(context);
        bool requeue = false;
        {
            std::lock_guard g(h->lock);
            if (message == ZOVACAP_MM_DRVM_DATA) {
                h->done.push_back(parameter);
                const auto& b = h->buffers[parameter];
                // The copy has to be made before the buffer is queued again, since the next field
                // may overwrite it. A buffer with dwBytesUsed 0 leaves an empty entry, so
                // delivered and done stay in step.
                h->delivered.emplace_back(b.data.begin(), b.data.begin() + b.header.dwBytesUsed);
                requeue = h->requeue;
            } else {
                h->errors.push_back(parameter);
            }
        }
        if (requeue) h->Add(parameter);
    }
    static int32_t ClientRect(void* context, uint32_t, ZovaCapRect* r) {
        *r = static_cast<TestHost*>(context)->client;
        return 1;
    }
    static int32_t Monitor(void*, uint32_t, char* name, uint32_t size, ZovaCapRect* monitor) {
        std::snprintf(name, size, "%s", "\\\\.\\DISPLAY1");
        *monitor = {0, 0, 1024, 768};
        return 1;
    }
    // Keeps the latest painting only, as assign replaces the earlier lists. The text lines become
    // std::string copies, so they can be read after the library's pointers have gone.
    static void Paint(void* context, uint32_t, const ZovaCapFill* fills, uint32_t n, const char* const* lines,
                      uint32_t lineCount) {
        auto* h = static_cast<TestHost*>(context);
        std::lock_guard g(h->lock);
        h->fills.assign(fills, fills + n);
        h->lines.assign(lines, lines + lineCount);
    }
    static void Box(void* context, const char* text, const char*, uint32_t) {
        auto* h = static_cast<TestHost*>(context);
        std::lock_guard g(h->lock);
        h->boxes.push_back(text);
    }
    void Connect() {
        // The braces zero the structure, so an entry that is not set below is null and not a
        // random address.
        ZovaCapHostServices s{};
        s.context = this;
        s.callback = Callback;
        s.WindowClientRect = ClientRect;
        s.WindowMonitor = Monitor;
        s.PaintWindow = Paint;
        s.MessageBox = Box;
        CapT3216_ThunkData32.Connect(&s);
    }
};

class Driver : public ::testing::Test {
protected:
    // A pointer, so that the temporary prefix is made when the suite starts and not during static
    // initialisation, and can be removed when the suite ends.
    static inline test::TempPrefix* prefix = nullptr;
    static inline std::filesystem::path out;

    static void SetUpTestSuite() {
        // The library reads its load-time keys once per process: they are in place before the first entry.
        prefix = new test::TempPrefix;
        out = prefix::MapPath("c:\\zov");
        std::filesystem::create_directories(out);
        profile::WriteString("system.ini", "Zovacap.drv", "ScanLineFilter", "2");
        profile::WriteString("system.ini", "Zovacap.drv", "VideoStandard", "3");
        // Names the directory where stream files appear. It is the same path as out, which the
        // tests search for the file.
        profile::WriteString("system.ini", "Zovacap.drv", "ZOVX_OUT", "c:\\zov");
        simcard::Card::Instance().SetModel(simcard::Model::K400);
        // In manual mode fields come from calls to Step, which lets the tests expect exact numbers
        // of buffers and consecutive counters.
        simcard::Card::Instance().Clock().SetMode(simcard::FieldClock::Mode::Manual);
        ASSERT_EQ(T.Loaded(), 1u);
    }
    static void TearDownTestSuite() {
        delete prefix;
        prefix = nullptr;
    }

    TestHost host;
    void SetUp() override {
        host.Connect();
        simcard::Card::Instance().SetModel(simcard::Model::K400);
        // The card's test picture on both studio sockets.
        simcard::Card::Instance().SetInputSource(simcard::Input::Composite, {true, 0});
        simcard::Card::Instance().SetInputSource(simcard::Input::SVideo, {true, 0});
        // The card, the profile and the display outlive a single test, so settings that another
        // test changes are put back here. NOOV, for example, is left at 1 by the key test.
        profile::WriteString("system.ini", "Zovacap.drv", "NOOV", "0");
        profile::WriteString("system.ini", "Zovacap.drv", "ZOVX_FNAME", "");
        // The stream tests take whatever file they find in this directory, so a file left by an
        // earlier test would be read in place of the new one.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
    }
    // Results are ignored because a test may have ended its stream already or never opened the
    // device. The host is disconnected last, so buffers returned while the stream ends still find
    // it, and before the fixture is destroyed, so the library is not left with a pointer to a dead
    // host.
    void TearDown() override {
        T.DeviceControl(ZOVACAP_END_STREAM, nullptr, 0, nullptr, 0);
        T.DeviceControl(ZOVACAP_CLOSE, nullptr, 0, nullptr, 0);
        T.ReleaseDirectDraw();
        CapT3216_ThunkData32.Connect(nullptr);
    }

    // Entries 20, 18, 17, then open and probe: what the host does before a stream.
    void BringUp(uint16_t sizeCode) {
        ASSERT_EQ(T.InitDirectDraw(0), 1u);
        ASSERT_EQ(T.CreateVideoPort(), 1u);
        ASSERT_EQ(T.StartVideoPort(sizeCode), 1u);
        ASSERT_EQ(T.DeviceControl(ZOVACAP_OPEN, nullptr, 0, nullptr, 0), ZOVACAP_OK);
        // Starts at 1, so a probe that returns ZOVACAP_OK without writing its answer fails the
        // check for 0 below.
        uint32_t answer = 1;
        ASSERT_EQ(T.DeviceControl(ZOVACAP_PROBE, nullptr, 0, &answer, 4), ZOVACAP_OK);
        ASSERT_EQ(answer, 0u);
    }
    // Returns the status instead of asserting, so the same helper serves accepted and refused
    // set-ups. A file value of 1 sends the pictures to a stream file, and 0 to the buffers.
    uint32_t Begin(uint32_t w, uint32_t h, uint32_t standard, uint32_t type, uint32_t file) {
        ZovaCapStreamBlock b{};
        b.width = w;
        b.height = h;
        b.standard = standard;
        b.outputType = type;
        b.writeStream = file;
        return T.DeviceControl(ZOVACAP_BEGIN_STREAM, &b, sizeof b, nullptr, 0);
    }
    // Steps the card one field at a time, waiting until each field's buffer came back.
    void StepDelivered(int fields) {
        for (int i = 0; i < fields; ++i) {
            // Counted before the step, so a buffer that comes back before the first poll is still
            // noticed. The wait is at most 2000 polls of 1 ms, so a lost field fails the test
            // after about two seconds instead of hanging it.
            const size_t before = host.DoneCount();
            simcard::Card::Instance().Clock().Step(1);
            for (int t = 0; t < 2000 && host.DoneCount() == before; ++t) std::this_thread::sleep_for(1ms);
            ASSERT_GT(host.DoneCount(), before) << "field " << i;
        }
    }
};

// Linux lists one directory for each thread of the process under /proc/self/task, so the number of
// entries is the number of threads.
int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(Driver, DecoderIsReachedThroughTheChipsI2cLines) {
    auto& card = simcard::Card::Instance();
    struct Case {
        simcard::Model model;
        uint8_t address;
        uint8_t reg, startupValue; // a register of the start-up table
    };
    for (const Case& c :
         {Case{simcard::Model::K400, 0x48, 0x08, 0x78}, Case{simcard::Model::K200, 0x48, 0x10, 0xC8},
          Case{simcard::Model::K800, 0x40, 0x8F, 0x0B}}) {
        SCOPED_TRACE(simcard::InfoOf(c.model).name);
        card.SetModel(c.model);
        uint32_t answer = 1;
        ASSERT_EQ(T.DeviceControl(ZOVACAP_PROBE, nullptr, 0, &answer, 4), ZOVACAP_OK);
        ASSERT_EQ(answer, 0u);
        // The decoder has to be looked for again after each change of model, since its address
        // differs: 0x48 on K400 and K200, 0x40 on K800.
        ASSERT_EQ(T.FindDecoder(), 1u);
        EXPECT_EQ(Status().decoderAddress, c.address);
        EXPECT_EQ(T.DecoderStartup(), 1u);
        EXPECT_EQ(card.DecoderRegister(c.reg), c.startupValue);
        EXPECT_EQ(T.SetVideoAttribute(101, 77), 1u); // contrast
        EXPECT_EQ(card.DecoderRegister(11), 77);
        EXPECT_EQ(Video().ReadDecoder(11), 77); // and read back over the same lines
    }
    // The loop ends on K800, so the card is switched back, then probed and searched again before
    // the K400 registers are checked.
    card.SetModel(simcard::Model::K400);
    T.DeviceControl(ZOVACAP_PROBE, nullptr, 0, nullptr, 0);
    T.FindDecoder();
    // K400: attribute 401 (a 525-line standard) programs registers 8, 9, 14.
    EXPECT_EQ(T.SetVideoAttribute(401, 0), 1u);
    EXPECT_EQ(card.DecoderRegister(8), 120);
    EXPECT_EQ(card.DecoderRegister(14), 49);
    EXPECT_EQ(T.SetVideoAttribute(999, 0), 0u);
    // Exactly one box also shows that none of the valid attributes set earlier in this test raised
    // a message.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "Invalid video attribute");
    T.DecoderOutputOff();
    EXPECT_EQ(card.DecoderRegister(0x11), 0x84);
}

TEST_F(Driver, VideoPortSizesKeyAndNoOverlaySetting) {
    ASSERT_EQ(T.InitDirectDraw(0), 1u);
    ASSERT_EQ(T.CreateVideoPort(), 1u);
    // Size code 9 is refused, and the refusal must leave the port usable, as code 4 is accepted on
    // it straight afterwards.
    EXPECT_EQ(T.StartVideoPort(9), 0u);
    EXPECT_EQ(T.StartVideoPort(4), 1u);
    EXPECT_EQ(Video().ColourKey(), 0xFF00FFu); // 32-bit desktop
    auto key = registry::Open(registry::Root::Hklm, "SOFTWARE\\NVIDIA Corporation\\Global", false);
    // The fallback 7 is neither of the two expected values, so a missing registry value fails here
    // and in the check for 0 below.
    EXPECT_EQ(key.ReadDword("ZOVA").ValueOr(7), 1u);
    T.ReleaseDirectDraw();

    // A 5-5-5 desktop and no overlay.
    auto& display = ddraw::DisplayDevice::Instance();
    const ddraw::ScreenInfo old = display.Screen();
    ddraw::ScreenInfo s = old;
    s.format = ddraw::RgbFormat(16, 0x7C00, 0x03E0, 0x001F);
    display.SetScreen(s);
    profile::WriteString("system.ini", "Zovacap.drv", "NOOV", "1");
    ASSERT_EQ(T.InitDirectDraw(0), 1u);
    ASSERT_EQ(T.CreateVideoPort(), 1u);
    // The same full red and full blue as before, in the 5-5-5 layout: 0x7C00 + 0x001F = 0x7C1F.
    EXPECT_EQ(Video().ColourKey(), 0x7C1Fu);
    key = registry::Open(registry::Root::Hklm, "SOFTWARE\\NVIDIA Corporation\\Global", false);
    EXPECT_EQ(key.ReadDword("ZOVA").ValueOr(7), 0u);
    T.ReleaseDirectDraw();
    display.SetScreen(old);
}

// The port is made with what the display offers: the output format the overlay stretches best (or a
// palettised one), the half line when both the port and its connection have it, and a second DirectDraw
// object on a card with two display units.
TEST_F(Driver, VideoPortTakesTheFormatHalfLineAndUnitsTheDisplayOffers) {
    auto& display = ddraw::DisplayDevice::Instance();
    const ddraw::VideoPortCaps old = display.PortCaps();
    // Objects are counted against this baseline, so the test doesn't depend on how many were open
    // when it began.
    const int before = display.OpenDirectDrawObjects();
    BringUp(4);
    EXPECT_EQ(display.OpenDirectDrawObjects(), before + 1);
    EXPECT_EQ(Video().OutputFormat().fourCC, ddraw::kFourCCUYVY); // stretches further than 16-bit RGB
    EXPECT_FALSE(Video().HalfLine());
    EXPECT_FALSE(Video().DiscardsVref());
    ASSERT_EQ(T.PlaceOverlay(7), 1u);
    ddraw::OverlayState shown;
    ASSERT_TRUE(display.CurrentOverlay(shown));
    // Both fields of 288 lines lie in one surface, 576 lines in all. With the half line, the later
    // check expects one line more, 577.
    EXPECT_EQ(shown.surface->Desc().height, 2 * 288);
    T.ReleaseDirectDraw();

    ddraw::VideoPortCaps caps = old;
    // The three abilities are switched on together, and the port is then built anew, because the
    // display was released and the choices are checked on a fresh port.
    caps.halfLine = caps.discardsVref = caps.palettised = true;
    display.SetPortCaps(caps);
    ASSERT_EQ(T.InitDirectDraw(0), 1u);
    ASSERT_EQ(T.CreateVideoPort(), 1u);
    ASSERT_EQ(T.StartVideoPort(4), 1u);
    EXPECT_TRUE(Video().OutputFormat().flags & ddraw::kPfPaletteIndexed8);
    EXPECT_TRUE(Video().HalfLine());
    EXPECT_TRUE(Video().DiscardsVref());
    ASSERT_EQ(T.PlaceOverlay(7), 1u);
    ASSERT_TRUE(display.CurrentOverlay(shown));
    EXPECT_EQ(shown.surface->Desc().height, 2 * 288 + 1);
    T.ReleaseDirectDraw();
    display.SetPortCaps(old);

    auto key = registry::Open(registry::Root::Hklm, "SOFTWARE\\ZOVA", true);
    ASSERT_TRUE(key.WriteString("CardNum", "\\\\.\\DISPLAY1\\Unit1"));
    // The registry value was written while the library was already running, so the display list is
    // loaded again here, and once more after the value is deleted, so that later tests see a
    // single unit.
    Video().LoadDisplays();
    ASSERT_EQ(T.InitDirectDraw(0), 1u);
    EXPECT_EQ(display.OpenDirectDrawObjects(), before + 2);
    T.ReleaseDirectDraw();
    // Release must close the objects of both units, not just the first.
    EXPECT_EQ(display.OpenDirectDrawObjects(), before);
    key.DeleteValue("CardNum");
    Video().LoadDisplays();
}

TEST_F(Driver, CompositeInputPaintsBlackBandsAroundTheKey) {
    T.DeviceControl(ZOVACAP_PROBE, nullptr, 0, nullptr, 0);
    ASSERT_EQ(T.FindDecoder(), 1u);
    // The input is chosen after the decoder is found and before the overlay is placed, because the
    // painting checked below depends on it.
    ASSERT_EQ(T.SetVideoAttribute(202, 0), 1u); // the tuner's composite input: register 2 = 0xE0
    BringUp(4);
    EXPECT_EQ(T.PlaceOverlay(7), 1u);
    // ScanLineFilter 2 × (480 / 240) = 4 lines.
    ASSERT_EQ(host.fills.size(), 3u);
    EXPECT_EQ(host.fills[0].rect.bottom, 4);
    EXPECT_EQ(host.fills[0].colour, 0x000000u);
    EXPECT_EQ(host.fills[1].colour, 0xFF00FFu);
    EXPECT_EQ(host.fills[2].rect.top, 476);
    ddraw::OverlayState shown;
    EXPECT_TRUE(ddraw::DisplayDevice::Instance().CurrentOverlay(shown));
    EXPECT_EQ(T.HideOverlay(), 1u);
}

TEST_F(Driver, BeginStreamRefusesBadSetupsAndStartStopOrder) {
    BringUp(4);
    struct Case {
        uint32_t w, h, standard, type, status;
    };
    // Each case differs from the accepted set-up (704, 576, 3, 4) in one value, so the status
    // shows which check refused it. A refused begin must leave no stream behind, and the good one
    // below then succeeds.
    for (const Case& c : {Case{704, 576, 8, 4, ZOVACAP_E_STANDARD}, Case{700, 576, 3, 4, ZOVACAP_E_WIDTH},
                          Case{704, 576, 3, 5, ZOVACAP_E_OUTPUT_TYPE}}) {
        EXPECT_EQ(Begin(c.w, c.h, c.standard, c.type, 0), c.status);
        EXPECT_FALSE(Status().streamCreated);
    }
    // A stop without a stream still reaches the device and ends a capture left running there.
    simcard::Card::Instance().Capture().Start();
    EXPECT_EQ(T.DeviceControl(ZOVACAP_STOP, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    EXPECT_FALSE(simcard::Card::Instance().Capture().Capturing());
    ASSERT_EQ(Begin(704, 576, 3, 4, 0), ZOVACAP_OK);
    EXPECT_EQ(T.DeviceControl(ZOVACAP_START, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    // Start is strict about order and a second one is refused, while a repeated stop is accepted.
    // The last check expects a second open to be refused, as BringUp has opened the device
    // already.
    EXPECT_EQ(T.DeviceControl(ZOVACAP_START, nullptr, 0, nullptr, 0), ZOVACAP_E_TWICE);
    EXPECT_EQ(T.DeviceControl(ZOVACAP_STOP, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    EXPECT_EQ(T.DeviceControl(ZOVACAP_STOP, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    EXPECT_EQ(T.DeviceControl(ZOVACAP_OPEN, nullptr, 0, nullptr, 0), ZOVACAP_E_TWICE);
}

TEST_F(Driver, QualityCodes) {
    uint32_t out[2] = {0, 0};
    // The code packs two values: 8 in the low byte and 40 in the next, 8 + 256 * 40 = 10248. The
    // same 40 with 3 in the low byte is refused further down.
    EXPECT_EQ(T.DeviceControl(ZOVACAP_SET_QUALITY, nullptr, 8 + 256 * 40, nullptr, 0), ZOVACAP_OK);
    EXPECT_EQ(T.DeviceControl(ZOVACAP_GET_QUALITY, nullptr, 0, out, 4), ZOVACAP_OK);
    EXPECT_EQ(out[0], 8u + 256 * 40);
    EXPECT_EQ(T.DeviceControl(ZOVACAP_SET_QUALITY, nullptr, 3 + 256 * 40, nullptr, 0), ZOVACAP_FAILED);
    // The answer is a 32-bit value, so a buffer of 2 bytes is refused.
    EXPECT_EQ(T.DeviceControl(ZOVACAP_GET_QUALITY, nullptr, 0, out, 2), ZOVACAP_FAILED);
    profile::WriteString("system.ini", "Zovacap.drv", "ZOV2Q", "3");
    // The preset fills two 32-bit values, hence the size of 8. The 10 passed in comes back as the
    // low byte of the second: 10 + 256 * 52 = 13322.
    EXPECT_EQ(T.DeviceControl(ZOVACAP_QUALITY_PRESET, nullptr, 10, out, 8), ZOVACAP_OK);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[1], 10u + 256 * 52);
}

// Ten seconds of PAL at 704 × 576 coded as ZOV2 into a stream file: every reference record points at a
// valid frame record, field counters follow one another, and ending the stream leaves nothing open.
TEST_F(Driver, TenSecondStreamIntoAStreamFile) {
    BringUp(4);
    // Taken after BringUp, so the display objects and the port belong to the baseline, and only
    // what the stream itself opens must be gone at the end.
    const int threadsBefore = ThreadCount();
    const int objectsBefore = OpenObjectCount();
    ASSERT_EQ(Begin(704, 576, 3, ZOVACAP_OUTPUT_ZOV2, 1), ZOVACAP_OK)
        << (host.boxes.empty() ? "" : host.boxes[0]);
    EXPECT_TRUE(Status().streamFileOpen);
    // A 704 x 576 picture at two bytes a pixel takes 811008 bytes, and each buffer has 64 more.
    host.Allocate(8, 704 * 576 * 2 + 64);
    host.requeue = true;
    // Buffers are queued before the start, so the first field already finds one.
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(host.Add(i), ZOVACAP_OK);
    ASSERT_EQ(T.DeviceControl(ZOVACAP_START, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    // PAL has 50 fields a second, so 500 fields are ten seconds. The eight buffers go round many
    // times, which works only while requeue is set.
    StepDelivered(500);
    // Cleared before the stop and the flush. Otherwise the callback would put each flushed buffer
    // straight back into the queue.
    host.requeue = false;
    ASSERT_EQ(T.DeviceControl(ZOVACAP_STOP, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    ASSERT_EQ(T.DeviceControl(ZOVACAP_FLUSH, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    const std::string file = [] {
        for (auto& e : std::filesystem::directory_iterator(out)) return e.path().string();
        return std::string();
    }();
    ASSERT_EQ(T.DeviceControl(ZOVACAP_END_STREAM, nullptr, 0, nullptr, 0), ZOVACAP_OK);

    // Taken only after the last call into the library, so a callback could still get the lock
    // while the stream was being ended.
    std::lock_guard g(host.lock);
    EXPECT_TRUE(host.errors.empty());
    capdriver::StreamFileReader reader;
    ASSERT_TRUE(reader.Open(file));
    uint32_t expectedCounter = 0;
    uint64_t expectedOffset = 0;
    int records = 0;
    for (const auto& d : host.delivered) {
        if (d.empty()) continue; // flushed buffers come back empty
        capdriver::ReferenceRecord ref;
        ASSERT_TRUE(capdriver::ParseReferenceRecord(d.data(), d.size(), ref));
        ASSERT_TRUE(ref.hasFieldCounter);
        // The first record only sets the starting counter, since the card's clock need not begin
        // at zero.
        if (records > 0) {
            EXPECT_EQ(ref.fieldCounter, expectedCounter + 1);
        }
        expectedCounter = ref.fieldCounter;
        EXPECT_EQ(ref.offset, expectedOffset);
        std::vector<uint8_t> payload;
        std::string why;
        ASSERT_TRUE(reader.ReadReferenced(ref, payload, 704 * 576 * 2, &why)) << why;
        // A record is 12 bytes longer than its payload, and the next one follows without a gap. A
        // first payload of 1000 bytes, for example, gives a length of 1012, and the second record
        // must start at offset 1012.
        EXPECT_EQ(payload.size() + 12, ref.length);
        expectedOffset += ref.length;
        ++records;
    }
    EXPECT_EQ(records, 500);
    // The file must end where the last referenced record ends, so nothing unreferenced follows it.
    EXPECT_EQ(reader.Size(), expectedOffset);

    const DriverStatus s = Status();
    EXPECT_FALSE(s.streamCreated);
    EXPECT_FALSE(s.streamFileOpen);
    EXPECT_FALSE(s.deviceOpen);
    EXPECT_EQ(OpenObjectCount(), objectsBefore);
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

// Raw pictures (output type 3) into a stream file: 20-byte references, and the card's frame code in each
// picture matches the field counter the capture device reported.
TEST_F(Driver, RawPicturesCarryTheirFrameCode) {
    BringUp(4);
    ASSERT_EQ(Begin(704, 576, 3, ZOVACAP_OUTPUT_UYVY, 1), ZOVACAP_OK);
    // Buffers of 64 bytes are enough although a picture has 811008, because the picture goes to
    // the file and the buffer receives only the 20-byte reference.
    host.Allocate(4, 64);
    host.requeue = true;
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(host.Add(i), ZOVACAP_OK);
    // Read before the start while the clock stands still, so the first delivered field has the
    // counter first + 1.
    const uint32_t first = simcard::Card::Instance().Clock().Counter();
    ASSERT_EQ(T.DeviceControl(ZOVACAP_START, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    StepDelivered(6);
    host.requeue = false;
    ASSERT_EQ(T.DeviceControl(ZOVACAP_STOP, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    std::string file;
    for (auto& e : std::filesystem::directory_iterator(out)) file = e.path().string();
    capdriver::StreamFileReader reader;
    ASSERT_TRUE(reader.Open(file));
    // The lock is released when the test body ends, before TearDown ends the stream and buffers
    // may come back.
    std::lock_guard g(host.lock);
    ASSERT_EQ(host.delivered.size(), 6u);
    for (size_t i = 0; i < host.delivered.size(); ++i) {
        capdriver::ReferenceRecord ref;
        ASSERT_EQ(host.delivered[i].size(), 20u);
        ASSERT_TRUE(capdriver::ParseReferenceRecord(host.delivered[i].data(), 20, ref));
        std::vector<uint8_t> picture;
        ASSERT_TRUE(reader.ReadReferenced(ref, picture, 704 * 576 * 2));
        ASSERT_EQ(picture.size(), 704u * 576 * 2);
        const auto code =
            simcard::ReadFrameCode({picture.data(), 704, 576, 704 * 2, simcard::PixelFormat::UYVY});
        ASSERT_TRUE(code.has_value());
        // Two fields share one frame code, by integer division. With first = 10, the deliveries
        // have the counters 11, 12, 13 and 14 and the codes 5, 6, 6 and 7.
        EXPECT_EQ(*code, (first + 1 + i) / 2);
    }
}

TEST_F(Driver, SingleGrabFindsACompleteField) {
    BringUp(4);
    ASSERT_EQ(Begin(704, 576, 3, ZOVACAP_OUTPUT_ZOV2, 0), ZOVACAP_OK); // the grab uses the stream's size
    ASSERT_EQ(T.DeviceControl(ZOVACAP_END_STREAM, nullptr, 0, nullptr, 0), ZOVACAP_OK);
    host.Allocate(1, 704 * 576 * 2);
    simcard::Card::Instance().Clock().Step(2);
    // The card keeps writing fields while the library looks for the one being written.
    std::atomic<bool> run{true};
    // The grab blocks the test thread, and with the manual clock no field would arrive meanwhile,
    // so a second thread steps the card every 5 ms.
    std::thread fields([&] {
        while (run) {
            simcard::Card::Instance().Clock().Step(1);
            std::this_thread::sleep_for(5ms);
        }
    });
    auto& b = host.buffers[0];
    const uint32_t status = T.DeviceControl(ZOVACAP_GRAB, &b.header, 4, nullptr, ZOVACAP_OUTPUT_UYVY);
    run = false;
    // Joined before the status is asserted. A failed ASSERT returns from the test, and destroying
    // a thread that can still be joined ends the whole process.
    fields.join();
    ASSERT_EQ(status, ZOVACAP_OK);
    EXPECT_EQ(b.header.dwBytesUsed, 704u * 576 * 2);
    EXPECT_TRUE(b.header.dwFlags & ZOVACAP_VHDR_KEYFRAME);
    // Only the presence of a code is checked, not its value, because the field that the grab meets
    // depends on timing.
    EXPECT_TRUE(
        simcard::ReadFrameCode({b.data.data(), 704, 576, 704 * 2, simcard::PixelFormat::UYVY}).has_value());

    // Allocate destroys the old buffer, so the reference b must not be used from here on.
    host.Allocate(1, 100); // too short for the picture
    EXPECT_EQ(T.DeviceControl(ZOVACAP_GRAB, &host.buffers[0].header, 4, nullptr, ZOVACAP_OUTPUT_UYVY),
              ZOVACAP_E_WIDTH);
}

} // namespace
} // namespace vistrel::zovacap
