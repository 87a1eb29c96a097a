/*
 * Turns channel numbers into tuner words on the I2C bus and keeps the per-channel arrays those
 * words come from. BuildTable makes a country's table, CopyTableToChannels puts its words into the
 * arrays, and TuneChannel sends the mapped slot's word, shifted by its fine tune. ScanChannels
 * tests the words already there and rewrites only the selection, while AutoFind replaces words,
 * frequencies and selection with what its sweep finds. Both searches and SetChannel silence the
 * sound while they tune, and Muted and Volume decide what comes back.
 */
#include "tuner/tuner_project.h"
#include "core/error_numbers.h"

#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "core/main_info.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_windows.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace vistrel::tuner;

TTunerProject TunerProject;

namespace {

constexpr uint8_t kTunerAddress = 0xC0;
constexpr uint8_t kTunerAltAddress = 0xC2;
constexpr uint8_t kCardPort = 0x42;

// Waited before each lock test of both searches, so a silent channel costs 9 × 100 = 900 ms in
// ScanChannels and a silent probe 4 × 100 = 400 ms in AutoFind.
constexpr int kScanProbeWaitMs = 100;
constexpr int kScanLockTests = 9;
constexpr int kAutoFindLockTests = 4;
constexpr int kAutoFindSteps = 850; // MHz swept, four probes each
constexpr int kAutoFindMinSpacing10kHz = 300;
constexpr int kChannelSettleMs = 200;

// clang-format off
constexpr AutoFindRow kAutoFindRows[] = {
    // code, setup list text,                        start, IF,   oscillator limits, standard,      model-5
    {1000, "PAL B/G B/H (West Europe,Australia...)", 4575, 3890, {17000, 45000}, 3 /* PAL-BGHI */, 9},
    {1001, "NTSC (USA,Taiwan,Canada,Korea..)",       4525, 4575, {16000, 45400}, 0 /* NTSC-M */,   0},
    {1002, "PAL I (Ireland,S.Afrila,HongKong...)",   4575, 3890, {17000, 45000}, 3 /* PAL-BGHI */, 1},
    {1003, "PAL D/K (China,Russia,East Europe...)",  4575, 3890, {17000, 45000}, 3 /* PAL-BGHI */, 9},
    {1004, "SECAM L (France)",                       4575, 3890, {17000, 45000}, 7 /* SECAM */,    11},
    {1005, "SECAM D/K",                              4575, 3890, {17000, 45000}, 7 /* SECAM */,    9},
};
// clang-format on

// A scan without a dialog still runs to its end.
class NoProgress final : public ScanProgress {
public:
    void SetMaximum(int) override {}
    void Step() override {}
    void SetStatus(const std::string&) override {}
    bool Aborted() override { return false; }
    void ProcessMessages() override {}
    void Finish() override {}
};

// Falls back to a silent object when no dialog comes back, so the searches need no null tests. It
// is static because the reference is used long after this call; a dialog must likewise outlive
// Finish, since SetStatus follows it.
ScanProgress& ShowProgress(int maximum) {
    static NoProgress none;
    ScanProgress* p = Windows().ShowAutoScanDialog();
    ScanProgress& progress = p ? *p : none;
    progress.SetMaximum(maximum);
    return progress;
}

std::string Label(int n) {
    return InformMessage ? InformMessage->LabelText(n).toStdString() : std::string();
}

// f × 0.01 as the user reads a frequency in MHz: "55.25", "55.5", "56".
std::string Megahertz(int f10kHz) {
    char text[32];
    const int whole = f10kHz / 100, frac = f10kHz % 100;
    if (frac == 0)
        std::snprintf(text, sizeof text, "%d", whole);
    else if (frac % 10 == 0)
        std::snprintf(text, sizeof text, "%d.%d", whole, frac / 10);
    else
        std::snprintf(text, sizeof text, "%d.%02d", whole, frac);
    return text;
}

std::string LocalDateTimeText() {
    std::tm t = vistrel::clock::LocalTime();
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    return text;
}

bool ValidChannel(int n) {
    return n >= 1 && n <= vistrel::tuner::kChannelCount;
}

} // namespace

namespace vistrel::tuner {

const AutoFindRow& AutoFindParameters(int32_t code) {
    for (const AutoFindRow& row : kAutoFindRows)
        if (row.code == code) return row;
    return kAutoFindRows[1];
}

int DecoderStandardFor(uint8_t standardCode) {
    switch (standardCode) {
    case kNtscM:
        return 0; // "NTSC-M"
    case kPalBG:
    case kPalI:
    case kPalDK:
        return 3; // "PAL-BGHI"
    case kPalM:
        return 4; // "PAL-M"
    case kSecamL:
    case kSecamBG:
    case kSecamDK:
        return 7; // "SECAM"
    default:
        return -1;
    }
}

} // namespace vistrel::tuner

// The table goes in after the channel defaults, so its words and frequencies stand whatever the
// defaults wrote. Registering as owner comes last, because from then on the settings object may
// call Reset or ApplyCountry, which work on the arrays.
TTunerProject::TTunerProject() : Volume(TunerVolume) {
    CurrentChannel = MainInfo ? MainInfo->CHANNELINDEX : 1;
    RecallChannel = CurrentChannel;
    BuildTable(Country, false);
    vistrel::appcore::SetChannelDefaults(Channels);
    CopyTableToChannels();

    // The settings object reads and writes the channel configuration file into our arrays and calls
    // back for the table defaults.
    vistrel::appcore::SetChannelOwner(this);
}

TTunerProject::~TTunerProject() {
    if (vistrel::appcore::ChannelOwner() == this) vistrel::appcore::SetChannelOwner(nullptr);
}

// Without MainInfo the table gets the standard IF and no model offset. A negative country becomes
// a huge unsigned index, which CountryOf answers with the unlisted row.
void TTunerProject::BuildTable(int32_t country, bool cable) {
    const bool modelFive = MainInfo && MainInfo->ModelCode == 5;
    const bool standardIF = !(MainInfo && MainInfo->USELOCALIF);
    Table = std::make_unique<TTunerTable>(static_cast<unsigned>(country), cable, modelFive, standardIF);
}

void TTunerProject::CopyTableToChannels() {
    for (int n = 1; n <= kChannelCount; ++n) {
        ChannelWord[n] = Table->Words[n];
        ChannelFrequency[n] = Table->Frequencies[n];
    }
}

void TTunerProject::Reset() {
    if (MainInfo) {
        MainInfo->VIDEOSTANDARD = 0;
        MainInfo->NATIONCODE = kDefaultCountry;
        MainInfo->CABLEMODE = 0;
        MainInfo->CHANNELINDEX = 1;
    }
    CurrentChannel = RecallChannel = 1;
    TunerMode = 1;
    Country = kDefaultCountry;
    BuildTable(kDefaultCountry, false);
    vistrel::appcore::SetChannelDefaults(Channels);
    CopyTableToChannels();
}

// Modes 0 and 2 both build the air table; only 1 takes the cable one. The words must be copied
// before SetChannel, which tunes from the arrays. Without a main window the work ends after the
// data change, with nothing switched or tuned.
void TTunerProject::SetCountry(int32_t country, uint8_t mode) {
    Country = country;
    TunerMode = mode;
    BuildTable(country, mode == 1);
    CopyTableToChannels();
    if (!Windows().MainWindowExists()) return;
    const int standard = DecoderStandardFor(Table->StandardCode);
    if (standard >= 0) Windows().SelectStandard(standard);
    SetChannel(CurrentChannel);
}

// --- the bus ---------------------------------------------------------------------------------------

bool TTunerProject::IsTunerPresent() {
    if (!I2CPort) return false;
    return I2CPort->DetectI2CDevice(kTunerAltAddress) == 1 || I2CPort->DetectI2CDevice(kTunerAddress) == 1;
}

void TTunerProject::SelectInputPort(int connector) {
    if (I2CPort) I2CPort->WriteI2C(kCardPort, connector == 2 ? 0xFE : 0xFC);
}

int TTunerProject::Slot(int n) const {
    if (!ValidChannel(n)) return 0;
    const int c = ChannelMap[n];
    return ValidChannel(c) ? c : n;
}

// Unsigned arithmetic lets a negative fine tune wrap instead of overflowing: −1 times 65536 is
// 0xFFFF0000, and adding that lowers the upper half-word by one and leaves the lower half alone.
void TTunerProject::TuneChannel(int n) {
    if (!ValidChannel(n)) return;
    const int c = Slot(n);
    // The fine tune counts divider steps, so it moves the upper half-word.
    WriteTunerWord(int32_t(uint32_t(ChannelWord[c]) + uint32_t(ChannelFineTune[c]) * 65536u));
}

// Sends the high byte first, in two transfers of two bytes: 0x12345678 goes out as 12 34, then 56
// 78.
void TTunerProject::WriteTunerWord(int32_t word) {
    if (!I2CPort) return;
    const uint32_t w = uint32_t(word);
    I2CPort->WriteI2CByte(kTunerAddress, uint8_t(w >> 24), uint8_t(w >> 16));
    I2CPort->WriteI2CByte(kTunerAddress, uint8_t(w >> 8), uint8_t(w));
}

// Only the low three bits count, and 1 to 3 mean lock. A read of all ones masks to 7 and so counts
// as unlocked, as does a missing port.
bool TTunerProject::TunerLocked() {
    if (!I2CPort) return false;
    const int status = I2CPort->ReadI2C(kTunerAddress) & 7;
    return status >= 1 && status <= 3;
}

// The old channel is saved for recall before it is overwritten. The wait blocks the caller and
// must stay between tuning and SetAudioOn(true), or the sound returns before the tuner has
// settled.
void TTunerProject::SetChannel(int n) {
    SetAudioOn(false);
    RecallChannel = CurrentChannel;
    CurrentChannel = n;
    TuneChannel(n);
    vistrel::clock::Sleep(kChannelSettleMs);
    SetAudioOn(true);
}

// --- audio -----------------------------------------------------------------------------------------

void TTunerProject::SetVolume(int32_t v) {
    Volume = v;
    if (!Muted && Audio().HasProcessor()) Audio().SetVolume(v);
}

// Leaves Muted and Volume untouched, so SetChannel and the searches can silence the sound for a
// while and restore it without undoing the user's mute.
void TTunerProject::SetAudioOn(bool on) {
    if (!Audio().HasProcessor()) return;
    if (on) {
        if (!Muted) Audio().SetVolume(Volume);
    } else {
        Audio().Mute();
    }
}

void TTunerProject::SetMute(bool m) {
    // Must be stored first: SetAudioOn(true) restores the volume only when Muted is already clear.
    Muted = m;
    SetAudioOn(!m);
}

// A stereo decoder is switched directly when there is one; otherwise the card port does it. There
// 0xFE is also the byte SelectInputPort writes for the tuner, so stereo is the port's state right
// after that input is chosen.
void TTunerProject::SetStereoMode(bool s) {
    if (MainInfo && MainInfo->VIDEOCONNECTOR == 2) {
        if (Audio().HasStereoDecoder()) {
            if (s)
                Audio().SetStereo();
            else
                Audio().SetSAP(true);
        } else if (I2CPort) {
            I2CPort->WriteI2C(kCardPort, s ? 0xFE : 0xFF);
        }
    } else {
        Windows().Beep();
    }
    StereoMode = s;
}

std::string TTunerProject::TunerDisplayText() const {
    return TunerMode == 2 ? std::string("Auto") : Table->TunerText;
}

// --- selection queries -----------------------------------------------------------------------------

int TTunerProject::CountSelected() const {
    int count = 0;
    for (int n = 1; n <= kChannelCount; ++n)
        if (ChannelSelected[n]) ++count;
    return count;
}

// Counts k down at selected channels only: with 3, 7 and 9 selected and k = 2, channel 3 leaves 1
// and channel 7 leaves 0, so 7 is returned. A k of 0 or less finds nothing.
int TTunerProject::NthSelected(int k) const {
    for (int n = 1; n <= kChannelCount; ++n)
        if (ChannelSelected[n] && --k == 0) return n;
    return 0;
}

// With no selection this gives 130 and LastSelected gives 1, so first lies above last and an
// upward loop between them does not run.
int TTunerProject::FirstSelected() const {
    for (int n = 1; n <= kChannelCount; ++n)
        if (ChannelSelected[n]) return n;
    return kChannelCount;
}

int TTunerProject::LastSelected() const {
    for (int n = kChannelCount; n >= 1; --n)
        if (ChannelSelected[n]) return n;
    return 1;
}

// --- searches --------------------------------------------------------------------------------------

void TTunerProject::ScanChannels() {
    // The first lock selects a channel and ends its tests. The selection is cleared beforehand, so
    // an aborted scan keeps just the channels found up to then. Any new way out must still restore
    // the sound and enable the windows, as the end of the method does. With no station at all the
    // waits add up to 117 seconds.
    SetAudioOn(false);
    Windows().DisableAllWindows();
    ScanProgress& progress = ShowProgress(kChannelCount);
    for (int n = 1; n <= kChannelCount; ++n) ChannelSelected[n] = 0;

    int count = 0, first = 0;
    for (int n = 1; n <= kChannelCount; ++n) {
        TuneChannel(n);
        vistrel::clock::Sleep(kScanProbeWaitMs);
        for (int test = 0; test < kScanLockTests; ++test) {
            if (test > 0) vistrel::clock::Sleep(kScanProbeWaitMs);
            if (TunerLocked()) {
                ChannelSelected[n] = 1;
                ++count;
                if (first == 0) first = n;
                break;
            }
        }
        progress.Step();
        progress.SetStatus(Label(25) + " " + std::to_string(n) + " " + Label(61) + std::to_string(count));
        progress.ProcessMessages();
        if (progress.Aborted()) break;
    }

    if (first != 0) {
        TuneToChannel(first, false);
        Windows().SetChannelUpDown(first);
    } else {
        ShowError(vistrel::errors::kNoChannelFound);
    }

    progress.Finish();
    progress.SetStatus(Label(62) + std::to_string(count));
    SetAudioOn(true);
    Windows().EnableAllWindows();
}

// Packs the stations found into channels 1, 2 and so on, in rising frequency. With nothing locked
// it makes 3400 probes of 400 ms, nearly 23 minutes. The country's words are wiped before the
// sweep, even if it then finds nothing, and TunerMode stays 2.
void TTunerProject::AutoFind(int32_t code) {
    const AutoFindRow& p = AutoFindParameters(code);
    std::vector<std::string> lines;
    const std::string rule(43, '=');
    lines.push_back("Auto Find - Scan code:" + std::to_string(code) + "  Scan Date: " + LocalDateTimeText());
    lines.push_back(rule);

    SetAudioOn(false);
    ScanProgress& progress = ShowProgress(kAutoFindSteps);
    TunerMode = 2;
    Windows().SelectStandard(p.standard);
    const int offset = (MainInfo && MainInfo->ModelCode == 5) ? p.modelFiveOffset : 0;

    Windows().DisableAllWindows();
    for (int n = 1; n <= kChannelCount; ++n) {
        ChannelSelected[n] = 0;
        ChannelWord[n] = 0;
        ChannelFrequency[n] = 0;
    }

    int count = 0;
    int lastCarrier = 0; // the carrier recorded last; a new station must lie 3 MHz above it
    bool stop = false;
    for (int k = 1; k <= kAutoFindSteps; ++k) {
        for (int l = 0; l <= 3; ++l) {
            // For code 1001 with k = 2 and l = 1 this is 4575 + 4525 + 100 + 25 = 9225: oscillator
            // at 92.25 MHz, carrier f at 46.50 MHz.
            const int oscillator = p.if10kHz + p.start10kHz + 100 * (k - 1) + 25 * l;
            const int32_t word = TunerWord(oscillator, BandByte(oscillator, p.oscillatorLimits)) + offset;
            const int f = oscillator - p.if10kHz;
            WriteTunerWord(word);
            vistrel::clock::Sleep(kScanProbeWaitMs);
            for (int test = 0; test < kAutoFindLockTests; ++test) {
                if (test > 0) vistrel::clock::Sleep(kScanProbeWaitMs);
                if (!TunerLocked()) continue;
                // One station can lock on several neighbouring probes. After a record at 5525 the
                // probes up to 5800 are passed over, and 5825 is the next that can be recorded.
                // lastCarrier moves only on a record.
                if (uint32_t(f - lastCarrier) >= uint32_t(kAutoFindMinSpacing10kHz)) {
                    ++count;
                    ChannelSelected[count] = 1;
                    ChannelWord[count] = word;
                    ChannelFrequency[count] = f;
                    lastCarrier = f;
                }
                break;
            }
            progress.SetStatus(Label(26) + ": " + Megahertz(f) + Label(60) + std::to_string(count));
            // At 130 stations the channels are used up, so the sweep ends as it does on an abort;
            // stop carries that out of the outer loop too.
            if (progress.Aborted() || count >= kChannelCount) {
                stop = true;
                break;
            }
        }
        if (stop) break;
        progress.Step();
        progress.ProcessMessages();
    }

    progress.Finish();
    if (count > 0) {
        TuneToChannel(1, false);
        Windows().SetChannelUpDown(1);
        for (int m = 1; m <= count; ++m) {
            char word[16];
            std::snprintf(word, sizeof word, "%02X", unsigned(ChannelWord[m]));
            lines.push_back("CH " + std::to_string(m) + " Freq=" + std::to_string(ChannelFrequency[m]) +
                            "  I2C value=" + word);
        }
    } else {
        ShowError(vistrel::errors::kNoChannelFound);
    }

    progress.SetStatus(Label(62) + std::to_string(count));
    lines.push_back(rule);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    // The list is a record for the user; a failure to write it leaves the found channels in place.
    vistrel::prefix::AtomicWriteFile(vistrel::prefix::MapPath(kFreqMapFile), text);
    SetAudioOn(true);
    Windows().EnableAllWindows();
}
