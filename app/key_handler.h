// The application's key map in action (both windows pass keys here while no capture runs) and the
// remote control's commands.
#pragma once

#include "platform/ui/keys.h"

// Runs the key map for the current mode.
void ApplicationKey(uint16_t vk, vistrel::ui::ShiftState shift);
// Remote-control command 1..38 (from the receiver or message 0x81F4).
void ExecuteRemoteCommand(int command);
// One poll of the card's infrared receiver (the video window's 30 ms timer).
void PollRemoteControl();
// Ends the program through the shutdown sequence.
void RequestExitApplication();
