// The application's window messages: the numbers the program, the index builder (MakeIndex.exe), the
// schedule agent (recsched.exe) and vistrelctl share.
#pragma once

#include <cstdint>

namespace vistrel::appmsg {

inline constexpr uint32_t kVideoWindowReady = 0x0464;     // start-up to the video window
inline constexpr uint32_t kTimeShiftAllowed = 0x8010;     // index builder: wParam 0 blocks, else allows
inline constexpr uint32_t kInitializeMainWindow = 0x8012; // video window to the main window, once
inline constexpr uint32_t kAddCapturedFile = 0x8017;      // a capture ended: list it in the library
inline constexpr uint32_t kReconnect = 0x801B;            // allow the overlay again, reconnect the driver
inline constexpr uint32_t kStartTimerRecording = 0x801C;  // schedule agent or the video window itself
inline constexpr uint32_t kCaptureEnded = 0x801D;         // capture engine: finish the capture
inline constexpr uint32_t kStopTimeShifting = 0x801F;     // the slider timer near the live end
inline constexpr uint32_t kAgentCommand = 0x8191;         // outside agents: input, standard, channel ...
inline constexpr uint32_t kRemoteCommand = 0x81F4;        // remote-control command 1..38 in wParam

// The class of the video window, which receives every message above but the main window's.
inline constexpr const char* kVideoWindowClass = "VISTREL";

} // namespace vistrel::appmsg
