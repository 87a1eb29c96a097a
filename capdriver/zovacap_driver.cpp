// The library's two exported blocks, the 23 entries and the device dispatcher.
#include "capdriver/zovacap.h"
#include "capdriver/zovacap_capture.h"
#include "capdriver/zovacap_codec.h"
#include "capdriver/zovacap_driver.h"
#include "capdriver/zovacap_machine.h"
#include "capdriver/zovacap_vport.h"
#include "platform/clock/clock.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

#include <cpuid.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace vistrel::zovacap {
namespace {

constexpr const char* kSystemIni = "system.ini";
constexpr const char* kSection = "Zovacap.drv";

// Everything the entries share. The host calls one entry at a time; the capture threads reach only the
// stream, the host link and the video path's picture reads.
struct Driver {
    HostLink host;
    // Built on a reference to host, so host has to stay declared above it: members are constructed
    // in declaration order.
    VideoPath video{host};
    CaptureStream stream;
    CoderSettings coder;

    // Set at the end of Load's one run.
    bool loaded = false;
    bool mmx = false;
    // Open (7321) / close (7322).
    std::unique_ptr<uint8_t[]> grabArea;
    // Probe (7333).
    uint32_t probe[4] = {0, 0, 0, 0};
    // Null until a probe succeeds; the register entries answer 0 until then.
    std::shared_ptr<RegisterWindow> probeWindow;
    // The stream.
    std::unique_ptr<CaptureDevice> device;
    // The stream gets only a raw pointer to this sink, so the stream must be ended before the file
    // is released.
    std::unique_ptr<StreamSink> streamFile;
    // Taken from the block of the last BeginStream. Grab has no size of its own and uses this
    // width and height as well, so they are zero until a stream has been asked for.
    uint32_t width = 0, height = 0, flags = 0;
    uint32_t linesPer240 = 1;
    uint8_t decoderInput = 0;
};

Driver& D() {
    // Never destroyed: the capture threads of a stream the host never ended may still run at exit.
    static Driver* driver = new Driver;
    return *driver;
}

// Lets each entry call Load freely: the first call does the work, and a call arriving meanwhile
// waits until it is done.
std::once_flag loadOnce;

// Process attach: the scan-line keys, the display device with its register window. The joins to the
// host cannot fail here (the host binds the two blocks by name), so the load succeeds once this ran.
void Load() {
    std::call_once(loadOnce, [] {
        Driver& d = D();
        d.video.SetScanLines(profile::GetInt(kSystemIni, kSection, "ScanLineFilter", 0),
                             profile::GetInt(kSystemIni, kSection, "ScanLineOffset", 0));
        d.video.LoadDisplays();
        d.loaded = true;
    });
}

bool CpuHasMmx() {
    unsigned a, b, c, dx;
    if (!__get_cpuid(1, &a, &b, &c, &dx)) return false;
    // Leaf 1 of CPUID reports MMX in bit 23 of EDX.
    return (dx >> 23) & 1;
}

// ---- The dispatcher's codes ---------------------------------------------------------------------------

uint32_t Open() {
    Driver& d = D();
    d.mmx = CpuHasMmx();
    // The grab area doubles as the mark of an open driver: Open, Close, BeginStream, Grab and
    // Status all go by whether it exists.
    if (d.grabArea) return ZOVACAP_E_TWICE;
    if (!d.video.CreateDeviceContext()) return ZOVACAP_E_NO_DC_TIMEOUT;
    // Zero-filled, and nothrow so that a lack of memory becomes a status word instead of an
    // exception crossing into the host.
    d.grabArea.reset(new (std::nothrow) uint8_t[kGrabAreaBytes]());
    if (!d.grabArea) {
        // Undoes the step above, so a failed Open leaves no device context behind and can be tried
        // again.
        d.video.DeleteDeviceContext();
        return ZOVACAP_E_NO_MEMORY;
    }
    return ZOVACAP_OK;
}

uint32_t Close() {
    Driver& d = D();
    if (!d.grabArea) return ZOVACAP_E_NOT_STARTED;
    // The grab area holds the ring of a stream: a host that closes without ending the stream ends it here.
    d.stream.End();
    d.grabArea.reset();
    d.video.DeleteDeviceContext();
    return ZOVACAP_OK;
}

// The result of the probe travels in the first word of out: 0 for success, all ones for no answer.
// The return value is OK either way, so a caller has to look at out. The device is opened for this
// call alone and released on return.
uint32_t Probe(void* out, uint32_t outSize) {
    Driver& d = D();
    uint32_t answer = 0xFFFFFFFFu;
    auto device = CurrentMachine().OpenCaptureDevice();
    // The device answers into locals first; a failed probe thus leaves the words, window and model
    // of an earlier successful one untouched.
    uint32_t words[4] = {0, 0, 0, 0};
    std::shared_ptr<RegisterWindow> window;
    if (device && device->Probe(words, &window)) {
        std::memcpy(d.probe, words, sizeof words);
        d.probeWindow = window;
        d.video.SetModel(ChooseModel(words[0]));
        answer = 0;
    }
    // With a null pointer or fewer than four bytes the answer is dropped, but the probe has still
    // taken effect.
    if (out != nullptr && outSize >= 4) std::memcpy(out, &answer, 4);
    return ZOVACAP_OK;
}

// Releases what a stream holds outside the stream object. Callers end the stream first, since it
// works with the sink freed here. Does nothing harmful when neither resource exists, which lets
// BeginStream run it before the very first stream.
void CloseStreamResources() {
    Driver& d = D();
    if (d.device) {
        // Stops the frame signals before the handle goes; the callbacks given to the device refer
        // to the stream.
        d.device->EndStream();
        d.device.reset();
    }
    d.streamFile.reset();
}

uint32_t EndStream() {
    Driver& d = D();
    d.stream.End();
    CloseStreamResources();
    return ZOVACAP_OK;
}

// Takes nine 32-bit words, 36 bytes: 1 and 2 are width and height, 3 the keep interval, 5 the
// flags, 6 the standard, 7 the output type, and 8 asks for a stream file when it equals 1. Word 0
// is an output and receives the handle of the frame event. The stream is only prepared here;
// ZOVACAP_START sets it running.
uint32_t BeginStream(void* in, uint32_t inSize) {
    Driver& d = D();
    if (in == nullptr || inSize < 9 * sizeof(uint32_t)) return ZOVACAP_FAILED;
    if (!d.grabArea) return ZOVACAP_E_NOT_STARTED;
    uint32_t block[9];
    // Worked on as a copy, so the caller's block need not be aligned.
    std::memcpy(block, in, sizeof block);
    // A stream begun over a running one replaces it.
    EndStream();

    d.video.RecheckNoOverlay();
    d.width = block[1];
    d.height = block[2];
    d.flags = block[5];
    SurfacePlace surfaces[2];
    d.video.Surfaces(surfaces);
    OutputSetup output;
    uint32_t status = SetUpOutput(block[6], d.width, d.height, block[7], d.video.Model().k20,
                                  d.video.ScanLineOffset(), surfaces, &output);
    if (status != ZOVACAP_OK) return status;
    d.decoderInput = d.video.ReadDecoder(2);
    d.linesPer240 = d.height / 240;

    // From here on there are resources to give back, so failures leave through this, which ends
    // the stream before its device and file are released.
    auto fail = [&](uint32_t s) {
        d.stream.End();
        CloseStreamResources();
        return s;
    };
    d.device = CurrentMachine().OpenCaptureDevice();
    if (block[8] == 1) {
        d.streamFile = OpenStreamFile(d.host, &status);
        if (!d.streamFile) return fail(status);
    }

    StreamParameters params;
    params.output = output;
    // Widened before multiplying: 500,000,000 × 10 is 5,000,000,000, which would not fit in 32
    // bits.
    params.keepInterval = uint64_t(block[3]) * 10;
    params.converter = d.coder.MakeConverter(output.type, output.width, output.height);
    params.poolConverters = d.coder.MakePoolConverters(output.type, output.width, output.height);
    // Ownership stays with the driver; null when no file was asked for.
    params.sink = d.streamFile.get();
    params.grabArea = d.grabArea.get();
    params.reader = [](uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows, uint8_t* dst) {
        D().video.ReadPicture(offset, pitch, rowBytes, rows, dst);
    };
    params.notify = [](uint32_t message, uint32_t parameter) { D().host.Callback(message, parameter); };
    // The stream exists before the device is begun, because the device's callbacks need its frame
    // event and its field decisions.
    status = d.stream.Create(std::move(params));
    if (status != ZOVACAP_OK) return fail(status);
    block[0] = EventHandle(d.stream.FrameEvent());
    // Only word 0 goes back to the caller; the other eight stay as they were passed.
    std::memcpy(in, block, sizeof(uint32_t));

    if (!d.device) return fail(ZOVACAP_FAILED);
    std::shared_ptr<Event> frameEvent = d.stream.FrameEvent();
    // A field the grabber would pass over does not wake it. (The stream object lives as long as the
    // driver; PassesOver reads only its atomics.)
    CaptureStream* stream = &d.stream;
    // The first callback signals a captured field, the second answers whether a given field is
    // wanted. The first holds its own reference to the event, so the event lasts as long as the
    // callback does.
    std::atomic<uint32_t>* shared = d.device->BeginStream(
        [frameEvent, stream] {
            if (!stream->PassesOverNewest()) frameEvent->Set();
        },
        [stream](uint32_t field) { return !stream->WillPassOver(field); });
    if (shared == nullptr) return fail(ZOVACAP_FAILED);
    // Words 0 and 1 of the shared block are the offsets of the two field buffers in video memory,
    // as SetUpOutput worked them out.
    shared[0].store(output.fieldOffset[0]);
    shared[1].store(output.fieldOffset[1]);
    d.stream.UseSharedBlock(shared);
    return ZOVACAP_OK;
}

// Takes one picture into the caller's header, outside the stream's buffer queue. The size is that
// of the last BeginStream, while the output type comes with the call and the standard from
// system.ini. The surfaces are made ready first, then the setup and the buffer length are checked,
// and only then is video memory read.
uint32_t Grab(void* in, uint32_t sizeCode, uint32_t type) {
    Driver& d = D();
    auto* header = static_cast<ZovaCapVideoHdr*>(in);
    if (header == nullptr || header->lpData == nullptr) return ZOVACAP_FAILED;
    d.decoderInput = d.video.ReadDecoder(2);
    d.linesPer240 = d.height / 240;
    d.video.FollowWindow();
    // Missing or lost surfaces are rebuilt from nothing. The three steps depend on each other in
    // this order, and the first failure ends the grab.
    if (!d.video.HasSurface() || d.video.SurfaceLost()) {
        d.video.Release();
        if (!d.video.InitDirectDraw(true) || !d.video.CreateVideoPort() ||
            !d.video.StartVideoPort(uint16_t(sizeCode)))
            return ZOVACAP_FAILED;
    }
    if (!d.video.HasDeviceContext()) return ZOVACAP_E_NO_DC_TIMEOUT;
    if (!d.grabArea) return ZOVACAP_E_NOT_STARTED;

    const uint32_t standard = uint32_t(profile::GetInt(kSystemIni, kSection, "VideoStandard", 0));
    SurfacePlace surfaces[2];
    d.video.Surfaces(surfaces);
    OutputSetup output;
    const uint32_t status = SetUpOutput(standard, d.width, d.height, type, d.video.Model().k20,
                                        d.video.ScanLineOffset(), surfaces, &output);
    if (status != ZOVACAP_OK) return status;
    // Checked ahead of the read because the direct path writes straight into the caller's buffer.
    if (header->dwBufferLength < output.bytesPerPicture) return ZOVACAP_E_WIDTH;

    uint32_t parity = 0;
    // With no stream running, a complete field is looked for; during a stream the first field
    // buffer is used.
    if (!d.stream.Streaming()) parity = d.video.FindCompleteField();
    header->dwTimeCaptured = clock::MultimediaTime();
    const uint32_t rowBytes = output.width * 2;
    PictureConverter convert = d.coder.MakeConverter(type, output.width, output.height);
    // An empty converter means the picture needs no conversion and goes directly to the caller;
    // otherwise the raw UYVY rows land in the grab area first.
    uint8_t* target = convert ? d.grabArea.get() : header->lpData;
    d.video.ReadPicture(output.fieldOffset[parity], output.fieldPitch[parity], rowBytes, output.height,
                        target);
    uint32_t used = output.bytesPerPicture;
    if (convert) {
        used = convert(d.grabArea.get(), header->lpData, header->dwBufferLength);
        // A converter that returns 0 produced no picture, so the header keeps its old byte count
        // and flags.
        if (used == 0) return ZOVACAP_E_WIDTH;
    }
    header->dwBytesUsed = used;
    // Added with OR, so flags the host has already set survive.
    header->dwFlags |= ZOVACAP_VHDR_KEYFRAME;
    return ZOVACAP_OK;
}

// Only BeginStream fills d.device, so without one a code the library does not know fails here.
uint32_t Forward(uint32_t code) {
    Driver& d = D();
    if (d.device) return d.device->Forward(code);
    return ZOVACAP_FAILED;
}

// One signature serves all codes, and some carry plain values in the size parameters: SET_QUALITY
// and QUALITY_PRESET take their number in inSize, while GRAB takes the size code in inSize and the
// output type in outSize.
uint32_t Dispatch(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    Load();
    Driver& d = D();
    switch (code) {
    case ZOVACAP_OPEN:
        return Open();
    case ZOVACAP_CLOSE:
        return Close();
    case ZOVACAP_PROBE:
        return Probe(out, outSize);
    case ZOVACAP_ADD_BUFFER:
        return d.stream.AddBuffer(static_cast<ZovaCapVideoHdr*>(in), inSize, static_cast<uint8_t*>(out));
    case ZOVACAP_END_STREAM:
        return EndStream();
    case ZOVACAP_BEGIN_STREAM:
        return BeginStream(in, inSize);
    case ZOVACAP_FLUSH:
        return d.stream.Flush();
    case ZOVACAP_START:
        if (!d.stream.Created()) return ZOVACAP_FAILED;
        if (d.stream.Streaming()) return ZOVACAP_E_TWICE;
        // The stream starts before the device, so it is already running when the first field is
        // signalled.
        d.stream.Start();
        if (d.device) d.device->Start();
        return ZOVACAP_OK;
    case ZOVACAP_STOP:
        if (!d.stream.Streaming()) {
            // No stream of ours: the stop still goes to the device, which may be capturing for a stream
            // whose threads never confirmed their stop.
            std::unique_ptr<CaptureDevice> opened = d.device ? nullptr : CurrentMachine().OpenCaptureDevice();
            // Uses the stream's own device when there is one, else a handle opened just for this
            // stop and closed on return.
            CaptureDevice* device = d.device ? d.device.get() : opened.get();
            if (device == nullptr) return ZOVACAP_E_NOT_STARTED;
            device->Stop();
            return ZOVACAP_OK;
        }
        // When the threads confirm the stop the device keeps its field clock running for the next start.
        if (!d.stream.Stop() && d.device) d.device->Stop();
        return ZOVACAP_OK;
    case ZOVACAP_GRAB:
        return Grab(in, inSize, outSize);
    case ZOVACAP_GET_QUALITY:
        if (out == nullptr || outSize < 4) return ZOVACAP_FAILED;
        static_cast<uint32_t*>(out)[0] = d.coder.QualityWord();
        return ZOVACAP_OK;
    case ZOVACAP_SET_QUALITY:
        // The low byte is Q and the next one F: 0x280A gives Q 10 and F 40. Higher bits are
        // ignored.
        return d.coder.SetQuality(inSize & 0xFF, (inSize >> 8) & 0xFF) ? ZOVACAP_OK : ZOVACAP_FAILED;
    case ZOVACAP_QUALITY_PRESET:
        // Without room for the answer the preset is not applied either, though the status is still
        // OK.
        if (out == nullptr || outSize < 4) return ZOVACAP_OK;
        // Large values are brought down to 11 while still unsigned; 0xFFFFFFFF would otherwise
        // become -1 in the cast. Anything above 10 counts as the same preset.
        static_cast<uint32_t*>(out)[0] = uint32_t(d.coder.SetPreset(int(inSize > 10 ? 11 : inSize)));
        // The second word is optional and shows the quality after the preset was applied.
        if (outSize >= 8) static_cast<uint32_t*>(out)[1] = d.coder.QualityWord();
        return ZOVACAP_OK;
    case ZOVACAP_SET_WINDOW:
        if (in == nullptr || inSize < 4) return ZOVACAP_FAILED;
        d.video.SetWindow(*static_cast<const uint32_t*>(in));
        return ZOVACAP_OK;
    default:
        return Forward(code);
    }
}

// ---- Entries ------------------------------------------------------------------------------------------

uint32_t EntryLoaded() {
    Load();
    return D().loaded ? 1 : 0;
}
uint32_t EntryHasMmx() {
    return CpuHasMmx() ? 1 : 0;
}
uint32_t EntryHasCpuid() {
    // Every processor this library runs on has CPUID; the flag test of older processors is moot.
    unsigned a, b, c, dx;
    return __get_cpuid(0, &a, &b, &c, &dx) ? 1 : 0;
}
// Compares the version text by its character codes, skipping the second character. "4.05" gives
// 100 × 52 + 10 × 48 + 53 = 5733 and is refused; "4.06" gives 5734 and passes. A missing key or a
// text under four characters counts as too old.
uint32_t EntryDirectXNewEnough() {
    auto key = registry::Open(registry::Root::Hklm, "SOFTWARE\\Microsoft\\DirectX", false);
    if (!key) return 0;
    auto v = key.ReadString("Version");
    if (!v.Ok() || v.value.size() < 4) return 0;
    const int c1 = uint8_t(v.value[0]), c3 = uint8_t(v.value[2]), c4 = uint8_t(v.value[3]);
    return 100 * c1 + 10 * c3 + c4 > 5733 ? 1 : 0;
}
uint32_t EntryFindDecoder() {
    Load();
    return D().video.FindDecoder() ? 1 : 0;
}
uint32_t EntryZero() {
    return 0;
}
uint32_t EntryOne() {
    return 1;
}
uint32_t EntryRegisterWord1810(uint32_t* out) {
    Driver& d = D();
    // The low four bits are cleared, so 0x1237 is reported as 0x1230. Without a probed window the
    // word is 0, and the entry still returns 1.
    if (out != nullptr) *out = d.probeWindow ? d.probeWindow->Read32(0x1810) & ~0xFu : 0;
    return 1;
}
// Either pointer may be null when the caller wants just one word. Without a successful probe both
// words are 0.
uint32_t EntryBufferWords(uint32_t* a, uint32_t* b) {
    Driver& d = D();
    RegisterWindow* w = d.probeWindow.get();
    if (a != nullptr) *a = w ? w->Read32(0x200400) + (w->Read32(0x1814) & ~0xFu) : 0;
    if (b != nullptr) {
        uint32_t v = w ? w->Read32(0x200408) : 0;
        // Depends on the width of the last BeginStream, so the same register value can read
        // differently from one stream to the next.
        if (d.width == 704 || d.width == 640) v /= 2;
        *b = v;
    }
    return 1;
}
// The fourth word of the last successful probe, or 0 before one.
uint32_t EntryProbeWord() {
    return D().probe[3];
}
// Load is not called here because Dispatch begins with it.
uint32_t EntryDeviceControl(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    return Dispatch(code, in, inSize, out, outSize);
}
uint32_t Entry11(void*, uint16_t) {
    return 0;
}
uint32_t EntrySetVideoAttribute(uint16_t attribute, uint8_t value) {
    Load();
    return D().video.SetAttribute(attribute, value) ? 1 : 0;
}
uint32_t EntryHideOverlay() {
    return D().video.HideOverlay() ? 1 : 0;
}
uint32_t EntryPlaceOverlay(uint32_t window) {
    Load();
    return D().video.PlaceOverlay(window) ? 1 : 0;
}
uint32_t EntryCheckSurfaces(uint32_t window) {
    Load();
    return D().video.CheckSurfaces(window) ? 1 : 0;
}
uint32_t EntryStopVideoPort() {
    return D().video.StopVideoPort() ? 1 : 0;
}
uint32_t EntryStartVideoPort(uint16_t sizeCode) {
    return D().video.StartVideoPort(sizeCode) ? 1 : 0;
}
uint32_t EntryCreateVideoPort() {
    Load();
    return D().video.CreateVideoPort() ? 1 : 0;
}
// Reports 1 even when there was nothing to release.
uint32_t EntryReleaseDirectDraw() {
    D().video.Release();
    return 1;
}
uint32_t EntryInitDirectDraw(int16_t quiet) {
    Load();
    return D().video.InitDirectDraw(quiet != 0) ? 1 : 0;
}
uint32_t EntryDecoderOutputOff() {
    Load();
    D().video.DecoderOutputOff();
    return 1;
}
uint32_t EntryDecoderStartup() {
    Load();
    D().video.DecoderStartup();
    return 1;
}

// The services reach the same host link that the video path and the stream's notify callback use.
uint32_t CallbackConnect(const ZovaCapHostServices* services) {
    D().host.Connect(services);
    return 1;
}
void CallbackSwitch(uint32_t on) {
    D().host.SetCallbackEnabled(on != 0);
}

} // namespace

// Each value is read on its own while capture threads may be running, so the two field counters
// can belong to slightly different moments. Does not run Load, so before the first entry it
// describes a driver whose displays are not yet listed.
DriverStatus Status() {
    Driver& d = D();
    DriverStatus s;
    s.open = d.grabArea != nullptr;
    s.streamCreated = d.stream.Created();
    s.streaming = d.stream.Streaming();
    s.streamFileOpen = d.streamFile != nullptr;
    s.deviceOpen = d.device != nullptr;
    s.missedFields = d.stream.MissedFields();
    s.lostFields = d.stream.LostFields();
    s.decoderAddress = d.video.DecoderAddress();
    s.modelTag = d.video.Model().tag;
    return s;
}

// The reference stays valid until the process ends, since the driver object is not destroyed.
VideoPath& Video() {
    return D().video;
}

} // namespace vistrel::zovacap

using namespace vistrel::zovacap;

extern "C" {

// The host finds functions by position, so the order of the rows is part of the interface. Entries
// with a fixed answer hold their places, and EntryOne fills two of them.
const ZovaCapEntryTable dd1632_ThunkData32 = {
    23,
    EntryLoaded,
    EntryHasMmx,
    EntryHasCpuid,
    EntryDirectXNewEnough,
    EntryFindDecoder,
    EntryZero,
    EntryRegisterWord1810,
    EntryBufferWords,
    EntryOne,
    EntryOne,
    EntryProbeWord,
    EntryDeviceControl,
    Entry11,
    EntrySetVideoAttribute,
    EntryHideOverlay,
    EntryPlaceOverlay,
    EntryCheckSurfaces,
    EntryStopVideoPort,
    EntryStartVideoPort,
    EntryCreateVideoPort,
    EntryReleaseDirectDraw,
    EntryInitDirectDraw,
    EntryDecoderOutputOff,
    EntryDecoderStartup,
};

// Bound by name like the entry table, and positional too: connect first, then the callback switch.
const ZovaCapCallbackBlock CapT3216_ThunkData32 = {
    CallbackConnect,
    CallbackSwitch,
};
}
