// Channel changes on behalf of the main window, the key map, typed digits, the remote control, the
// tuner panel and the channel index: they drive the tuner object and keep CHANNELINDEX, the main
// window's channel number and the channel label in step.
#pragma once

#include <string>

// Digits typed so far and whether typing is in progress (the video window's typing timer ends it).
extern bool ChannelTyping;
extern std::string TypedChannel;

// Tunes channel n (1..130) and shows its label; with onlySelected an unselected channel is refused.
bool TuneToChannel(int n, bool onlySelected);
// Channel up / down with the tuner input; with skip only through the selected channels.
void NextChannel(bool skip);
void PreviousChannel(bool skip);
// One typed digit ('0'..'9') while ChannelTyping.
void AddTypedDigit(char digit);
// The typing timer ran out: tune the typed channel when it is one.
void FinishTypedChannel();
// Codes of 1000 and above run the auto find of that code, others the scan of the country table.
void StartChannelScan(int code);

namespace vistrel::tuner {

// The label's audio text. status: the stereo decoder's reception state (bit 1 stereo, bit 0 SAP),
// ignored without a decoder.
std::string AudioReceptionText(bool haveStereoDecoder, int status, bool stereoMode);

} // namespace vistrel::tuner
