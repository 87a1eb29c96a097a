// Steering the virtual card of a running vistrel from outside (`vistrelctl card ...`): a window of class
// "VistrelSimcard" that takes these application messages and applies them to the process's card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::hardware {

inline constexpr const char* kCardControlClass = "VistrelSimcard";

enum CardControlMessage : uint32_t {
    kCardPressKey = 0x8300, // wParam key 0..31, lParam number of port reads that see it (0: one)
    kCardHoldKey = 0x8301,  // wParam key 0..31, until kCardReleaseKey
    kCardReleaseKey = 0x8302,
    kCardStation = 0x8303,    // wParam station index, lParam 1 on, 0 off
    kCardDropFields = 0x8304, // wParam number of fields to skip
    kCardInput = 0x8305, // wParam 0 composite, 1 S-Video; lParam bit 8 signal on, bits 0..7 standard 0..7
    kCardChip = 0x8306,  // wParam chip (simcard::Chip order), lParam 1 present, 0 taken off
    // A source for a station or input: a name does not fit a message, so the sender leaves the request
    // in the file SourceRequestFile(wParam) of the prefix: a first line with the station index,
    // "composite" or "svideo", a second with the source name ("" for the drawn picture). The file is
    // taken away when read.
    kCardSource = 0x8307,
};

// The request file of kCardSource for a request number (the sender's process id).
std::string SourceRequestFile(uintptr_t number);

// Applies one message to the process's card; false for a message or argument it does not know.
bool HandleCardControl(uint32_t msg, uintptr_t wParam, intptr_t lParam);

// What the card's sources said since the last call (a source that cannot be opened, or ended), for the
// status line. Empty when the process has no virtual card.
std::vector<std::string> TakeSourceNotices();

// Registers the control window (on the UI thread, which must run an event loop); StopCardControl removes it.
bool StartCardControl();
void StopCardControl();

} // namespace vistrel::hardware
