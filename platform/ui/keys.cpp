/*
 * Translates key codes in both directions, by arithmetic over the contiguous ranges (digits,
 * letters, function keys) and by two lookup tables for the rest. The event helpers take a
 * QKeyEvent apart and use the same translation for its key and keypad modifier. The two directions
 * are not exact inverses: several Qt keys share one virtual key, so Key_Plus goes to VK_OEM_PLUS
 * and comes back as Key_Equal. No state is kept, but the order of the tests matters, as the first
 * match wins.
 */
#include "platform/ui/keys.h"

#include <QKeyEvent>
#include <Qt>

namespace vistrel::ui {

namespace {

struct KeyRow {
    uint16_t vk;
    int qt;
};

// Keys with one code each; digits, letters and function keys are ranges handled in code.
static constexpr KeyRow kKeyTable[] = {
    {VK_BACK, Qt::Key_Backspace},
    {VK_TAB, Qt::Key_Tab},
    {VK_CLEAR, Qt::Key_Clear},
    {VK_RETURN, Qt::Key_Return},
    {VK_SHIFT, Qt::Key_Shift},
    {VK_CONTROL, Qt::Key_Control},
    {VK_MENU, Qt::Key_Alt},
    {VK_PAUSE, Qt::Key_Pause},
    {VK_CAPITAL, Qt::Key_CapsLock},
    {VK_ESCAPE, Qt::Key_Escape},
    {VK_SPACE, Qt::Key_Space},
    {VK_PRIOR, Qt::Key_PageUp},
    {VK_NEXT, Qt::Key_PageDown},
    {VK_END, Qt::Key_End},
    {VK_HOME, Qt::Key_Home},
    {VK_LEFT, Qt::Key_Left},
    {VK_UP, Qt::Key_Up},
    {VK_RIGHT, Qt::Key_Right},
    {VK_DOWN, Qt::Key_Down},
    {VK_SELECT, Qt::Key_Select},
    {VK_PRINT, Qt::Key_Printer},
    {VK_SNAPSHOT, Qt::Key_Print},
    {VK_INSERT, Qt::Key_Insert},
    {VK_DELETE, Qt::Key_Delete},
    {VK_HELP, Qt::Key_Help},
    {VK_NUMLOCK, Qt::Key_NumLock},
    {VK_SCROLL, Qt::Key_ScrollLock},
    {VK_OEM_1, Qt::Key_Semicolon},
    {VK_OEM_PLUS, Qt::Key_Equal},
    {VK_OEM_COMMA, Qt::Key_Comma},
    {VK_OEM_MINUS, Qt::Key_Minus},
    {VK_OEM_PERIOD, Qt::Key_Period},
    {VK_OEM_2, Qt::Key_Slash},
    {VK_OEM_3, Qt::Key_QuoteLeft},
    {VK_OEM_4, Qt::Key_BracketLeft},
    {VK_OEM_5, Qt::Key_Backslash},
    {VK_OEM_6, Qt::Key_BracketRight},
    {VK_OEM_7, Qt::Key_Apostrophe},
};

// Keys of the numeric pad besides the digits.
static constexpr KeyRow kKeypadTable[] = {
    {VK_MULTIPLY, Qt::Key_Asterisk}, {VK_ADD, Qt::Key_Plus},     {VK_SUBTRACT, Qt::Key_Minus},
    {VK_DECIMAL, Qt::Key_Period},    {VK_DIVIDE, Qt::Key_Slash}, {VK_RETURN, Qt::Key_Enter},
};

} // namespace

// Keypad matches come before the main ones because one Qt key can have two codes: Key_Minus gives
// VK_SUBTRACT with keypad set and VK_OEM_MINUS without. A keypad key that is neither a digit nor
// in the keypad table, such as Key_Left, falls through to the ordinary rows.
uint16_t VirtualKeyFromQt(int qtKey, bool keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<uint16_t>((keypad ? VK_NUMPAD0 : VK_0) + (qtKey - Qt::Key_0));
    if (keypad)
        for (const auto& row : kKeypadTable)
            if (row.qt == qtKey) return row.vk;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>(VK_A + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
    // Qt reports a shifted key by its symbol ('+', '_'); the system reports the key that carries it.
    if (qtKey == Qt::Key_Enter) return VK_RETURN;
    if (qtKey == Qt::Key_Backtab) return VK_TAB;
    if (qtKey == Qt::Key_Plus) return VK_OEM_PLUS;
    if (qtKey == Qt::Key_Underscore) return VK_OEM_MINUS;
    for (const auto& row : kKeyTable)
        if (row.qt == qtKey) return row.vk;
    return VK_NONE;
}

int QtKeyFromVirtualKey(uint16_t vk) {
    if (vk >= VK_0 && vk <= VK_0 + 9) return Qt::Key_0 + (vk - VK_0);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return Qt::Key_0 + (vk - VK_NUMPAD0);
    if (vk >= VK_A && vk <= VK_A + 25) return Qt::Key_A + (vk - VK_A);
    if (vk >= VK_F1 && vk <= VK_F1 + 23) return Qt::Key_F1 + (vk - VK_F1);
    // VK_RETURN stands in both tables; passing over it here makes it come back as Key_Return and
    // not as the keypad's Key_Enter.
    for (const auto& row : kKeypadTable)
        if (row.vk == vk && vk != VK_RETURN) return row.qt;
    for (const auto& row : kKeyTable)
        if (row.vk == vk) return row.qt;
    return 0;
}

// The range 0x60 to 0x6F takes in VK_SEPARATOR, which has no table row, and leaves out the
// keypad's Enter, since that shares VK_RETURN with the main key.
bool IsKeypadKey(uint16_t vk) {
    return (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE);
}

uint16_t VirtualKeyOf(const QKeyEvent& event) {
    return VirtualKeyFromQt(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}

// Meta and the keypad modifier have no bit in the set and are dropped.
ShiftState ShiftStateOf(const QKeyEvent& event) {
    ShiftState s = 0;
    const auto m = event.modifiers();
    if (m.testFlag(Qt::ShiftModifier)) s |= ssShift;
    if (m.testFlag(Qt::AltModifier)) s |= ssAlt;
    if (m.testFlag(Qt::ControlModifier)) s |= ssCtrl;
    return s;
}

} // namespace vistrel::ui
