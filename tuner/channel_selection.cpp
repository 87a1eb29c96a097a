/*
 * Routes every kind of channel request through one tuning path. The step functions and the typed
 * entry each work out a target number and pass it to TuneToChannel, which refuses a bad one, sets
 * the tuner object and then brings CHANNELINDEX, the channel number and the label into line with
 * it. Typed entry lives in two globals between calls: digits collect only while ChannelTyping is
 * true, and FinishTypedChannel resets both.
 */
#include "tuner/channel_selection.h"

#include "core/main_info.h"
#include "tuner/tuner_project.h"
#include "tuner/tuner_windows.h"

#include <cstring>

using vistrel::tuner::kChannelCount;
using vistrel::tuner::Windows;

bool ChannelTyping = false;
std::string TypedChannel;

namespace vistrel::tuner {

// In stereo mode only bit 1 counts, so status 3 gives "Stereo"; otherwise the same 3 gives "SAP
// and Stereo", and 2, stereo without SAP, falls to the default.
std::string AudioReceptionText(bool haveStereoDecoder, int status, bool stereoMode) {
    if (!haveStereoDecoder) return stereoMode ? "" : "SAP";
    if (stereoMode) return (status & 2) ? "Stereo" : "Mono";
    switch (status & 3) {
    case 1:
        return "SAP";
    case 3:
        return "SAP and Stereo";
    default:
        return "No SAP";
    }
}

} // namespace vistrel::tuner

namespace {

int CurrentIndex() {
    return MainInfo ? MainInfo->CHANNELINDEX : TunerProject.CurrentChannel;
}

bool TunerInput() {
    return MainInfo && MainInfo->VIDEOCONNECTOR == 2;
}

} // namespace

bool TuneToChannel(int n, bool onlySelected) {
    if (n < 1 || n > kChannelCount) return false;
    // The range check has to come first, because n indexes ChannelSelected here.
    if (onlySelected && !TunerProject.ChannelSelected[n]) return false;

    Windows().HideChannelLabel();
    TunerProject.SetChannel(n);
    // Read back from the project rather than taken from n, so everything shown below follows the
    // channel the tuner object holds after SetChannel.
    const int index = TunerProject.CurrentChannel;
    if (MainInfo) MainInfo->CHANNELINDEX = index;
    Windows().ShowChannelNumber(index);

    const char* nameField = TunerProject.ChannelName[TunerProject.Slot(index)];
    // The length is capped at the field size, so a name that fills the field without a terminating
    // zero is not read past its end.
    const std::string name(nameField, strnlen(nameField, kChannelTextSize));
    Windows().RefreshVideoWindow();

    auto& chips = vistrel::tuner::Audio();
    const bool decoder = chips.HasStereoDecoder();
    const std::string audio = vistrel::tuner::AudioReceptionText(decoder, decoder ? chips.ReadStatus() : 0,
                                                                 TunerProject.StereoMode != 0);
    Windows().ShowChannelLabel(name + " " + std::to_string(index) + " " + audio, true);
    return true;
}

void NextChannel(bool skip) {
    if (!TunerInput()) return;
    Windows().SetChannelSkip(skip);
    const int current = CurrentIndex();
    int n;
    if (!skip) {
        n = current >= kChannelCount ? 1 : current + 1;
    } else if (current < TunerProject.LastSelected()) {
        // Starting at current marks "nothing found". With 5, 9 and 20 selected, 9 goes to 20,
        // while 20 is not below LastSelected and wraps to 5 in the last branch.
        n = current;
        for (int m = current + 1; m <= kChannelCount; ++m)
            if (m >= 1 && TunerProject.ChannelSelected[m]) {
                n = m;
                break;
            }
        if (n == current) return;
    } else {
        n = TunerProject.FirstSelected();
        if (n == current) return;
    }
    TuneToChannel(n, skip);
}

void PreviousChannel(bool skip) {
    if (!TunerInput()) return;
    Windows().SetChannelSkip(skip);
    const int current = CurrentIndex();
    int n;
    if (!skip) {
        n = current <= 1 ? kChannelCount : current - 1;
    } else if (TunerProject.FirstSelected() < current) {
        // The mirror of NextChannel's search; the upper bound on m keeps the index inside the
        // table if current lies beyond it.
        n = current;
        for (int m = current - 1; m >= 1; --m)
            if (m <= kChannelCount && TunerProject.ChannelSelected[m]) {
                n = m;
                break;
            }
        if (n == current) return;
    } else {
        n = TunerProject.LastSelected();
        if (n == current) return;
    }
    TuneToChannel(n, skip);
}

void AddTypedDigit(char digit) {
    if (!ChannelTyping || digit < '0' || digit > '9') return;
    TypedChannel += digit;
    Windows().ShowChannelLabel(TypedChannel, false);
}

void FinishTypedChannel() {
    ChannelTyping = false;
    Windows().StopTypingTimer();
    // Only digits are ever typed; four of them are past any channel whatever their value.
    const int value = (TypedChannel.empty() || TypedChannel.size() >= 4) ? -1 : std::stoi(TypedChannel);
    // Nothing typed became -1 and fails here, as do "0" and "131"; "007" tunes channel 7.
    if (value >= 1 && value <= kChannelCount) {
        TuneToChannel(value, false);
        Windows().SetChannelUpDown(value);
    } else {
        Windows().HideChannelLabel();
    }
    TypedChannel.clear();
}

void StartChannelScan(int code) {
    if (code >= 1000)
        TunerProject.AutoFind(code);
    else
        TunerProject.ScanChannels();
}
