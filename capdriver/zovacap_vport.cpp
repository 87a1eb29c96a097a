/*
 * Drives the card's video path, from the decoder chip on the I2C bus to the picture in video
 * memory and the overlay on screen. VideoPath picks a display and attaches its CRTC registers,
 * through which the I2C lines are toggled bit by bit to reach the decoder. The model must be set
 * before the decoder is used, because it supplies the two line registers. DirectDraw comes next,
 * then the port with its surfaces, and then a start with a size code, which programs both the
 * DirectDraw port and the current machine. HostLink carries messages, painting and window queries
 * to the host.
 */
#include "capdriver/zovacap_vport.h"

#include "platform/clock/clock.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/video/video_facts.h"

#include <algorithm>
#include <cstring>

namespace vistrel::zovacap {

namespace {

constexpr const char* kSystemIni = "system.ini";
constexpr const char* kSection = "Zovacap.drv";

using vistrel::video::Is525Line;

struct TagRow {
    const char* tag;
    uint8_t readRegister, writeRegister;
};
// The K20 and K2X read the I2C lines through 0x3E and drive them through 0x3F; the other models
// use 0x36 and 0x37. Tags are padded with a space to four characters, because ChooseModel views
// each one as an array of five with its terminator.
static constexpr TagRow kTags[] = {
    {"K20 ", 0x3E, 0x3F}, {"K2X ", 0x3E, 0x3F}, {"K30 ", 0x36, 0x37}, {"K30C", 0x36, 0x37},
    {"K30M", 0x36, 0x37}, {"K30U", 0x36, 0x37}, {"K40 ", 0x36, 0x37}, {"K50 ", 0x36, 0x37},
    {"K60 ", 0x36, 0x37}, {"K70 ", 0x36, 0x37}, {"K70U", 0x36, 0x37}, {"K80 ", 0x36, 0x37},
};

// Capture sizes by size code: frame flag, width, height, prescale shift, left crop, top crop.
struct SizeRow {
    bool frame;
    uint32_t width, height, shift, cropLeft, cropTop;
};
// In these rows the width is the prescaled 720 pixels less the left crop on both sides. For size
// code 2, 720 >> 1 is 360, and 360 - 2 * 4 gives 352. Keep the three columns in step when changing
// one.
static constexpr SizeRow kSizes525[9] = {
    {false, 88, 60, 3, 1, 3},     {false, 176, 120, 2, 2, 7},  {false, 352, 240, 1, 4, 11},
    {false, 704, 240, 0, 8, 22},  {true, 704, 480, 0, 8, 22},  {false, 160, 120, 2, 10, 7},
    {false, 320, 240, 1, 20, 11}, {true, 640, 240, 0, 40, 22}, {true, 640, 480, 0, 40, 22},
};
static constexpr SizeRow kSizes625[9] = {
    {false, 88, 72, 3, 1, 1},     {false, 176, 144, 2, 2, 1},  {false, 352, 288, 1, 4, 1},
    {false, 704, 288, 0, 8, 1},   {true, 704, 576, 0, 8, 1},   {false, 160, 120, 2, 10, 13},
    {false, 320, 240, 1, 20, 25}, {true, 640, 240, 0, 40, 49}, {true, 640, 480, 0, 40, 49},
};

// Decoder start-up tables, register ← value.
struct RegValue {
    uint8_t reg, value;
};
static constexpr RegValue kStartupK20[] = {
    {0x01, 0x00}, {0x02, 0xD3}, {0x03, 0x23}, {0x04, 0x00}, {0x05, 0x00}, {0x08, 0x48},
    {0x09, 0x10}, {0x0A, 0x80}, {0x0B, 0x47}, {0x0C, 0x40}, {0x0D, 0x00}, {0x0E, 0x01},
    {0x0F, 0x00}, {0x10, 0xC8}, {0x11, 0x0C}, {0x12, 0x80},
};
static constexpr RegValue kStartupOthers[] = {
    {0x01, 0x08}, {0x02, 0xE3}, {0x03, 0x23}, {0x04, 0x00}, {0x05, 0x00}, {0x08, 0x78},
    {0x09, 0x10}, {0x0A, 0x80}, {0x0B, 0x47}, {0x0C, 0x40}, {0x0D, 0x00}, {0x0E, 0x01},
    {0x0F, 0x00}, {0x10, 0x08}, {0x11, 0x0C}, {0x12, 0x20},
};
// The third decoder (SAA7108): output control, then three blocks of scaler and task registers.
static constexpr const auto& kStartupThird = vistrel::video::kSaa7108Startup;

// The third decoder's scaler set-up that comes before the standard-dependent writes of attributes 3xx/4xx.
struct ThirdPrefix {
    uint8_t c4, c8, ca, cb, ce, cf;
};
static constexpr ThirdPrefix kThird525{4, 17, 242, 0, 242, 0};
static constexpr ThirdPrefix kThird625{4, 22, 32, 1, 32, 1};
static constexpr ThirdPrefix kThird403{8, 22, 32, 1, 32, 1};

// Attributes 300–404: the standard registers 8, 9, 14 (K20 value, others' value).
struct StandardAttribute {
    // Register 8 has no column for the third decoder, which takes the reg8 value; registers 9 and
    // 14 have one. The prefix pointer is followed for the third decoder only.
    uint16_t code;
    const ThirdPrefix* third;
    uint8_t reg8K20, reg8, reg9, reg9Third, reg14, reg14Third;
};
// For attribute 404 a K20 gets 8, 0 and 81 in registers 8, 9 and 14, while a third decoder gets
// 56, 27 and 208 after its prefix.
static constexpr StandardAttribute kStandardAttributes[] = {
    {300, &kThird525, 72, 120, 16, 16, 1, 1},    {301, &kThird525, 136, 184, 16, 16, 49, 49},
    {302, &kThird525, 136, 184, 16, 16, 33, 33}, {400, &kThird625, 8, 56, 0, 0, 1, 1},
    {401, &kThird525, 72, 120, 0, 0, 49, 49},    {402, &kThird625, 136, 184, 0, 0, 33, 33},
    {403, &kThird403, 72, 120, 0, 0, 17, 17},    {404, &kThird625, 8, 56, 0, 27, 81, 208},
};

} // namespace

// An unknown tag returns the choice with its default members. The K2X shares the K20's registers
// but does not set k20, so it takes the start-up table and attribute values of the other models.
ModelChoice ChooseModel(uint32_t tag) {
    ModelChoice m;
    for (const auto& row : kTags) {
        if (ModelTag(*reinterpret_cast<const char(*)[5]>(row.tag)) == tag) {
            m.tag = int32_t(tag);
            m.readRegister = row.readRegister;
            m.writeRegister = row.writeRegister;
            m.k20 = tag == ModelTag("K20 ");
            m.third = tag == ModelTag("K70U") || tag == ModelTag("K80 ");
        }
    }
    return m;
}

// --- Host link ------------------------------------------------------------------------------------------

void HostLink::Connect(const ZovaCapHostServices* services) {
    std::lock_guard g(mutex_);
    // The table is copied, so the caller's struct may go after the call. Null leaves an empty
    // table, and the null checks below then skip the host calls.
    services_ = services != nullptr ? *services : ZovaCapHostServices{};
}

void HostLink::Callback(uint32_t message, uint32_t parameter) {
    if (!callbackOn_.load()) return;
    ZovaCapCallback cb;
    void* context;
    {
        // The function and its context are copied together under the lock and called after it is
        // let go, so the host may call into this link from its callback.
        std::lock_guard g(mutex_);
        cb = services_.callback;
        context = services_.context;
    }
    if (cb != nullptr) cb(context, message, parameter);
}

bool HostLink::WindowClientRect(uint32_t window, ZovaCapRect* client) {
    // Unlike Callback, this calls the host with the lock held, so a Connect from another thread
    // waits until the host has returned.
    std::lock_guard g(mutex_);
    return window != 0 && services_.WindowClientRect != nullptr &&
           services_.WindowClientRect(services_.context, window, client) != 0;
}

bool HostLink::WindowMonitor(uint32_t window, std::string* name, ZovaCapRect* monitor) {
    std::lock_guard g(mutex_);
    if (window == 0 || services_.WindowMonitor == nullptr) return false;
    char buffer[128] = {};
    if (services_.WindowMonitor(services_.context, window, buffer, sizeof buffer, monitor) == 0) return false;
    // Ends the name even if the host filled the whole buffer, which limits it to 127 characters.
    buffer[sizeof buffer - 1] = 0;
    *name = buffer;
    return true;
}

void HostLink::PaintWindow(uint32_t window, const std::vector<ZovaCapFill>& fills,
                           const std::vector<const char*>& lines) {
    std::lock_guard g(mutex_);
    if (window == 0 || services_.PaintWindow == nullptr) return;
    services_.PaintWindow(services_.context, window, fills.data(), uint32_t(fills.size()), lines.data(),
                          uint32_t(lines.size()));
}

void HostLink::MessageBox(const char* text, const char* caption, uint32_t flags) {
    std::lock_guard g(mutex_);
    if (services_.MessageBox != nullptr) services_.MessageBox(services_.context, text, caption, flags);
}

// --- CRTC and I2C ---------------------------------------------------------------------------------------

void Crtc::Attach(std::shared_ptr<RegisterWindow> window, bool secondUnit) {
    window_ = std::move(window);
    // The second unit's index port lies 0x2000 above the first's. In both cases the data port is
    // the byte after it.
    indexPort_ = secondUnit ? 0x6033D4 : 0x6013D4;
}

// Leaves the index port on the wanted register for the data access that follows. The window is
// used unchecked here, so callers test it first.
void Crtc::Select(uint8_t index) {
    // The extended registers (the I2C pair among them) stay locked unless unlocked before each access.
    window_->Write8(indexPort_, 0x1F);
    window_->Write8(indexPort_ + 1, 0x57);
    window_->Write8(indexPort_, index);
}

uint8_t Crtc::Read(uint8_t index) {
    // With no window attached, 0xFF makes both I2C lines read as high: clock waits end at once and
    // no acknowledgement is seen, so Present reports no chip.
    if (!window_) return 0xFF;
    Select(index);
    return window_->Read8(indexPort_ + 1);
}

void Crtc::Write(uint8_t index, uint8_t value) {
    if (!window_) return;
    Select(index);
    window_->Write8(indexPort_ + 1, value);
}

// Sets both lines in one write, with bit 0 set each time: Lines(1, 0) writes 0x21 and Lines(0, 1)
// writes 0x11. A 1 on data also lets the slave pull that line low.
void I2cBitBang::Lines(int clock, int data) {
    crtc_.Write(write_, uint8_t((clock ? 0x20 : 0) | (data ? 0x10 : 0) | 0x01));
}
int I2cBitBang::ClockLevel() {
    return (crtc_.Read(read_) >> 2) & 1;
}
int I2cBitBang::DataLevel() {
    return (crtc_.Read(read_) >> 3) & 1;
}
// Gives up after the given number of reads without telling the caller, so a stuck clock slows a
// transfer but cannot hang it.
void I2cBitBang::WaitClock(int polls) {
    // A slave may hold the clock low while it is busy.
    for (int i = 0; i < polls && ClockLevel() == 0; ++i) {}
}

// Data falling while the clock is high is the I2C start condition. It also serves as a repeated
// start, since Acknowledge leaves the clock low and data released.
void I2cBitBang::Start(int polls) {
    Lines(1, 1);
    WaitClock(polls);
    Lines(1, 0);
}

// Data rising while the clock is high is the stop condition. The last loop gives the line up to 64
// reads to go high.
void I2cBitBang::Stop() {
    Lines(1, 0);
    WaitClock(64);
    Lines(1, 1);
    for (int i = 0; i < 64 && DataLevel() == 0; ++i) {}
}

// Sends the highest bit first. Data changes only while the clock is low, because a change during a
// high clock would read as a start or a stop.
void I2cBitBang::ByteOut(uint8_t byte, int polls) {
    for (int bit = 7; bit >= 0; --bit) {
        const int d = (byte >> bit) & 1;
        Lines(0, d);
        Lines(1, d);
        WaitClock(polls);
        Lines(0, d);
    }
}

// Releases data for the ninth clock and looks for the slave pulling it low. The clock is left low,
// ready for the next byte. Register reads and writes ignore the result; Present is built on it.
bool I2cBitBang::Acknowledge(int polls) {
    Lines(0, 1);
    Lines(1, 1);
    WaitClock(64);
    bool acked = false;
    for (int i = 0; i < polls; ++i) {
        if (DataLevel() == 0) {
            acked = true;
            break;
        }
    }
    Lines(0, 1);
    return acked;
}

// Data is released first so that the slave can drive it. Bits arrive highest first and are sampled
// while the clock is high.
uint8_t I2cBitBang::ByteIn() {
    uint8_t byte = 0;
    Lines(0, 1);
    for (int bit = 7; bit >= 0; --bit) {
        Lines(1, 1);
        WaitClock(64);
        byte = uint8_t(byte << 1 | DataLevel());
        Lines(0, 1);
    }
    return byte;
}

// Reports nothing: a chip that does not acknowledge goes unnoticed. The address is the 8-bit write
// form, with the lowest bit clear.
void I2cBitBang::WriteRegister(uint8_t address, uint8_t reg, uint8_t value) {
    if (!Usable()) return;
    Start();
    ByteOut(address);
    Acknowledge();
    ByteOut(reg);
    Acknowledge();
    ByteOut(value);
    Acknowledge();
    Stop();
}

// Writes the register number first, then starts again without a stop and reads the value. The 0xFF
// for an unusable bus cannot be told from a register that really holds 0xFF.
uint8_t I2cBitBang::ReadRegister(uint8_t address, uint8_t reg) {
    if (!Usable()) return 0xFF;
    Start();
    ByteOut(address);
    Acknowledge();
    ByteOut(reg);
    Acknowledge();
    Start();
    // The lowest bit of the address byte asks for a read, so a decoder at 0x48 is read through
    // 0x49.
    ByteOut(uint8_t(address + 1));
    Acknowledge();
    clock::Sleep(100);
    const uint8_t value = ByteIn();
    Stop();
    return value;
}

// Sends the address alone and writes no register, so probing leaves the chip's settings as they
// were. It polls longer than the register transfers do for the acknowledgement.
bool I2cBitBang::Present(uint8_t address) {
    if (!Usable()) return false;
    Start(128);
    ByteOut(address, 128);
    const bool acked = Acknowledge(127);
    Stop();
    return acked;
}

// --- Video path ----------------------------------------------------------------------------------------

VideoPath::VideoPath(HostLink& host) : host_(host) {}

VideoPath::~VideoPath() {
    Release();
}

void VideoPath::LoadDisplays() {
    table_ = {};
    const auto devices = CurrentMachine().DisplayDevices();
    displayCount_ = int(devices.size());
    // A row keeps its display's index, so a display that is filtered out leaves an empty row.
    // displayCount_ still counts all displays, including those beyond the table.
    for (size_t i = 0; i < devices.size() && i < table_.size(); ++i) {
        const auto& d = devices[i];
        if (d.description.find("ZOVA") != std::string::npos &&
            d.description.find("K10C") == std::string::npos)
            table_[i] = {d.name, d.description};
    }
    currentDevice_.clear();
    auto key = registry::Open(registry::Root::Hklm, "SOFTWARE\\ZOVA", true);
    if (key) {
        auto v = key.ReadString("CardNum");
        // A stored name wins over the table and is taken as it stands; CreateDeviceContext is what
        // checks that such a display exists.
        if (v.Ok()) currentDevice_ = v.value;
    }
    if (currentDevice_.empty()) currentDevice_ = table_[0].name;
    crtc_.Attach(CurrentMachine().RegisterWindowFor(currentDevice_),
                 currentDevice_.find("Unit") != std::string::npos);
}

// Opens nothing itself: it sets the flag once the current name is found among the machine's
// displays.
bool VideoPath::CreateDeviceContext() {
    if (currentDevice_.empty()) return false;
    for (const auto& d : CurrentMachine().DisplayDevices()) {
        if (d.name == currentDevice_) {
            dcOpen_ = true;
            return true;
        }
    }
    return false;
}

// Must come before any decoder access, because the model decides which registers carry the I2C
// lines.
void VideoPath::SetModel(const ModelChoice& model) {
    model_ = model;
    i2c_.SetRegisters(model.readRegister, model.writeRegister);
}

// Tries 0x48 five times and then 0x40 five times. If neither answers, the address from before is
// kept.
bool VideoPath::FindDecoder() {
    for (uint8_t address : {uint8_t(0x48), uint8_t(0x40)}) {
        for (int i = 0; i < 5; ++i) {
            if (i2c_.Present(address)) {
                decoderAddress_ = address;
                return true;
            }
        }
    }
    return false;
}

uint8_t VideoPath::ReadDecoder(uint8_t reg) {
    return i2c_.ReadRegister(decoderAddress_, reg);
}

void VideoPath::WriteDecoder(uint8_t reg, uint8_t value) {
    i2c_.WriteRegister(decoderAddress_, reg, value);
}

// Codes 100 to 103 write the caller's value to registers 10 to 13, so 102 goes to register 12. The
// other codes ignore value and write fixed numbers chosen by model. True means the code is known,
// not that the decoder acknowledged.
bool VideoPath::SetAttribute(uint16_t attribute, uint8_t value) {
    const bool k20 = model_.k20, third = model_.third;
    const bool k70u = model_.tag == int32_t(ModelTag("K70U"));
    switch (attribute) {
    case 100:
    case 101:
    case 102:
    case 103:
        WriteDecoder(uint8_t(10 + attribute - 100), value);
        return true;
    case 200:
        // For most models this is the start-up value of register 2: 211 is 0xD3 and 227 is 0xE3.
        // The K70U gets 224, or 0xE0, which PlaceOverlay treats as composite.
        WriteDecoder(2, k20 ? 211 : k70u ? 224 : 227);
        return true;
    case 201:
        WriteDecoder(2, k20 ? 212 : 230);
        return true;
    case 202:
        WriteDecoder(2, k20 ? 208 : 224);
        return true;
    default:
        break;
    }
    for (const auto& a : kStandardAttributes) {
        if (a.code != attribute) continue;
        if (third) {
            const ThirdPrefix& p = *a.third;
            WriteDecoder(196, p.c4);
            WriteDecoder(200, p.c8);
            WriteDecoder(202, p.ca);
            WriteDecoder(203, p.cb);
            WriteDecoder(206, p.ce);
            WriteDecoder(207, p.cf);
        }
        WriteDecoder(8, k20 ? a.reg8K20 : a.reg8);
        WriteDecoder(9, third ? a.reg9Third : a.reg9);
        WriteDecoder(14, third ? a.reg14Third : a.reg14);
        return true;
    }
    host_.MessageBox("Invalid video attribute", "", 1);
    return false;
}

void VideoPath::DecoderOutputOff() {
    if (model_.third) return;
    // DecoderStartup writes 0x0C to this same register, so running it again replaces this value.
    WriteDecoder(0x11, 0x84);
}

void VideoPath::DecoderStartup() {
    if (model_.k20) {
        for (const auto& rv : kStartupK20) WriteDecoder(rv.reg, rv.value);
    } else if (model_.third) {
        for (const auto& rv : kStartupThird) WriteDecoder(rv.reg, rv.value);
    } else {
        for (const auto& rv : kStartupOthers) WriteDecoder(rv.reg, rv.value);
    }
}

// Looked up on each call and not cached here, which lets RecheckNoOverlay compare it with the
// surface in use.
bool VideoPath::NoOverlaySetting() const {
    return profile::GetInt(kSystemIni, kSection, "NOOV", 0) == 1;
}

void VideoPath::WriteNvidiaValue(bool noOverlay, bool create) {
    auto key = registry::Open(registry::Root::Hklm, "SOFTWARE\\NVIDIA Corporation\\Global", create);
    // The stored value is the inverse of the setting: 1 with an overlay, 0 without.
    if (key) key.WriteDword("ZOVA", noOverlay ? 0 : 1);
}

// Any failure releases what was built so far, so no half-built set of objects stays behind. With
// quiet set the host gets no message box; CheckSurfaces rebuilds that way.
bool VideoPath::InitDirectDraw(bool quiet) {
    auto fail = [&](const char* text) {
        if (!quiet) host_.MessageBox(text, "InitDirectX", 3);
        Release();
        return false;
    };
    ddraw::Result r;
    dd_ = ddraw::DirectDraw::Create(&r);
    if (!dd_) return fail("Unable to create the DirectDraw object");
    // A card with two display units drives the other unit through a DirectDraw object of its own.
    if (currentDevice_.find("Unit") != std::string::npos) {
        otherUnit_ = ddraw::DirectDraw::Create(&r);
        if (!otherUnit_) return fail("Unable to create the DirectDraw object");
    }
    const auto caps = dd_->GetCaps();
    if (!caps.videoPort)
        return fail(
            "Your display device (or driver) does not support a video port.  A video port is required for "
            "this application to run.");
    if (!caps.overlay)
        return fail(
            "Your display device (or driver) does not support an overlay. Hardware overlay support is "
            "required for this application to run.");
    container_ = dd_->GetPortContainer();
    if (container_ == nullptr || container_->EnumVideoPorts().empty())
        return fail("Unable to create the VideoPort object");
    clipper_ = dd_->CreateClipper();
    if (!clipper_) return fail("Unable to create the Clipper object");
    return true;
}

bool VideoPath::CreateTargetSurface(bool noOverlay) {
    ddraw::SurfaceDesc desc;
    desc.caps = ddraw::kCapsVideoPort | ddraw::kCapsVideoMemory | ddraw::kCapsFlip | ddraw::kCapsComplex |
                (noOverlay ? ddraw::kCapsOffscreenPlain : ddraw::kCapsOverlay);
    desc.width = 720;
    // Room for both fields of a frame: a field height of 242 gives 484 lines, or 485 with the half
    // line.
    desc.height = int(2 * fieldHeight_) + (halfLine_ ? 1 : 0);
    desc.format = outputFormat_;
    desc.backBuffers = 1;
    std::shared_ptr<ddraw::Surface> surface;
    if (dd_->CreateSurface(desc, surface) != ddraw::kOk) return false;
    // The old surface and its mode are replaced only after the new one exists, so a failed
    // creation leaves both as they were.
    target_ = std::move(surface);
    noOverlay_ = noOverlay;
    WriteNvidiaValue(noOverlay, true);
    return port_->SetTargetSurface(target_, false) == ddraw::kOk;
}

// The port's output format: 16-bit RGB when the input is RGB, a palettised 8-bit format when the port
// has one; otherwise, of two or more, the one the overlay can stretch over the widest range (the first
// on a tie).
static ddraw::PixelFormat ChooseOutputFormat(const ddraw::VideoPort& port,
                                             const std::vector<ddraw::PixelFormat>& formats,
                                             const ddraw::PixelFormat& input) {
    // A green mask of 0x07E0 is the 5-6-5 layout and 0x03E0 the 5-5-5 one.
    if (!(input.flags & ddraw::kPfFourCC)) {
        for (const auto& f : formats)
            if ((f.flags & ddraw::kPfRgb) && f.rgbBitCount == 16 && (f.gMask == 0x07E0 || f.gMask == 0x03E0))
                return f;
    }
    for (const auto& f : formats)
        if (f.flags & ddraw::kPfPaletteIndexed8) return f;
    // The list must not be empty, which CreateVideoPort checks before calling. If no bandwidth
    // query succeeds, this first format is the answer.
    ddraw::PixelFormat best = formats.front();
    if (formats.size() < 2) return best;
    uint32_t widest = 0;
    for (const auto& f : formats) {
        ddraw::PortBandwidth b;
        if (port.GetBandwidth(f, 720, 576, b) == ddraw::kOk && b.Range() > widest) {
            widest = b.Range();
            best = f;
        }
    }
    return best;
}

// Needs the objects of InitDirectDraw, which has also made sure that at least one port exists, so
// front() is valid here. The first port is the one used.
bool VideoPath::CreateVideoPort() {
    if (!dd_ || container_ == nullptr) return false;
    const int standard = profile::GetInt(kSystemIni, kSection, "VideoStandard", 0);
    standard525_ = Is525Line(standard);
    // Lines per field: 288 for a 625-line standard; for 525 lines, 251 on a K20 and 242 on the
    // others. Surface height and the second surface's offset follow from it.
    fieldHeight_ = !standard525_ ? 288 : model_.k20 ? 251 : 242;

    const auto ports = container_->EnumVideoPorts();
    std::vector<ddraw::PortConnection> connections;
    if (container_->GetConnectInfo(ports.front().portId, connections) != ddraw::kOk) return false;
    auto it = std::find_if(connections.begin(), connections.end(),
                           [](const ddraw::PortConnection& c) { return c.type == ddraw::kConnectionBt656; });
    if (it == connections.end()) return false;
    discardsVref_ = (it->flags & ddraw::kConnDiscardsVref) != 0;
    // The half line is used only when the connection can carry it and the port asks for it.
    halfLine_ = (it->flags & ddraw::kConnHalfLine) && ports.front().halfLine;
    ddraw::VideoPortDesc desc;
    desc.fieldWidth = 720;
    desc.vbiWidth = 720;
    desc.fieldHeight = fieldHeight_;
    desc.microsecondsPerField = 1;
    desc.maxPixelsPerSecond = 1;
    desc.portId = ports.front().portId;
    desc.connection = *it;
    if (!halfLine_) desc.connection.flags &= ~ddraw::kConnHalfLine;
    port_.reset();
    if (container_->CreateVideoPort(desc, port_) != ddraw::kOk) return false;

    std::vector<ddraw::PixelFormat> formats;
    port_->GetOutputFormats(ddraw::FourCCFormat(ddraw::kFourCCUYVY), formats);
    if (formats.empty()) return false;
    outputFormat_ = ChooseOutputFormat(*port_, formats, ddraw::FourCCFormat(ddraw::kFourCCUYVY));

    ddraw::SurfaceDesc primaryDesc;
    primaryDesc.caps = ddraw::kCapsPrimary;
    if (dd_->CreateSurface(primaryDesc, primary_) != ddraw::kOk) return false;
    if (!CreateTargetSurface(NoOverlaySetting())) return false;

    const ddraw::PixelFormat pf = dd_->GetDisplayMode().format;
    // The key must match what PlaceOverlay paints. 0xF81F, 0x7C1F and 0xFF00FF are all full red
    // and blue without green, its fill colour 0xFF00FF at each depth. With 8 bits the key is
    // palette index 253, and PlaceOverlay then skips the fill.
    if (pf.rgbBitCount == 8) {
        colourKey_ = 253;
    } else if (pf.rgbBitCount == 16) {
        colourKey_ = pf.gMask == 0x07E0 ? 0xF81F : pf.gMask == 0x03E0 ? 0x7C1F : 0;
    } else if (pf.rgbBitCount == 24 || pf.rgbBitCount == 32) {
        colourKey_ = 0xFF00FF;
    } else {
        colourKey_ = 0;
    }
    primary_->SetDestColorKey(colourKey_);
    if (clipper_) primary_->SetClipper(clipper_);
    return true;
}

// Size codes 0 to 8 index the nine rows of the size tables. Calling it on a running port changes
// the size without a stop.
bool VideoPath::StartVideoPort(uint16_t sizeCode) {
    if (sizeCode > 8 || !port_ || !target_) return false;
    const SizeRow& row = (standard525_ ? kSizes525 : kSizes625)[sizeCode];
    prescaleWidth_ = 720u >> row.shift;
    cropLeft_ = row.cropLeft;
    // On 525 lines only the K20 uses the table's top crop. For size code 8 it gives 22 + 480 =
    // 502, just its 2 * 251 lines; the other models get 2 + 480 = 482, within their 484.
    cropTop_ = (standard525_ && !model_.k20) ? 2 : row.cropTop;
    bottomLine_ = cropTop_ + row.height;
    frameSize_ = row.frame;

    ddraw::VideoPortInfo info;
    info.flags = ddraw::kVpConvert | ddraw::kVpPrescale | (row.frame ? ddraw::kVpInterleave : 0) |
                 (target_->Desc().backBuffers > 0 ? ddraw::kVpAutoFlip : 0);
    info.prescaleWidth = int(prescaleWidth_);
    info.prescaleHeight = int(fieldHeight_);
    info.inputFormat = ddraw::FourCCFormat(ddraw::kFourCCUYVY);
    // A refused start or update is tried up to six times. Running is asked again each time, so the
    // right one of the two calls is made.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const ddraw::Result r = port_->Running() ? port_->UpdateVideo(info) : port_->StartVideo(info);
        if (r == ddraw::kOk) {
            // Kept so that CheckSurfaces and RecheckNoOverlay can restart the port at the same
            // size.
            lastSize_ = sizeCode;
            // The capture side: two surfaces of 2 × field height lines of 720 pixels in video memory.
            program_ = VideoPortProgram{};
            program_.offset[0] = 0;
            // The second surface starts right after the first. At 2 bytes a pixel a line takes
            // 1440 bytes, so a field height of 242 puts it at 2 * 242 * 1440 = 696960. The pitch
            // stays 1440 when the prescaled width is smaller.
            program_.offset[1] = 2 * fieldHeight_ * 1440;
            program_.pitch[0] = program_.pitch[1] = 1440;
            program_.surfaces = 2;
            program_.width = int(prescaleWidth_);
            program_.lines = int(fieldHeight_);
            program_.interleave = row.frame;
            programmed_ = CurrentMachine().StartVideoPort(program_);
            return programmed_;
        }
    }
    return false;
}

// The machine's port is stopped even when there is no DirectDraw port, though the result is then
// false.
bool VideoPath::StopVideoPort() {
    WriteNvidiaValue(false, false);
    CurrentMachine().StopVideoPort();
    programmed_ = false;
    if (!port_) return false;
    return port_->StopVideo() == ddraw::kOk;
}

// Stops both ports before their surfaces go, and drops the DirectDraw object after what was
// created from it. Repeated calls do no harm, and lastSize_ survives for a restart.
void VideoPath::Release() {
    if (port_) port_->StopVideo();
    if (programmed_) CurrentMachine().StopVideoPort();
    programmed_ = false;
    port_.reset();
    target_.reset();
    primary_.reset();
    clipper_.reset();
    container_ = nullptr;
    dd_.reset();
    otherUnit_.reset();
}

bool VideoPath::HideOverlay() {
    // Without an overlay the target is a plain off-screen surface, so there is nothing to hide.
    if (!target_ || !primary_ || noOverlay_) return false;
    return target_->UpdateOverlay(nullptr, primary_.get(), nullptr, ddraw::kOverHide) == ddraw::kOk;
}

// Swaps the target surface when the NOOV setting has changed. The port is stopped for the swap and
// then started again at its last size.
void VideoPath::RecheckNoOverlay() {
    if (!port_ || !dd_) return;
    const bool noOverlay = NoOverlaySetting();
    if (noOverlay == noOverlay_) return;
    const bool running = port_->Running();
    if (running) port_->StopVideo();
    CreateTargetSurface(noOverlay);
    if (running && lastSize_ <= 8) StartVideoPort(lastSize_);
}

bool VideoPath::PlaceOverlay(uint32_t window) {
    SetWindow(window);
    // Comes first because a window that moved to another display can make it rebuild the surfaces
    // used below.
    FollowWindow();
    ZovaCapRect client{};
    if (!host_.WindowClientRect(window_, &client)) return false;
    const int clientHeight = client.bottom - client.top;
    const int clientWidth = client.right - client.left;
    const bool composite = [&] {
        // Read from the decoder on each placement, so it follows the input now selected, at the
        // cost of the pause inside ReadRegister.
        const uint8_t input = ReadDecoder(2);
        return input == 0xE0 || input == 0xE1;
    }();
    if (colourKey_ != 253) {
        std::vector<ZovaCapFill> fills;
        // Whole-number division makes the band grow in steps of 240 lines: a window 480 high with
        // a filter of 4 gets 4 * 2 = 8 black lines at top and bottom, and one under 240 gets none.
        const int band = composite ? scanLineFilter_ * (clientHeight / 240) : 0;
        if (band > 0) {
            fills.push_back({{0, 0, clientWidth, band}, 0x000000});
            fills.push_back({{0, band, clientWidth, clientHeight - band}, 0xFF00FF});
            fills.push_back({{0, clientHeight - band, clientWidth, clientHeight}, 0x000000});
        } else {
            fills.push_back({{0, 0, clientWidth, clientHeight}, 0xFF00FF});
        }
        host_.PaintWindow(window_, fills, {});
    }
    if (!target_ || !primary_ || noOverlay_) return false;

    // The left crop is taken off both sides. Size code 2 on a 525-line model other than the K20
    // gives 4, 2, 356, 242, which is 352 by 240.
    ddraw::Rect src{int(cropLeft_), int(cropTop_), int(prescaleWidth_ - cropLeft_), int(bottomLine_)};
    if (composite) {
        const int shift = scanLineOffset_ * (clientHeight / 240);
        // The limits cut the rectangle rather than move it back, so a large shift leaves fewer
        // source lines.
        src.top = std::max(0, src.top + shift);
        src.bottom = std::min(484, src.bottom + shift);
    }
    // The half line the port may add never reaches the surface; keep the rectangle inside it.
    src.bottom = std::min(src.bottom, target_->Desc().height);
    src.right = std::min(src.right, target_->Desc().width);
    lastSource_ = src;

    std::string monitorName;
    ZovaCapRect monitor{};
    // The overlay is placed relative to its monitor: a client left of 2000 on a monitor starting
    // at 1920 becomes 80. If the host cannot tell the monitor, the zero rectangle leaves the
    // coordinates unchanged.
    if (!host_.WindowMonitor(window_, &monitorName, &monitor)) monitor = {};
    ddraw::Rect dst{client.left - monitor.left, client.top - monitor.top, client.right - monitor.left,
                    client.bottom - monitor.top};
    bool partlyCovered = false;
    if (clipper_ && clipper_->HasWindow()) {
        const auto visible = clipper_->GetClipList();
        // One visible rectangle equal to the whole target means nothing covers the window. This
        // has to be tested before the alignment below changes dst.
        partlyCovered = !(visible.size() == 1 && visible.front() == dst);
    }
    const auto caps = dd_->GetCaps();
    // The left edge is rounded up: with a boundary of 4, 10 becomes 12.
    if (caps.alignBoundaryDest > 1)
        dst.left = (dst.left + int(caps.alignBoundaryDest) - 1) / int(caps.alignBoundaryDest) *
                   int(caps.alignBoundaryDest);
    // The width is rounded down after the left edge has moved: from 12 to 331 is 319, which a size
    // step of 4 cuts to 316, so right becomes 328.
    if (caps.alignSizeDest > 1)
        dst.right = dst.left + dst.Width() / int(caps.alignSizeDest) * int(caps.alignSizeDest);
    const ddraw::Rect screen{0, 0, dd_->GetDisplayMode().width, dd_->GetDisplayMode().height};
    dst = ddraw::Intersect(dst, screen);

    const uint32_t flags = ddraw::kOverShow | (target_->Desc().backBuffers > 0 ? ddraw::kOverAutoFlip : 0);
    bool placed = false;
    // The colour key is used when something covers the window, so that the overlay shows only
    // where the key colour is visible. If that call is refused, the overlay is tried without a
    // key, and hidden if that fails too.
    if (partlyCovered)
        placed = target_->UpdateOverlay(&src, primary_.get(), &dst, flags | ddraw::kOverKeyDest,
                                        colourKey_) == ddraw::kOk;
    if (!placed) placed = target_->UpdateOverlay(&src, primary_.get(), &dst, flags) == ddraw::kOk;
    if (!placed) HideOverlay();
    return placed;
}

bool VideoPath::CheckSurfaces(uint32_t window) {
    SetWindow(window);
    if (port_ && target_ && !target_->IsLost()) return true;
    // A lost surface or a missing port leads to a full rebuild. A size above 8 means there is no
    // size to restart, and the rebuild alone then counts as success.
    const uint16_t size = lastSize_;
    Release();
    if (!InitDirectDraw(true) || !CreateVideoPort()) return false;
    return size > 8 || StartVideoPort(size);
}

void VideoPath::FollowWindow() {
    // With a single display there is nowhere to follow to, so the host is not asked.
    if (displayCount_ <= 1 || window_ == 0) return;
    std::string name;
    ZovaCapRect monitor{};
    if (!host_.WindowMonitor(window_, &name, &monitor) || name == currentDevice_) return;
    currentDevice_ = name;
    crtc_.Attach(CurrentMachine().RegisterWindowFor(currentDevice_),
                 currentDevice_.find("Unit") != std::string::npos);
    // The decoder gets ten chances to answer through the new display's registers. Once it does,
    // the path is released and built again for that display.
    for (int i = 0; i < 10; ++i) {
        if (!i2c_.Present(decoderAddress_)) continue;
        Release();
        LoadDisplays();
        currentDevice_ = name;
        const uint8_t input = ReadDecoder(2);
        WriteDecoder(2, input);
        // Release has dropped the port, so this call rebuilds DirectDraw and the port and restarts
        // the last size.
        CheckSurfaces(0);
        CreateDeviceContext();
        return;
    }
    // No decoder answered. currentDevice_ already names this monitor, so later calls return early
    // and the notice is not painted again until the window changes monitor.
    ZovaCapRect client{};
    if (!host_.WindowClientRect(window_, &client)) return;
    host_.PaintWindow(
        window_, {{{0, 0, client.right - client.left, client.bottom - client.top}, 0x000000}},
        {"You can't see", "Images", "in this monitor.", "Video decoder", "detecting occurs error."});
}

bool VideoPath::SurfaceLost() const {
    // A surface that was not created counts as lost, so callers need one test for both cases.
    return !target_ || target_->IsLost();
}

void VideoPath::Surfaces(SurfacePlace out[2]) const {
    out[0] = {program_.offset[0], program_.pitch[0]};
    out[1] = {program_.offset[1], program_.pitch[1]};
}

void VideoPath::ReadPicture(uint32_t offset, uint32_t pitch, uint32_t rowBytes, uint32_t rows, uint8_t* dst) {
    CurrentMachine().ReadVideoRows(offset, pitch, rowBytes, rows, dst);
}

uint32_t VideoPath::FindCompleteField() {
    // The port overwrites the start of the surface it is filling; the other surface then holds the last
    // complete picture.
    Machine& machine = CurrentMachine();
    // The word reads as the bytes A, V, O, Z in little-endian memory. A change is noticed only
    // when the new picture's first word differs from it.
    const uint32_t mark = uint32_t('A') | uint32_t('V') << 8 | uint32_t('O') << 16 | uint32_t('Z') << 24;
    machine.WriteVideoWord(program_.offset[0], mark);
    machine.WriteVideoWord(program_.offset[1], mark);
    for (int poll = 0; poll < 101; ++poll) {
        clock::Sleep(3);
        // Returns the index of the surface not being filled: a change in surface 0 gives 1, a
        // change in surface 1 gives 0. If neither changes within 101 polls, as with a stopped
        // port, the answer is 0 as well.
        if (machine.ReadVideoWord(program_.offset[0]) != mark) return 1;
        if (machine.ReadVideoWord(program_.offset[1]) != mark) return 0;
    }
    return 0;
}

} // namespace vistrel::zovacap
