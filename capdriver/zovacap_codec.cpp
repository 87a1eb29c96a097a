/*
 * Keeps the quality for compressed pictures behind a mutex and turns an output type and picture
 * size into a callable that converts one picture. A converter captures its size, and for ZOV2 its
 * own coder with the quality and field mode of that moment, so later changes reach only converters
 * made afterwards. A ZOV2 stream on several threads gets one converter per thread. Stream files
 * are opened here too and handed out as a sink, with failure told by a null result and a status
 * word.
 */
#include "capdriver/zovacap_codec.h"

#include "codec/converters.h"
#include "codec/driver_settings.h"
#include "codec/ordered_pool.h"
#include "codec/stream_file.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"

#include <algorithm>

namespace vistrel::zovacap {

uint32_t CoderSettings::QualityWord() const {
    std::lock_guard g(mutex_);
    return codec::ReadBackWord({q_, f_});
}

bool CoderSettings::SetQuality(uint32_t q, uint32_t f) {
    // Checked before anything is stored, so a refused pair leaves the earlier quality in force.
    if (!codec::DirectQualityValid(int(q), int(f))) return false;
    std::lock_guard g(mutex_);
    q_ = int(q);
    f_ = int(f);
    return true;
}

int CoderSettings::SetPreset(int preset) {
    const codec::PresetChoice choice = capdriver::PresetFromSettings(preset);
    std::lock_guard g(mutex_);
    q_ = choice.quality.q;
    f_ = choice.quality.f;
    return choice.preset;
}

PictureConverter CoderSettings::MakeConverter(uint32_t type, uint32_t width, uint32_t height) {
    const int w = int(width), h = int(height);
    switch (type) {
    case ZOVACAP_OUTPUT_Y8:
    case ZOVACAP_OUTPUT_RGB555:
    case ZOVACAP_OUTPUT_BGR24:
        // UYVY takes two bytes per pixel, so the source row is w * 2 bytes: 1440 for a width of
        // 720.
        return [type, w, h](const uint8_t* uyvy, uint8_t* out, uint32_t capacity) {
            return uint32_t(codec::ConvertPicture(int(type), uyvy, w * 2, w, h, out, capacity));
        };
    case ZOVACAP_OUTPUT_ZOV2: {
        // Each stream codes with its own coder: the host may change the quality while the worker codes.
        auto encoder = std::make_shared<codec::Zov2Encoder>();
        {
            std::lock_guard g(mutex_);
            encoder->SetQuality(q_, f_);
        }
        const bool fieldMode = capdriver::FieldModeSetting();
        // Holding the coder by shared pointer keeps it alive with the converter; copies of the
        // converter share that one coder.
        return [encoder, w, h, fieldMode](const uint8_t* uyvy, uint8_t* out, uint32_t capacity) {
            return uint32_t(encoder->Encode(uyvy, w * 2, w, h, fieldMode, out, capacity));
        };
    }
    default:
        return {};
    }
}

std::vector<PictureConverter> CoderSettings::MakePoolConverters(uint32_t type, uint32_t width,
                                                                uint32_t height) {
    std::vector<PictureConverter> converters;
    const int threads = CodingThreads();
    if (type != ZOVACAP_OUTPUT_ZOV2 || threads < 2) return converters;
    for (int i = 0; i < threads; ++i) converters.push_back(MakeConverter(type, width, height));
    return converters;
}

int CodingThreads() {
    const int set = capdriver::ReadDriverInt("CodingThreads", 0);
    // Zero or a negative setting leaves the choice to the machine; 20 is cut to 16, and 1 makes
    // MakePoolConverters return an empty list.
    return set > 0 ? std::min(set, 16) : codec::MachineCodingThreads();
}

namespace {

class StreamFile final : public StreamSink {
public:
    capdriver::StreamFileWriter writer;
    uint32_t WritePicture(uint8_t* buffer, uint32_t payload, uint32_t fieldCounter,
                          bool withCounter) override {
        // WriteFrame takes the flag before the counter, the reverse of this method's own order.
        return uint32_t(writer.WriteFrame(buffer, payload, withCounter, fieldCounter));
    }
};

} // namespace

std::unique_ptr<StreamSink> OpenStreamFile(HostLink& host, uint32_t* status) {
    auto file = std::make_unique<StreamFile>();
    switch (file->writer.Open()) {
    case capdriver::StreamFileWriter::OpenResult::Ok:
        *status = ZOVACAP_OK;
        return file;
    case capdriver::StreamFileWriter::OpenResult::UnsuitableDirectory:
        host.MessageBox(capdriver::UnsuitableDirectoryMessage(file->writer.Directory()).c_str(), "ZOVACAP",
                        3);
        break;
    case capdriver::StreamFileWriter::OpenResult::CreateFailed:
        break;
    }
    *status = ZOVACAP_FAILED;
    return nullptr;
}

} // namespace vistrel::zovacap
