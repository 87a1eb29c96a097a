#include "hardware/card_control.h"

#include "platform/messages/messages.h"
#include "simcard/card.h"

#include <memory>

namespace vistrel::hardware {

namespace {
std::unique_ptr<messages::AppMessageSink> controlWindow;
}

bool HandleCardControl(uint32_t msg, uintptr_t w, intptr_t l) {
    simcard::Card& card = simcard::Card::Instance();
    switch (msg) {
    case kCardPressKey:
        if (w > 31) return false;
        card.PressKey(int(w), l > 0 ? int(l) : 1);
        return true;
    case kCardHoldKey:
        if (w > 31) return false;
        card.HoldKey(int(w));
        return true;
    case kCardReleaseKey:
        card.ReleaseKey();
        return true;
    case kCardStation:
        return card.SetStationOn(size_t(w), l != 0);
    case kCardDropFields:
        if (w > 100000) return false;
        card.DropFields(int(w));
        return true;
    case kCardInput:
        if (w > 1 || (l & 0xFF) > 7) return false;
        card.SetInputSource(w == 0 ? simcard::Input::Composite : simcard::Input::SVideo,
                            {(l & 0x100) != 0, int(l & 0xFF)});
        return true;
    case kCardChip:
        if (w > uintptr_t(simcard::Chip::CardPort)) return false;
        card.SetChipPresent(simcard::Chip(w), l != 0);
        return true;
    default:
        return false;
    }
}

bool StartCardControl() {
    if (controlWindow) return true;
    controlWindow = std::make_unique<messages::AppMessageSink>([](messages::AppMessageEvent& e) {
        e.result = HandleCardControl(e.msg, e.wParam, e.lParam) ? 1 : 0;
    });
    return messages::RegisterWindow(kCardControlClass, "virtual card", controlWindow.get());
}

void StopCardControl() {
    if (!controlWindow) return;
    messages::UnregisterWindow(controlWindow.get());
    controlWindow.reset();
}

} // namespace vistrel::hardware
