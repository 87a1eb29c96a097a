/*
 * Carries application messages to the process's single virtual card. The control window's sink
 * hands each event to HandleCardControl, which checks arguments that have a range, calls the card
 * and returns whether the request was taken; the sink passes that back as 1 or 0. Source names
 * travel in a request file instead, read and removed by ApplySourceRequest.
 */
#include "hardware/card_control.h"

#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "simcard/card.h"

#include <filesystem>
#include <memory>
#include <sstream>

namespace vistrel::hardware {

namespace {
std::unique_ptr<messages::AppMessageSink> controlWindow;
}

std::string SourceRequestFile(uintptr_t number) {
    return (prefix::Root() / "simcard" / ("source-request." + std::to_string(number))).string();
}

namespace {

bool ApplySourceRequest(uintptr_t number) {
    const std::string file = SourceRequestFile(number);
    std::string text;
    const bool read = prefix::ReadWholeFile(file, text);
    std::error_code ec;
    // Removed before parsing, so a malformed request is used up too. A missing second line leaves
    // the name empty.
    std::filesystem::remove(file, ec);
    if (!read) return false;
    std::istringstream in(text);
    std::string target, name;
    std::getline(in, target);
    std::getline(in, name);
    simcard::Card& card = simcard::Card::Instance();
    if (target == "composite" || target == "svideo") {
        card.SetInputFeed(target == "svideo" ? simcard::Input::SVideo : simcard::Input::Composite, name);
        return true;
    }
    // Digits only, and at most six of them, keep std::stoul from throwing: "12" passes, "-1" and
    // "1234567" are refused.
    if (target.empty() || target.find_first_not_of("0123456789") != std::string::npos || target.size() > 6)
        return false;
    return card.SetStationFeed(size_t(std::stoul(target)), name);
}

} // namespace

bool HandleCardControl(uint32_t msg, uintptr_t w, intptr_t l) {
    simcard::Card& card = simcard::Card::Instance();
    switch (msg) {
    case kCardPressKey:
        if (w > 31) return false;
        // Zero or a negative count becomes one read.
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
        // With w 1 and l 0x103 this selects S-Video, signal on, standard 3; l 0x108 is refused.
        if (w > 1 || (l & 0xFF) > 7) return false;
        card.SetInputSource(w == 0 ? simcard::Input::Composite : simcard::Input::SVideo,
                            {(l & 0x100) != 0, int(l & 0xFF)});
        return true;
    case kCardSource:
        return ApplySourceRequest(w);
    case kCardChip:
        if (w > uintptr_t(simcard::Chip::CardPort)) return false;
        card.SetChipPresent(simcard::Chip(w), l != 0);
        return true;
    default:
        return false;
    }
}

std::vector<std::string> TakeSourceNotices() {
    return simcard::Card::Instance().TakeFeedNotices();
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
    // Registration was given a raw pointer to the sink, so it is withdrawn while the sink still
    // exists.
    messages::UnregisterWindow(controlWindow.get());
    controlWindow.reset();
}

} // namespace vistrel::hardware
