// Export of a recording the program reads (an AVI of ZOV2 pictures, of reference records into .zov stream
// files, of UYVY or RGB; with its sound) into a standard file any player opens. The pictures are decoded
// with the program's own codec manager and encoded by Writer; frame rate and frame count stay exact.
// The pictures are decoded on a few threads ahead of the encoder, each with a decompressor of its own, and
// reach the encoder in order on the calling thread: the file is the same byte for byte whatever the
// number of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vistrel::media {

struct ExportOptions {
    std::string codec; // ffv1, h264, mjpeg; empty: ffv1, or h264 for an .mp4 file
    int crf = -1;
    int threads = 0; // decoding threads; 0: the machine's cores, 1: decode and encode in turn on the caller
};

// Called after each frame; false cancels the export.
using ExportProgress = std::function<bool(uint32_t done, uint32_t total)>;

enum class ExportResult { Done, Failed, Cancelled };

// On anything but Done the output file is not left behind and `err` says why ("cancelled" when cancelled).
ExportResult ExportRecording(const std::filesystem::path& in, const std::filesystem::path& out,
                             const ExportOptions& options, const ExportProgress& progress, std::string* err);

} // namespace vistrel::media
