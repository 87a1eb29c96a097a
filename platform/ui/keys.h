// Virtual-key codes and shift states for Qt key events.
//
// The key maps of the application (main window, video window, tuner panel, capture abort key) are
// written in the system's virtual-key codes and shift-state sets; Qt reports Qt::Key values and
// modifiers. This is the one translation between the two.
#pragma once

#include <cstdint>

class QKeyEvent;

namespace vistrel::ui {

// Virtual-key codes (the system's values).
enum VirtualKey : uint16_t {
    VK_NONE = 0x00,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12, // Alt
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21, // Page Up
    VK_NEXT = 0x22,  // Page Down
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SELECT = 0x29,
    VK_PRINT = 0x2A,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    VK_0 = 0x30,       // '0'..'9' are 0x30..0x39
    VK_A = 0x41,       // 'A'..'Z' are 0x41..0x5A
    VK_NUMPAD0 = 0x60, // numeric pad 0..9 are 0x60..0x69
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, // F1..F24 are 0x70..0x87
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,      // ;:
    VK_OEM_PLUS = 0xBB,   // =+
    VK_OEM_COMMA = 0xBC,  // ,<
    VK_OEM_MINUS = 0xBD,  // -_
    VK_OEM_PERIOD = 0xBE, // .>
    VK_OEM_2 = 0xBF,      // /?
    VK_OEM_3 = 0xC0,      // `~
    VK_OEM_4 = 0xDB,      // [{
    VK_OEM_5 = 0xDC,      // \|
    VK_OEM_6 = 0xDD,      // ]}
    VK_OEM_7 = 0xDE,      // '"
};

// Shift-state set of a key event.
enum ShiftFlag : uint8_t {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
};
using ShiftState = uint8_t;

// The virtual key of a Qt key; `keypad` tells that the key came from the numeric pad (digits, the
// operators and the decimal point have their own codes there). 0 when the key has no virtual key.
uint16_t VirtualKeyFromQt(int qtKey, bool keypad = false);

// The Qt key of a virtual key (keypad digits give the digit keys; use IsKeypadKey to tell them apart).
// 0 when there is none.
int QtKeyFromVirtualKey(uint16_t vk);

// True for the virtual keys that only the numeric pad produces.
bool IsKeypadKey(uint16_t vk);

// From a key event: the virtual key and the shift state.
uint16_t VirtualKeyOf(const QKeyEvent& event);
ShiftState ShiftStateOf(const QKeyEvent& event);

} // namespace vistrel::ui
