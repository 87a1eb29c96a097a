// The numbers of the catalogue's error texts (600000 + n in Info/*.txt), by what they report.
#pragma once

namespace vistrel::errors {

enum ErrorText : int {
    kDecoderSilent = 1,      // the card's decoder does not answer
    kDisplayLayerTooOld = 2, // display system missing or older than 4.06
    kDisplayNotReady = 3,
    kCaptureDriverNotConnected = 6,
    kOtherLiveProgram = 7,
    kWatchdogRunning = 8,
    kScreenTooSmall = 10, // below 800 x 600
    kOverlayNotCreated = 11,
    kNoVideoPort = 12,
    kSnapshotNotSaved = 13,
    kCaptureSettingsRefused = 16,
    kNoOverlaySupport = 17,
    kNoVideoPortSupport = 18,
    kVideoCannotBeShown = 19,
    kNoTuner = 22,
    kNoProgramForFile = 25,
    kVideoFileUnreadable = 26,
    kLibraryEmpty = 27,
    kNoCaptureDriver = 35,
    kChannelFileUnreadable = 36,
    kChannelFileUnwritable = 37,
    kAviPicturesUndecodable = 39,
    kNoChannelFound = 42,
    kChipLibraryOrNoDecoder = 44, // the chip access library cannot be bound, or the model has no decoder
    kPreviewNotMade = 46,
    kFileNotDeleted = 47,
    kDecompressorRefused = 50,
    kNoDecompressor = 52,
    kPreviewsIncomplete = 53,
    kFileMissing = 54,
    kCaptureRunningOpen = 55,
    kNoEffectsInTimeShift = 57,
    kScanReplacesChannels = 58,
    kCaptureRunningClose = 60,
    kCaptureModeOnly = 64,
    kDisplayDriverState = 65,
    kChannelUnassigned = 66,
};

} // namespace vistrel::errors
