// The virtual card behind the display layer's video port: the fields the decoder outputs, at the
// card's field clock.
#pragma once

#include "platform/ddraw/ddraw.h"

namespace vistrel::simcard {
class Card;
}

namespace vistrel::display {

class CardVideoSource final : public ddraw::VideoPortSource {
public:
    explicit CardVideoSource(simcard::Card& card) : card_(card) {}
    int FieldRateMilli() const override;
    uint64_t FieldCounter() const override;
    void RenderField(uint64_t number, uint8_t* dst, int pitch, int width, int lines) override;
    int Subscribe(std::function<void()> onField) override;
    void Unsubscribe(int id) override;

private:
    simcard::Card& card_;
};

// Puts the process card behind the video port (start-up does this before the overlay opens).
void AttachCardToVideoPort();

} // namespace vistrel::display
