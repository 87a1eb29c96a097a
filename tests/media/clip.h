// A short clip in a standard file, made with the card's own drawing: picture k carries frame code k, and
// the sound (48 kHz stereo) is silent but for a 5 ms tick at each whole second of the clip.
#pragma once

#include "media/writer.h"
#include "simcard/render.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace vistrel::test {

struct ClipShape {
    int frames = 75;
    int width = 720, height = 576;
    int rateNum = 25, rateDen = 1;
    std::string codec = "ffv1";
    bool sound = true;
};

inline bool MakeClip(const std::filesystem::path& file, const ClipShape& shape, std::string* err = nullptr) {
    simcard::VideoState state;
    state.content = simcard::VideoState::Content::Studio;
    state.sourceNumber = 1;
    state.is525 = shape.height == 480;
    simcard::PictureLayout layout = simcard::FullFrame(state);
    layout.width = shape.width;
    layout.height = shape.height;
    media::WriterOptions o;
    o.codec = shape.codec;
    o.width = shape.width;
    o.height = shape.height;
    o.rateNum = shape.rateNum;
    o.rateDen = shape.rateDen;
    o.soundRate = shape.sound ? 48000 : 0;
    media::Writer w;
    if (!w.Open(file, o, err)) return false;
    std::vector<uint8_t> pic(size_t(shape.width) * 2 * shape.height);
    std::vector<int16_t> pcm;
    int64_t written = 0;
    for (int k = 0; k < shape.frames; ++k) {
        simcard::RenderPicture(state, uint32_t(2 * k), layout, pic.data(), size_t(shape.width) * 2);
        if (!w.AddPicture(pic.data(), err)) return false;
        if (!shape.sound) continue;
        const int64_t upTo = int64_t(k + 1) * 48000 * shape.rateDen / shape.rateNum;
        pcm.assign(size_t(upTo - written) * 2, 0);
        for (int64_t n = written; n < upTo; ++n)
            if (n % 48000 < 240)
                pcm[size_t(n - written) * 2] = pcm[size_t(n - written) * 2 + 1] =
                    (n / 8) % 2 ? 26000 : -26000;
        if (!w.AddSound(pcm.data(), int(upTo - written), err)) return false;
        written = upTo;
    }
    return w.Finish(err);
}

// Where ticks begin in interleaved stereo sound: the first loud sample after a quiet stretch.
inline std::vector<int64_t> TickOnsets(const std::vector<int16_t>& stereo, int quiet = 2400) {
    std::vector<int64_t> onsets;
    int64_t last = -int64_t(quiet) - 1;
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        if (std::abs(int(stereo[2 * i])) < 8000) continue;
        if (int64_t(i) - last > quiet) onsets.push_back(int64_t(i));
        last = int64_t(i);
    }
    return onsets;
}

} // namespace vistrel::test
