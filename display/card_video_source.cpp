/*
 * Adapts the card to the video port's source interface, passing clock and subscription calls
 * through and drawing fields from the card's current video state.
 */
#include "display/card_video_source.h"

#include "simcard/capture_device.h"
#include "simcard/card.h"
#include "simcard/render.h"

#include <cmath>

namespace vistrel::display {

int CardVideoSource::FieldRateMilli() const {
    // Thousandths of a field per second, rounded: 59.94 gives 59940.
    return int(std::lround(card_.FieldRate() * 1000.0));
}

uint64_t CardVideoSource::FieldCounter() const {
    return card_.Clock().Counter();
}

void CardVideoSource::RenderField(uint64_t number, uint8_t* dst, int pitch, int width, int lines) {
    const simcard::VideoState state = card_.CurrentVideo();
    // The lowest bit of the number picks the field, so successive numbers alternate between the
    // two.
    simcard::PictureLayout layout = simcard::OneField(state, int(number & 1));
    layout.width = width;
    layout.height = lines;
    simcard::RenderPicture(state, uint32_t(number), layout, dst, size_t(pitch));
}

int CardVideoSource::Subscribe(std::function<void()> onField) {
    // The listener drops the clock's counter; the returned id is what Unsubscribe needs.
    return card_.Clock().AddListener([fn = std::move(onField)](uint32_t) { fn(); });
}

void CardVideoSource::Unsubscribe(int id) {
    card_.Clock().RemoveListener(id);
}

void AttachCardToVideoPort() {
    ddraw::DisplayDevice::Instance().SetVideoSource(
        std::make_shared<CardVideoSource>(simcard::Card::Instance()));
}

} // namespace vistrel::display
