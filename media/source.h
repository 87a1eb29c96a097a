// A source of real pictures and sound for the virtual card: anything FFmpeg's libraries open — a file
// (played at its own rate, looping), a V4L2 device, an ALSA capture device, a network stream.
//
// The source decodes on a thread of its own and keeps, for the card, the pictures already converted to
// the card's frame and the sound resampled to kSoundRate, both placed on the card's time line (seconds
// of the card's field clock, given by `now`). The card takes the newest picture that is due and never
// waits: a late or stalled source shows its last picture again. A source that cannot be opened, fails
// or ends (a stream that drops) has no signal, reports why once through `notice`, and tries again in
// the background.
//
// Names are passed to the libraries as one argument, never through a shell. Which protocols may be used
// is limited to file and pipe plus the network protocol the name itself starts with (rtsp://, http://,
// udp:// ...) and what that protocol is carried on.
//
// Name forms: a path or file: URL; /dev/videoN or v4l2:DEVICE (V4L2); alsa:DEVICE (ALSA capture, e.g.
// alsa:hw:1,0 or alsa:default); a network URL. "PICTURE|SOUND" takes the pictures from the first and the
// sound from the second (a webcam with a sound card's input: "/dev/video0|alsa:hw:1,0"); the sound's
// failures are told too, but only the pictures' decide the signal.
#pragma once

#include "media/picture.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vistrel::media {

class Source {
public:
    static constexpr int kSoundRate = 48000; // stereo, 16 bits

    struct Options {
        std::string name;
        int lines = 480; // of the card's frame: 480 (525-line standards) or 576
        // The card's present time in seconds. Called from the source's thread only.
        std::function<double()> now;
        // A failure, told once until the source works again. Called from the source's thread.
        std::function<void(const std::string&)> notice;
        int retryMs = 3000;
        // How far ahead of `now` a file's pictures and sound are decoded.
        double lead = 0.25;
    };

    explicit Source(Options options);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const std::string& Name() const;
    int Lines() const;

    // The newest picture due at card time t; nullptr while the source has no signal.
    std::shared_ptr<const Picture> PictureAt(double t);
    // Whether the source works (it delivered a picture or sound since it was last opened).
    bool Signal() const;
    // Whether the source carries sound at all (known once it is open).
    bool HasSound() const;
    // The source's sound for card samples [first, first + frames) at `rate` (the card's sample n lies at
    // n / rate seconds), interleaved stereo. Silence where the source has none.
    void ReadSound(int16_t* out, size_t frames, int rate, uint64_t first) const;

    // Why the source has no signal now ("" while it works).
    std::string Problem() const;
    // Pictures decoded and converted since the source was made (tests, benchmarks).
    uint64_t PicturesDecoded() const;
    // Card time at which the newest decoded picture is due (-1 before the first): how far ahead the source
    // is, for a caller with a clock of its own that wants every picture.
    double DecodedUntil() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<Source> sound_; // "PICTURE|SOUND": the sound's own source
};

// The protocols a name may use: "file,pipe" plus what its own network protocol needs.
std::string ProtocolWhitelist(const std::string& name);

} // namespace vistrel::media
