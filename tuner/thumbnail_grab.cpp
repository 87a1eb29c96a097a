// Channel thumbnails. The capture engine grabs them when the application has one; otherwise the picture
// comes straight from the virtual card, drawn at the thumbnail size and saved as the engine would save it
// (a 24-bit bitmap), so the channel index shows live pictures on a machine without the capture service.
#include "tuner/channel_index.h"
#include "tuner/tuner_panel_host.h"

#include "platform/prefix/prefix.h"
#include "platform/ui/hand_over.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/ddraw/convert.h"
#include "platform/vfw/bitmap_file.h"
#include "simcard/card.h"
#include "simcard/render.h"

#include <vector>

namespace vistrel::tuner {

namespace {

bool GrabCardPicture(const std::string& file, int width, int height) {
    width &= ~1;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    simcard::Card& card = simcard::Card::Instance();
    const simcard::VideoState state = card.CurrentVideo();
    simcard::PictureLayout layout = simcard::FullFrame(state);
    layout.width = width;
    layout.height = height;
    std::vector<uint8_t> uyvy(size_t(width) * 2 * height);
    simcard::RenderPicture(state, card.Status().fieldCounter, layout, uyvy.data(), size_t(width) * 2);

    std::vector<uint8_t> rgb32(size_t(width) * 4 * height);
    ddraw::UyvyToRgb32(uyvy.data(), width * 2, rgb32.data(), width * 4, width, height);

    // Bottom-up 24-bit rows padded to 4 bytes, as a grabbed frame is saved.
    const size_t pitch = (size_t(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> bits(pitch * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = rgb32.data() + size_t(y) * width * 4; // B G R X in memory
        uint8_t* d = bits.data() + size_t(height - 1 - y) * pitch;
        for (int x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    vfw::BitmapInfoHeader header{};
    header.width = width;
    header.height = height;
    header.bitCount = 24;
    header.sizeImage = uint32_t(bits.size());
    return vfw::WriteBitmapFile(prefix::MapPath(file), header, bits.data(), bits.size());
}

} // namespace

namespace {

// A grab handed to the user-interface thread. Shared, so a waiter that gave up leaves it intact.
struct PendingGrab {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
};

bool GrabOnUiThread(const std::string& file, const std::atomic<uint8_t>* stop) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    if (QThread::currentThread() == app->thread()) return Host().GrabThumbnail(file);
    auto pending = std::make_shared<PendingGrab>();
    vistrel::ui::HandOver(nullptr, [pending, file] {
        const bool ok = Host().GrabThumbnail(file);
        const std::lock_guard<std::mutex> lock(pending->mutex);
        pending->ok = ok;
        pending->finished = true;
        pending->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->finished) {
        if (stop && stop->load()) return false;
        pending->done.wait_for(lock, std::chrono::milliseconds(20));
    }
    return pending->ok;
}

} // namespace

bool GrabChannelThumbnail(const std::string& file, int width, int height, const std::atomic<uint8_t>* stop) {
    PanelHost& host = Host();
    if (host.HasCaptureGrab()) return GrabOnUiThread(file, stop);
    return GrabCardPicture(file, width, height);
}

} // namespace vistrel::tuner
