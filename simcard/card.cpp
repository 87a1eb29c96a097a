/*
 * Simulates a TV capture card: the registers of the chips on its I2C bus, the stations and inputs
 * that feed it, its mixer and its sound. CardBus::Transfer picks a chip by address and passes
 * bytes through Begin, WriteByte and ReadByte; Analyze then reads the registers to find the chosen
 * input and whether its signal fits. Status, field rate, picture and sound are worked out from
 * that on request, not stored. The Impl methods expect their caller to hold Impl::mu, while feed
 * notices have their own lock. Changes that can alter media sources go through Reconcile.
 */
#include "simcard/card.h"

#include "media/source.h"
#include "platform/prefix/prefix.h"
#include "simcard/card_impl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace vistrel::simcard {

namespace {

constexpr uint32_t Tag(const char t[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// One row per card model: the PCI ids the probe library looks for, the model code the settings make of
// them, the decoder on the card and where it sits, the capture device's model tag, the CRTC registers
// that carry the graphics chip's I2C lines, and which decoder input mode carries the tuner.
constexpr ModelInfo kModels[] = {
    // model          name     vendor  device  code decoder                addr  tag     rd    wr  tuner
    {Model::None, "none", 0x0000, 0x0000, 2, DecoderKind::SAA7113A, 0x48, "K30 ", 0x36, 0x37, 0},
    {Model::K100, "K100", 0x12D2, 0x0018, 0, DecoderKind::SAA7111A, 0x48, "K10 ", 0x3E, 0x3F, 0},
    {Model::K200, "K200", 0x10DE, 0x0020, 1, DecoderKind::SAA7111A, 0x48, "K20 ", 0x3E, 0x3F, 0},
    {Model::K300, "K300", 0x10DE, 0x0028, 2, DecoderKind::SAA7113A, 0x48, "K30 ", 0x36, 0x37, 0},
    {Model::K300U, "K300U", 0x10DE, 0x0029, 2, DecoderKind::SAA7113A, 0x48, "K30U", 0x36, 0x37, 0},
    {Model::K300M, "K300M", 0x10DE, 0x002D, 2, DecoderKind::SAA7113A, 0x48, "K30M", 0x36, 0x37, 0},
    // The K300X carries a decoder the application has no class for.
    {Model::K300X, "K300X", 0x10DE, 0x00A0, 3, DecoderKind::None, 0x00, "K30C", 0x36, 0x37, 0},
    {Model::K400, "K400", 0x10DE, 0x0100, 4, DecoderKind::SAA7113A, 0x48, "K40 ", 0x36, 0x37, 0},
    {Model::K500, "K500", 0x10DE, 0x0101, 4, DecoderKind::SAA7113A, 0x48, "K50 ", 0x36, 0x37, 0},
    // The K600 wires its tuner to the decoder's second analogue input (mode 1, register 0x02 = E1).
    {Model::K600, "K600", 0x10DE, 0x0110, 5, DecoderKind::SAA7113A, 0x48, "K60 ", 0x36, 0x37, 1},
    {Model::K700, "K700", 0x10DE, 0x0150, 6, DecoderKind::SAA7113A, 0x48, "K70 ", 0x36, 0x37, 0},
    {Model::K700U, "K700U", 0x10DE, 0x0152, 7, DecoderKind::SAA7108, 0x40, "K70U", 0x36, 0x37, 0},
    {Model::K800, "K800", 0x10DE, 0x0200, 8, DecoderKind::SAA7108, 0x40, "K80 ", 0x36, 0x37, 0},
};

// Register values the card's firmware leaves in the decoder at power-on (composite input, NTSC-M,
// output on), so that a driver that only reads the chip finds it working.
struct RegVal {
    uint8_t sub, value;
};
// Other code here relies on these values: 0x02 = E3 has mode 3, which Analyze takes as composite;
// 0x08 = 78 and 0x0E = 01 mask to 40 and 00, the row of standard 0; 0x11 = 0C has bit 3 set,
// without which Video shows black.
constexpr RegVal kPowerOn711x[] = {{0x01, 0x08}, {0x02, 0xE3}, {0x03, 0x23}, {0x08, 0x78}, {0x09, 0x50},
                                   {0x0A, 0x80}, {0x0B, 0x47}, {0x0C, 0x40}, {0x0D, 0x00}, {0x0E, 0x01},
                                   {0x10, 0x08}, {0x11, 0x0C}, {0x12, 0x20}};

int Family(int standard) { // 0 NTSC, 1 PAL, 2 SECAM
    if (standard <= 2) return 0;
    return standard == 7 ? 2 : 1;
}

// The standards a decoder programmed with these register values can decode, from the field-rate bits of
// register 0x08 and the colour-standard bits of register 0x0E (the rows of the decoder's standard tables).
std::vector<int> ProgrammedStandards(uint8_t r08, uint8_t r0E) {
    struct Row {
        uint8_t f08, c0E;
        int standard;
    };
    // Standards 2 and 5 share one pair of bits (80, 20), so the result can hold two candidates; a
    // pair found in no row gives an empty list, which Analyze treats as fitting no signal.
    static constexpr Row rows[] = {{0x40, 0x00, 0}, {0x80, 0x30, 1}, {0x80, 0x20, 2}, {0x00, 0x00, 3},
                                   {0x40, 0x30, 4}, {0x80, 0x20, 5}, {0x40, 0x10, 6}, {0x00, 0x50, 7}};
    std::vector<int> out;
    for (auto& r : rows)
        if ((r08 & 0xC0) == r.f08 && (r0E & 0x70) == r.c0E) out.push_back(r.standard);
    return out;
}

std::string Upper(std::string_view s) {
    std::string r(s);
    // toupper is undefined for negative values, so a char above 0x7F must pass through unsigned
    // char first.
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

} // namespace

// A model without a row gets the first one, "none", so callers can use the reference unchecked.
// The table is constant, so the reference stays valid.
const ModelInfo& InfoOf(Model model) {
    for (auto& m : kModels)
        if (m.model == model) return m;
    return kModels[0];
}

// Compares whole names without regard to case: "k300u" finds K300U and not K300, and an empty or
// unknown name gives nullopt.
std::optional<Model> ModelFromName(std::string_view name) {
    for (auto& m : kModels)
        if (Upper(m.name) == Upper(name)) return m.model;
    return std::nullopt;
}

const std::vector<Model>& AllModels() {
    static const std::vector<Model> all = [] {
        std::vector<Model> v;
        for (auto& m : kModels) v.push_back(m.model);
        return v;
    }();
    return all;
}

// ---------------------------------------------------------------------------------------------------------

Card::Impl::Impl(Card& c) : card(c), bus(*this), clock(c), port(c), window(c), capture(c) {
    // Runs while Card's own impl_ is still being initialised, so the parts built above may keep
    // the Card reference but must not call through it yet.
    PowerOn();
}

// Clears the chip registers and the pending bus, key and pin state, then loads what the current
// model starts with, so `model` must be set first. Stations, feeds, input settings and chip
// presence are left as they are.
void Card::Impl::PowerOn() {
    std::memset(dec, 0, sizeof dec);
    const ModelInfo& info = InfoOf(model);
    if (info.decoder == DecoderKind::SAA7111A || info.decoder == DecoderKind::SAA7113A)
        for (auto& rv : kPowerOn711x) dec[rv.sub] = rv.value;
    // Register 0x11 stays 0 for this decoder; Video counts its output as on without looking there.
    if (info.decoder == DecoderKind::SAA7108) {
        dec[0x02] = 0xE3;
        dec[0x08] = 0x78;
        dec[0x0A] = 0x80;
        dec[0x0B] = 0x47;
        dec[0x0C] = 0x40;
        dec[0x0E] = 0x01;
    }
    decPtr = 0;
    decFirst = true;
    divider = 0;
    tunerControl = tunerBand = 0;
    tunerExpect = 0;
    std::memset(ap, 0, sizeof ap);
    ap[0x00] = ap[0x01] = 0xFC; // 0 dB
    // Bit 5 clear means not muted and bit 0 clear means the sound follows the decoder's input, not
    // the tuner (see RenderAudio).
    ap[0x08] = 0xCE;
    std::memset(sd, 0, sizeof sd);
    // All latch bits high: bit 1 lets the tuner's picture through to the decoder, so a tuned
    // station shows without any write to the port.
    portOut = 0xFF;
    key = -1;
    keyReads = 0;
    pins = PinState{};
}

// Drops the read/write bit, so 0x48 and 0x49 reach the same chip. The decoder's address depends on
// the model (0x40 or 0x48), and a chip marked absent gives Dev::None, as an unused address does.
Dev Card::Impl::DeviceAt(uint8_t address) const {
    address &= 0xFE;
    const ModelInfo& info = InfoOf(model);
    if (info.decoder != DecoderKind::None && address == info.decoderAddress && Has(Chip::Decoder))
        return Dev::Decoder;
    if ((address == 0xC0 || address == 0xC2) && Has(Chip::Tuner)) return Dev::Tuner;
    if (address == 0x82 && Has(Chip::AudioProcessor)) return Dev::AudioProcessor;
    if (address == 0xB4 && Has(Chip::StereoDecoder)) return Dev::StereoDecoder;
    if (address == 0x42 && Has(Chip::CardPort)) return Dev::CardPort;
    return Dev::None;
}

void Card::Impl::Begin(Dev dev, bool read) {
    if (read) return; // a read goes on from the register pointer the last write left
    switch (dev) {
    case Dev::Decoder:
        decFirst = true;
        break;
    case Dev::AudioProcessor:
        apFirst = true;
        break;
    case Dev::StereoDecoder:
        sdFirst = true;
        break;
    case Dev::Tuner:
        // Forgets a half-sent pair. The high divider byte waits in dividerHigh, so a write cut off
        // after it leaves the old divider, and with it the tuned station, unchanged.
        tunerExpect = 0;
        break;
    default:
        break;
    }
}

// Takes the bytes of one write in order; Begin must have run first, since it marks the next byte
// as the subaddress. The two audio chips wrap after 16 registers: subaddress 0F followed by two
// values fills 0F and then 00.
void Card::Impl::WriteByte(Dev dev, uint8_t v) {
    switch (dev) {
    case Dev::Decoder:
        // The first byte of a write is the subaddress; further bytes go to consecutive registers.
        if (decFirst)
            decPtr = v, decFirst = false;
        else
            dec[decPtr++] = v;
        break;
    case Dev::AudioProcessor:
        if (apFirst)
            apPtr = v & 0x0F, apFirst = false;
        else
            ap[apPtr] = v, apPtr = (apPtr + 1) & 0x0F;
        break;
    case Dev::StereoDecoder:
        if (sdFirst)
            sdPtr = v & 0x0F, sdFirst = false;
        else
            sd[sdPtr] = v, sdPtr = (sdPtr + 1) & 0x0F;
        break;
    case Dev::Tuner:
        // A PLL write is divider bytes (first bit 0) or control + band bytes (first bit 1), in pairs.
        if (tunerExpect == 0) {
            // Bit 7 of a pair's first byte tells the kinds apart, so both pairs fit in one write
            // in either order. Bytes 06 50 set the divider to 0x0650 = 1616; the byte after a
            // control byte is taken as the band whatever its bits.
            if (v & 0x80)
                tunerControl = v, tunerExpect = 2;
            else
                dividerHigh = v, tunerExpect = 1;
        } else if (tunerExpect == 1) {
            divider = uint16_t(dividerHigh << 8 | v);
            tunerExpect = 0;
        } else {
            tunerBand = v;
            tunerExpect = 0;
        }
        break;
    case Dev::CardPort:
        portOut = v;
        break;
    case Dev::None:
        break;
    }
}

// Reading has side effects: it moves the register pointers on and uses up a pressed key, so code
// that only wants to look should use DecoderRegister or AudioRegister.
uint8_t Card::Impl::ReadByte(Dev dev) {
    switch (dev) {
    case Dev::Decoder: {
        uint8_t sub = decPtr++;
        // Register 0x1F is computed at the moment of reading; a value written to it lands in `dec`
        // but is not what comes back.
        return sub == 0x1F ? DecoderStatus() : dec[sub];
    }
    case Dev::AudioProcessor: {
        uint8_t v = ap[apPtr];
        apPtr = (apPtr + 1) & 0x0F;
        return v;
    }
    case Dev::StereoDecoder: {
        uint8_t sub = sdPtr;
        sdPtr = (sdPtr + 1) & 0x0F;
        if (sub != 0x06) return sd[sub];
        // Status: 0x20 stereo pilot, 0x40 second-language carrier, from the station the tuner is on.
        int st = TunedStation();
        if (st < 0) return 0;
        return uint8_t((stations[st].stereo ? 0x20 : 0) | (stations[st].sap ? 0x40 : 0));
    }
    case Dev::Tuner: {
        // Status byte: bit 6 PLL locked, bits 2..0 the AFC window (1..3 when a carrier is in range).
        int adc = 0;
        TunedStation(&adc);
        // The lock bit is set whatever the divider holds; only the AFC bits tell whether a station
        // is there. Dead on a carrier reads 0x42, no carrier 0x40.
        return uint8_t(0x40 | adc);
    }
    case Dev::CardPort: {
        // Infrared receiver: the key in bits 7..3 with bit 2 low while a key is seen; idle reads the
        // port's own output latch with bit 2 high.
        if (key >= 0 && keyReads != 0) {
            // A negative count means the key is held and is not counted down. Otherwise each byte
            // read uses up one, so key 5 pressed for two reads gives 0x28 twice and then the idle
            // value.
            if (keyReads > 0) --keyReads;
            return uint8_t(key << 3);
        }
        return uint8_t(portOut | 0x04);
    }
    case Dev::None:
        return 0xFF;
    }
    return 0xFF;
}

// Finds the station whose carrier plus intermediate frequency lies nearest the oscillator, within
// 1 MHz either way; returns its index or -1. `adc` gets the AFC value, or 0 when nothing is found.
// A divider of 0 counts as not tuned.
int Card::Impl::TunedStation(int* adc) const {
    if (adc) *adc = 0;
    if (!Has(Chip::Tuner) || divider == 0) return -1;
    // Work in 1/16 of 10 kHz, the divider's own unit, so nothing is rounded.
    const int64_t osc16 = int64_t(divider) * 100;
    int best = -1;
    int64_t bestDist = 0;
    for (size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        if (!s.on) continue;
        // A station fed by a source that does not work sends nothing, like an empty channel.
        if (auto f = feeds.find(int(i)); f != feeds.end() && !f->second->Signal()) continue;
        int64_t d = osc16 - int64_t(s.carrier10kHz + StationIf10kHz(s.standard)) * 16;
        // The strict comparison leaves the lower index in place when two stations are equally far
        // away.
        if (std::llabs(d) <= 100 * 16 && (best < 0 || std::llabs(d) < std::llabs(bestDist))) {
            best = int(i);
            bestDist = d;
        }
    }
    // The middle value covers 330 kHz to each side: an oscillator 500 kHz too low reads 3, one 500
    // kHz too high reads 1.
    if (best >= 0 && adc) *adc = bestDist < -33 * 16 ? 3 : bestDist > 33 * 16 ? 1 : 2;
    return best;
}

// Follows the signal path from the decoder's input mode to the source behind it, then checks that
// against the programmed standard. The later fields mean something only when the earlier ones
// hold: without a signal neither match flag is set, and a family match is looked for only among
// candidates with the right line count.
Analysis Card::Impl::Analyze() const {
    Analysis a;
    const ModelInfo& info = InfoOf(model);
    if (info.decoder == DecoderKind::None || !Has(Chip::Decoder)) return a;
    const int mode = dec[0x02] & 0x0F;
    // The S-Video mode depends on the decoder and the tuner mode on the model, so the same low
    // four bits of register 0x02 can mean different inputs: mode 1 is the tuner on a K600 and no
    // known input on a K300.
    const int svideoMode = info.decoder == DecoderKind::SAA7111A ? 4 : 6;
    if (mode == 3)
        a.input = 0;
    else if (mode == svideoMode)
        a.input = 1;
    else if (mode == info.tunerMode)
        a.input = 2;
    if (a.input == 0 || a.input == 1) {
        const SourceSetting& s = a.input == 0 ? composite : svideo;
        // Keys of `feeds`: a station's index from 0 up, -1 for composite, -2 for S-Video.
        auto f = feeds.find(a.input == 0 ? -1 : -2);
        // A fed input carries what its source delivers; otherwise the drawn pattern, when it is on.
        a.signal = f != feeds.end() ? f->second->Signal() : s.on;
        a.standard = a.signal ? s.standard : -1;
    } else if (a.input == 2 && (portOut & 0x02)) {
        // The card port routes the tuner's picture to the decoder only with bit 1 set.
        a.station = TunedStation();
        if (a.station >= 0) {
            a.signal = true;
            a.standard = stations[a.station].standard;
        }
    }
    if (!a.signal) return a;
    // One fitting candidate is enough. With two of them, such as standards 2 and 5, the second can
    // still supply the family match that the first did not.
    for (int p : ProgrammedStandards(dec[0x08], dec[0x0E])) {
        if (Is525Line(p) != Is525Line(a.standard)) continue;
        a.linesMatch = true;
        if (Family(p) == Family(a.standard)) a.familyMatch = true;
    }
    return a;
}

uint8_t Card::Impl::DecoderStatus() const {
    // Bit 0 ready for capture, bit 5 set while the signal does not fit the programmed standard,
    // bit 6 no horizontal/vertical lock, bit 7 interlaced.
    Analysis a = Analyze();
    // The order matters, since each test presumes the ones before it. A wrong line count reports
    // no lock, while a wrong colour family alone still reports ready, with bit 5 set.
    if (!a.signal) return 0x40;
    if (!a.linesMatch) return 0x60;
    if (!a.familyMatch) return 0x21;
    return 0x81;
}

double Card::Impl::Rate() const {
    Analysis a = Analyze();
    // With no usable signal the rate follows the programmed field-rate bits, so fields keep coming
    // on an empty channel. Video applies the same rule to is525, and the two must agree.
    bool is525 = a.signal && a.linesMatch ? Is525Line(a.standard) : (dec[0x08] & 0xC0) == 0x40;
    return is525 ? 59.94 : 50.0;
}

// Builds the description of the picture the decoder would put out now. Without a decoder or with
// its output off it is black, without a fitting signal noise, and otherwise the pattern or source
// of the chosen input. A wrong colour family only takes the colour away.
VideoState Card::Impl::Video() const {
    VideoState v;
    const ModelInfo& info = InfoOf(model);
    Analysis a = Analyze();
    v.is525 = a.signal && a.linesMatch ? Is525Line(a.standard) : (dec[0x08] & 0xC0) == 0x40;
    v.brightness = dec[0x0A];
    v.contrast = dec[0x0B];
    v.saturation = dec[0x0C];
    v.hue = static_cast<int8_t>(dec[0x0D]);
    const bool outputOn = info.decoder == DecoderKind::SAA7108 || (dec[0x11] & 0x08);
    if (info.decoder == DecoderKind::None || !Has(Chip::Decoder) || !outputOn) {
        v.content = VideoState::Content::Black;
    } else if (!a.signal || !a.linesMatch) {
        v.content = VideoState::Content::Noise;
    } else {
        v.colour = a.familyMatch;
        if (a.input == 2) {
            v.content = VideoState::Content::Station;
            // Stations number from 16 and the two inputs are 1 and 2, so the numbers cannot
            // collide.
            v.sourceNumber = 16 + a.station;
            v.rotation = a.station % 8;
        } else {
            v.content = VideoState::Content::Studio;
            v.sourceNumber = a.input + 1;
        }
        // A feed replaces the drawn pattern but leaves the source number set above. Its time is
        // the field counter over the rate: counter 5994 at 59.94 Hz asks for the picture at 100 s.
        if (auto feed = SelectedFeed(a)) {
            v.content = VideoState::Content::Source;
            v.picture = feed->PictureAt(clock.Counter() / (v.is525 ? 59.94 : 50.0));
        }
    }
    return v;
}

std::shared_ptr<media::Source> Card::Impl::SelectedFeed(const Analysis& a) const {
    // -99 is a key Reconcile does not create, so a state with no usable input finds no feed.
    const int target = a.input == 0                     ? -1
                       : a.input == 1                   ? -2
                       : a.input == 2 && a.station >= 0 ? a.station
                                                        : -99;
    auto f = feeds.find(target);
    return f == feeds.end() ? nullptr : f->second;
}

// Brings `feeds` into line with the names and standards now set: drops sources no longer wanted,
// keeps those that still fit so they go on undisturbed, and creates the rest. Dropped sources are
// handed back so that the caller can let go of them after unlocking mu.
std::vector<std::shared_ptr<media::Source>> Card::Impl::Reconcile() {
    struct Want {
        std::string name;
        int lines;
    };
    std::map<int, Want> wanted;
    // Whether a station is on plays no part here, so SetStationOn need not call Reconcile.
    for (size_t i = 0; i < stations.size(); ++i)
        if (!stations[i].source.empty())
            wanted[int(i)] = {stations[i].source, Is525Line(stations[i].standard) ? 480 : 576};
    if (!compositeFeed.empty()) wanted[-1] = {compositeFeed, Is525Line(composite.standard) ? 480 : 576};
    if (!svideoFeed.empty()) wanted[-2] = {svideoFeed, Is525Line(svideo.standard) ? 480 : 576};
    std::vector<std::shared_ptr<media::Source>> released;
    for (auto it = feeds.begin(); it != feeds.end();) {
        auto w = wanted.find(it->first);
        // A changed line count needs a new source even under the same name, because the frame
        // height is fixed when the source is made.
        if (w == wanted.end() || w->second.name != it->second->Name() ||
            w->second.lines != it->second->Lines()) {
            // Moved out before the erase, which would otherwise drop the reference here, under the
            // lock.
            released.push_back(std::move(it->second));
            it = feeds.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [target, want] : wanted) {
        if (feeds.count(target)) continue;
        media::Source::Options o;
        o.name = want.name;
        o.lines = want.lines;
        // The source's pictures and sound go on the card's time line: the field clock at the rate of
        // the standard the source is shown under.
        const double rate = want.lines == 480 ? 59.94 : 50.0;
        // Reads only the atomic counter, so it needs no lock and can be called while mu is held.
        // It captures this Impl, so a source must not be used after the card is gone.
        o.now = [this, rate] { return clock.Counter() / rate; };
        o.notice = [this](const std::string& text) {
            // noticeMu and not mu, because sources are also called with mu held (Signal,
            // PictureAt) and taking it again would deadlock.
            std::lock_guard lock(noticeMu);
            // Once 64 notices wait, further ones are dropped until TakeFeedNotices empties the
            // list.
            if (notices.size() < 64) notices.push_back(text);
        };
        feeds[target] = std::make_shared<media::Source>(std::move(o));
    }
    return released;
}

// ---------------------------------------------------------------------------------------------------------

bool CardBus::Transfer(uint8_t address, const uint8_t* out, size_t outLen, uint8_t* in, size_t inLen) {
    // Held for the whole transfer, so a subaddress write and the read after it cannot be split by
    // another thread's transfer moving the pointer.
    std::lock_guard lock(impl_.mu);
    Dev dev = impl_.DeviceAt(address);
    if (dev == Dev::None) {
        if (inLen) std::memset(in, 0xFF, inLen);
        return false;
    }
    // With both lengths 0 this is a bare address probe, and the result tells whether a chip
    // answers. A pure read skips the write phase and goes on from the current pointer.
    if (outLen || !inLen) {
        impl_.Begin(dev, false);
        for (size_t i = 0; i < outLen; ++i) impl_.WriteByte(dev, out[i]);
    }
    if (inLen) {
        impl_.Begin(dev, true);
        for (size_t i = 0; i < inLen; ++i) in[i] = impl_.ReadByte(dev);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------

Card::Card() : impl_(std::make_unique<Impl>(*this)) {
    // Reconcile is not called here, so no sources exist until a setter names one.
    impl_->stations = DefaultStations();
    // The flag lists run parallel to the name list before them: the second record flag belongs to
    // Line In.
    impl_->mixer = {{"Microphone", "Line In", "CD Audio", "Video"},
                    {false, true, false, false},
                    {"Wave", "Microphone", "Line In", "CD Audio", "Video"},
                    {true, true, true, true, true},
                    {false, false, false, false, false}};
}

Card::~Card() {
    {
        // The sources read the clock through their callbacks, so they go while it still exists.
        // The inner block ends the lock before the stream, port and clock stop, so a field still
        // under way can take it and finish.
        std::lock_guard lock(impl_->mu);
        impl_->stations.clear();
        impl_->compositeFeed.clear();
        impl_->svideoFeed.clear();
        impl_->feeds.clear();
    }
    impl_->capture.EndStream();
    impl_->port.Stop();
    impl_->clock.SetMode(FieldClock::Mode::Manual); // stops the clock's thread
}

namespace {

// The environment variable overrides card.ini. An unknown name in it leads to the K300, not back
// to the model from the file. Stations are replaced only when their file is read and parsed;
// otherwise the defaults stay.
void LoadPrefixConfig(Card& card) {
    std::string text;
    std::optional<Model> model;
    if (prefix::ReadWholeFile(prefix::Root() / "simcard" / "card.ini", text)) {
        model = ModelFromCardIni(text);
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // Lines ending in CR LF would otherwise leave the CR at the end of the source name.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("composite.source=", 0) == 0) card.SetInputFeed(Input::Composite, line.substr(17));
            if (line.rfind("svideo.source=", 0) == 0) card.SetInputFeed(Input::SVideo, line.substr(14));
        }
    }
    if (const char* env = std::getenv("VISTREL_CARD_MODEL"); env && *env) model = ModelFromName(env);
    // Unconfigured, the card is a K300: its model code is the one the settings fall back to for an
    // unknown card, and unlike "none" its display unit is one the capture driver can drive, so live
    // video, capture and time shifting all work out of the box. "model=none" gives the bare machine.
    card.SetModel(model.value_or(Model::K300));
    std::vector<Station> stations;
    if (prefix::ReadWholeFile(StationsFileName(), text) && ParseStations(text, stations, nullptr))
        card.SetStations(std::move(stations));
}

} // namespace

// The last "model=" line decides, even when its name is unknown and the result becomes nullopt.
// The key must start the line in lower case, and spaces around the name are not removed.
std::optional<Model> ModelFromCardIni(std::string_view text) {
    std::optional<Model> model;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("model=", 0) == 0) model = ModelFromName(line.substr(6));
    }
    return model;
}

Card& Card::Instance() {
    // Never destroyed: capture threads of the driver may still look at it while the process ends.
    static Card* card = [] {
        // The static's initialiser runs once and other threads wait for it, so nobody sees a
        // half-configured card. Nothing called from here may call Instance again. The bus is
        // registered last, when model and stations are in place.
        auto* c = new Card();
        LoadPrefixConfig(*c);
        i2cport::SetVirtualBus(&c->Bus());
        return c;
    }();
    return *card;
}

i2cport::Bus& Card::Bus() {
    return impl_->bus;
}

// Returns to the "none" model, not the K300 that Instance falls back to, with every chip present
// and no feeds. The field counter, the mixer and waiting notices are left alone.
void Card::Reset() {
    std::vector<std::shared_ptr<media::Source>> released;
    {
        std::lock_guard lock(impl_->mu);
        impl_->model = Model::None;
        for (bool& p : impl_->present) p = true;
        impl_->stations = DefaultStations();
        impl_->composite = impl_->svideo = SourceSetting{};
        impl_->compositeFeed.clear();
        impl_->svideoFeed.clear();
        released = impl_->Reconcile();
        impl_->PowerOn();
    }
    // Called after mu is released: the window has its own lock and its I2C lines lead to the bus,
    // which takes mu, so nesting the two here could reverse their order.
    impl_->window.Reset();
    impl_->capture.SetAvailable(true);
}

// Acts like a power cycle: everything a driver wrote to the chips is lost, while stations, feeds
// and input settings stay.
void Card::SetModel(Model model) {
    std::lock_guard lock(impl_->mu);
    impl_->model = model;
    impl_->PowerOn();
}

Model Card::GetModel() const {
    std::lock_guard lock(impl_->mu);
    return impl_->model;
}

void Card::SetStations(std::vector<Station> stations) {
    // Declared before the lock so that it is destroyed after it: the old sources are let go with
    // mu free. The other setters that call Reconcile depend on the same order.
    std::vector<std::shared_ptr<media::Source>> released;
    std::lock_guard lock(impl_->mu);
    impl_->stations = std::move(stations);
    released = impl_->Reconcile();
}

// An empty name takes the feed away and brings back the drawn pattern; an index past the end
// changes nothing and returns false.
bool Card::SetStationFeed(size_t index, const std::string& name) {
    std::vector<std::shared_ptr<media::Source>> released;
    std::lock_guard lock(impl_->mu);
    if (index >= impl_->stations.size()) return false;
    impl_->stations[index].source = name;
    released = impl_->Reconcile();
    return true;
}

void Card::SetInputFeed(Input input, const std::string& name) {
    std::vector<std::shared_ptr<media::Source>> released;
    std::lock_guard lock(impl_->mu);
    if (input == Input::Composite) impl_->compositeFeed = name;
    if (input == Input::SVideo) impl_->svideoFeed = name;
    released = impl_->Reconcile();
}

std::string Card::InputFeed(Input input) const {
    std::lock_guard lock(impl_->mu);
    return input == Input::SVideo ? impl_->svideoFeed : impl_->compositeFeed;
}

// Hands over the waiting notices and leaves the list empty, so each is delivered once.
std::vector<std::string> Card::TakeFeedNotices() {
    std::lock_guard lock(impl_->noticeMu);
    return std::exchange(impl_->notices, {});
}

// Takes the keys described in Analyze. The shared pointer keeps the source alive even if Reconcile
// drops it meanwhile.
std::shared_ptr<media::Source> Card::Feed(int target) const {
    std::lock_guard lock(impl_->mu);
    auto f = impl_->feeds.find(target);
    return f == impl_->feeds.end() ? nullptr : f->second;
}

std::vector<Station> Card::Stations() const {
    std::lock_guard lock(impl_->mu);
    return impl_->stations;
}

bool Card::SetStationOn(size_t index, bool on) {
    std::lock_guard lock(impl_->mu);
    if (index >= impl_->stations.size()) return false;
    impl_->stations[index].on = on;
    return true;
}

void Card::SetInputSource(Input input, SourceSetting setting) {
    std::vector<std::shared_ptr<media::Source>> released;
    std::lock_guard lock(impl_->mu);
    // Keeps the standard within the eight table rows and away from -1, which Analyze uses for "no
    // signal".
    setting.standard = std::clamp(setting.standard, 0, 7);
    if (input == Input::Composite) impl_->composite = setting;
    if (input == Input::SVideo) impl_->svideo = setting;
    released = impl_->Reconcile(); // a source follows the input's standard into the frame of its lines
}

SourceSetting Card::InputSource(Input input) const {
    std::lock_guard lock(impl_->mu);
    return input == Input::SVideo ? impl_->svideo : impl_->composite;
}

// Only the answer on the bus changes; the registers keep their contents, so a chip made present
// again goes on where it was.
void Card::SetChipPresent(Chip chip, bool present) {
    std::lock_guard lock(impl_->mu);
    impl_->present[static_cast<int>(chip)] = present;
}

void Card::PressKey(int key, int reads) {
    std::lock_guard lock(impl_->mu);
    // Five bits, because ReadByte puts the key in bits 7..3: 31 becomes 0xF8, and 33 wraps to 1.
    impl_->key = key & 31;
    impl_->keyReads = std::max(1, reads);
}

void Card::HoldKey(int key) {
    std::lock_guard lock(impl_->mu);
    impl_->key = key & 31;
    impl_->keyReads = -1;
}

void Card::ReleaseKey() {
    std::lock_guard lock(impl_->mu);
    impl_->key = -1;
    impl_->keyReads = 0;
}

void Card::DropFields(int n) {
    // Drop adds to a pending count, so a negative number would cancel drops asked for earlier.
    if (n > 0) impl_->clock.Drop(n);
}

CardStatus Card::Status() const {
    CardStatus s{};
    {
        // One lock over all these fields makes them describe a single moment. The counter is read
        // after it and may already be a field further on.
        std::lock_guard lock(impl_->mu);
        Analysis a = impl_->Analyze();
        s.model = impl_->model;
        s.decoderMode = impl_->dec[0x02];
        s.decoderInput = a.input;
        s.signal = a.signal;
        s.locked = a.signal && a.linesMatch && a.familyMatch;
        s.signalStandard = a.standard;
        s.status1F = impl_->DecoderStatus();
        s.oscillator10kHz = impl_->Oscillator10kHz();
        s.tunedStation = impl_->TunedStation();
        s.portByte = impl_->portOut;
        s.muted = impl_->ap[0x08] & 0x20;
        s.fieldRate = impl_->Rate();
    }
    s.fieldCounter = impl_->clock.Counter();
    return s;
}

uint8_t Card::DecoderRegister(uint8_t sub) const {
    std::lock_guard lock(impl_->mu);
    return sub == 0x1F ? impl_->DecoderStatus() : impl_->dec[sub];
}

uint8_t Card::AudioRegister(uint8_t sub) const {
    std::lock_guard lock(impl_->mu);
    return impl_->ap[sub & 0x0F];
}

VideoState Card::CurrentVideo() const {
    std::lock_guard lock(impl_->mu);
    return impl_->Video();
}

double Card::FieldRate() const {
    std::lock_guard lock(impl_->mu);
    return impl_->Rate();
}

FieldClock& Card::Clock() {
    return impl_->clock;
}
CaptureDevice& Card::Capture() {
    return impl_->capture;
}
VideoPort& Card::Port() {
    return impl_->port;
}
RegisterWindow& Card::Window() {
    return impl_->window;
}

// ---------------------------------------------------------------------------------------------------------
// Audio

uint64_t Card::AudioPosition(int sampleRate) const {
    // Divides the whole count by the present rate, so a change of rate moves the position: 6000
    // fields are 120 s at 50 Hz but about 100.1 s at 59.94 Hz.
    return uint64_t(double(impl_->clock.Counter()) * sampleRate / FieldRate());
}

// Fills `frames` interleaved stereo pairs. The chip state is copied under the lock and the samples
// are made after it, so slow sound work does not block the bus. When muted, gain, frequency and
// feed keep their empty values and the result is silence.
void Card::RenderAudio(int16_t* out, size_t frames, int sampleRate, uint64_t firstSample) const {
    double freq = 0, gain = 0;
    double rate = 59.94;
    std::shared_ptr<media::Source> feed;
    {
        std::lock_guard lock(impl_->mu);
        const Impl& m = *impl_;
        rate = m.Rate();
        const bool processor = m.Has(Chip::AudioProcessor);
        const uint8_t sw = processor ? m.ap[0x08] : 0xCF;
        if (!(sw & 0x20)) {
            // Volume: 6 bits, 2 dB steps, 0 dB at 0x3C.
            const int vol = processor ? (m.ap[0x00] & 0x3F) : 0x3C;
            // 0x3C gives 0.25, a quarter of full scale; ten steps lower is -20 dB, or 0.025; the
            // top value 0x3F is +6 dB, about 0.5.
            gain = 0.25 * std::pow(10.0, (vol - 0x3C) * 2.0 / 20.0);
            if (sw & 0x01) {
                int st = m.TunedStation();
                // The test of st matters: -1 means no station here but is also the key of the
                // composite feed.
                if (auto f = m.feeds.find(st); st >= 0 && f != m.feeds.end()) feed = f->second;
                if (st >= 0) {
                    freq = 300.0 + 100.0 * st;
                    // Second language: the stereo decoder's SAP mode, or the card port's SAP line.
                    const bool sapMode =
                        m.Has(Chip::StereoDecoder) ? (m.sd[0x06] & 0x80) != 0 : (m.portOut & 0x01) != 0;
                    // Station 3 sounds at 600 Hz, or at 900 Hz in its second language.
                    if (sapMode && m.stations[st].sap) freq *= 1.5;
                }
            } else {
                Analysis a = m.Analyze();
                if (a.signal && a.input == 0) freq = 1000.0;
                if (a.signal && a.input == 1) freq = 800.0;
                // The tuner is left out because its sound comes only by the switch's bit 0,
                // handled above.
                if (a.signal && a.input != 2) feed = m.SelectedFeed(a);
            }
        }
    }
    if (feed) {
        // The source's own sound, at the audio processor's volume (0 dB at 0x3C) and mute.
        feed->ReadSound(out, frames, sampleRate, firstSample);
        // Undoes the 0.25 used for tones, so a source plays unchanged at 0 dB. Above that samples
        // can nearly double, hence the clamp before narrowing.
        const double g = gain * 4;
        for (size_t i = 0; i < 2 * frames; ++i)
            out[i] = int16_t(std::clamp(std::lround(out[i] * g), -32768l, 32767l));
        return;
    }
    const double twoPi = 6.283185307179586;
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t n = firstSample + i;
        // The phase comes from the absolute sample number, so consecutive blocks join without a
        // click.
        double v = freq > 0 ? std::sin(twoPi * freq * double(n) / sampleRate) : 0.0;
        // A 5 ms tick at each whole second of the field clock.
        const double t = double(n) / sampleRate;
        const double intoSecond = t - std::floor(t);
        // The sign flips every 8 samples, a 3 kHz square wave at 48000 samples per second, lasting
        // 240 samples.
        if (gain > 0 && intoSecond < 0.005) v += ((n / 8) % 2) ? 0.8 : -0.8;
        const double s = std::clamp(v * gain, -1.0, 1.0) * 32767.0;
        out[2 * i] = out[2 * i + 1] = static_cast<int16_t>(s);
    }
    (void)rate;
}

// ---------------------------------------------------------------------------------------------------------
// Mixer

Card::MixerState Card::Mixer() const {
    std::lock_guard lock(impl_->mu);
    return impl_->mixer;
}

void Card::SetMixer(MixerState state) {
    std::lock_guard lock(impl_->mu);
    auto fit = [](std::vector<bool>& v, size_t n) { v.resize(n, false); };
    // Cuts or pads the flag lists to the length of their name lists; SetSpeakerMute checks only
    // the length of speakerSources and relies on this. A source with no flag given counts as
    // having a mute.
    fit(state.recordSelected, state.recordItems.size());
    state.speakerHasMute.resize(state.speakerSources.size(), true);
    fit(state.speakerMuted, state.speakerSources.size());
    impl_->mixer = std::move(state);
}

void Card::SetMaster(uint32_t left, uint32_t right, bool mute) {
    std::lock_guard lock(impl_->mu);
    auto& m = impl_->mixer;
    // Levels are 16-bit, so anything larger is held at full volume instead of wrapping to a low
    // one.
    m.masterLeft = std::min<uint32_t>(left, 0xFFFF);
    m.masterRight = std::min<uint32_t>(right, 0xFFFF);
    m.masterMuted = mute;
}

// Returns false, changing nothing, for an unknown source or one that has no mute switch.
bool Card::SetSpeakerMute(size_t source, bool mute) {
    std::lock_guard lock(impl_->mu);
    auto& m = impl_->mixer;
    if (source >= m.speakerSources.size() || !m.speakerHasMute[source]) return false;
    m.speakerMuted[source] = mute;
    return true;
}

} // namespace vistrel::simcard

// C linkage gives a plain name that can be looked up at run time. The first call builds the card
// and registers its bus; later calls have no effect.
extern "C" void VistrelSimcardAttach() {
    vistrel::simcard::Card::Instance();
}
