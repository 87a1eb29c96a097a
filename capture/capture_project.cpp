/*
 * Drives one capture window through driver search, format setup, snapshots, single-frame capture
 * and streamed sequences, and keeps the disk figures and status text that go with them. A sequence
 * begins in StartVideoCapture; StatusCallback then counts its notifications, refreshes the
 * progress text, checks the disk and posts the end of the capture through the host, and
 * FinishCapture settles the result. ConnectDriver has to come first, since it installs the
 * callbacks this path depends on. The globals StatusTicks and SequenceRunning carry the state of
 * the running sequence and are reset when the next one starts.
 */
#include "capture/capture_project.h"
#include "core/error_numbers.h"
#include "capture/recorded_files.h"

#include "core/error_dialog.h"
#include "core/inform_message.h"
#include "core/main_info.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/process/process.h"
#include "platform/profile/profile.h"
#include "platform/ui/message_box.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/statvfs.h>
#include <system_error>

uint32_t StatusTicks = 0;
bool SequenceRunning = false;
uint32_t PlaybackStartTicks = 0;
bool TimeShiftBlocked = false;
TCaptureProject* CaptureProject = nullptr;

namespace vistrel::capture {

namespace {

namespace fs = std::filesystem;
using vfw::CaptureStatus;
using vfw::VideoFormat;

// Megabytes added to ReserveMB for the warning at the start of a capture: with the default reserve
// of 30 the user is warned at 33 MB free or less, a little before CheckDisk would stop the
// sequence.
constexpr uint32_t kMsgCaptureWarningLimitMB = 3;

struct FrameSize {
    int32_t width, height;
};
// Frame-size index 0..3; 4 is the window's current size, 5 the caller's.
constexpr FrameSize kFrameSizes[] = {
    {352, 240},
    {352, 288},
    {704, 480},
    {704, 576},
};

// Image-format index: bits, compression, extended header.
struct ImageFormat {
    uint16_t bits;
    bool codec; // "ZOVX"/"ZOV2" by the extended-format switch
    uint32_t compression;
    bool extended;
};
// The position in this table is the format index, so the order must stay as it is:
// SetSnapshotFormat, GrabFrameToFile and ChooseVideoFormat use the numbers directly. In the codec
// rows the compression 0 is a placeholder that SetVideoFormat replaces with CodecFourcc().
constexpr ImageFormat kImageFormats[] = {
    {24, true, 0, true},              // 0 the driver's codec
    {16, false, vfw::kFccUYVY, true}, // 1 UYVY
    {24, false, vfw::kBiRgb, false},  // 2 RGB 24
    {16, false, vfw::kBiRgb, false},  // 3 RGB 16
    {8, false, vfw::kBiRgb, false},   // 4 RGB 8
    {24, true, 0, false},             // 5 and above
};

// Picked by audio index / 4, so each rate covers four consecutive indexes.
constexpr uint32_t kAudioRates[] = {11025, 22050, 44100};

bool ExtendedOn() {
    return MainInfo && MainInfo->ExtendedFormatOn;
}
uint32_t CodecFourcc() {
    return ExtendedOn() ? vfw::kFccZOVX : vfw::kFccZOV2;
}
// Travels with CodecFourcc in the extended header and follows the same switch: ZOVX goes with the
// tag ZOV2, and ZOV2 with the tag ZOVA. Changing one function without the other breaks the pair.
uint32_t CodecTag() {
    return ExtendedOn() ? vfw::kFccZOV2 : vfw::kFccZOVA;
}
bool TunerInput() {
    return MainInfo && MainInfo->VIDEOCONNECTOR == 2;
}
uint8_t CurrentMode() {
    return MainInfo ? MainInfo->Mode : 0;
}
uint8_t CurrentRecordingKind() {
    return MainInfo ? MainInfo->RecordingKind : 0;
}

// Fetches a catalogue text through a pointer to the getter, which lets one null check serve both
// button and label texts. Without a catalogue the text is empty.
QString Catalogue(QString (TInformMessage::*pick)(int), int n) {
    return InformMessage ? (InformMessage->*pick)(n) : QString();
}

// The error code overload keeps a missing or locked file from throwing; the outcome is ignored, so
// callers cannot tell whether anything was deleted.
void DeleteStored(const std::string& stored) {
    std::error_code ec;
    fs::remove(prefix::MapPath(stored), ec);
}

// Cuts an extension of exactly four characters such as ".avi" without looking at what they are:
// "film.avi" gives "film", and a text shorter than four characters gives an empty one.
std::string DropLastFour(const std::string& s) {
    return s.size() >= 4 ? s.substr(0, s.size() - 4) : std::string();
}

} // namespace

bool VersionAtLeast(const std::string& version, const std::string& minimum) {
    return version.compare(minimum) >= 0;
}

// The index packs three choices: index / 4 is the rate, bit 1 the sample size and bit 0 the
// channels. Index 7 gives 7 / 4 = 1, so 22050 Hz, with both bits set for 16 bits and stereo. The
// index must not be negative; SetAudioFormat filters the range before it calls here.
vfw::WaveFormat AudioFormatOf(int32_t audioIndex) {
    const uint32_t rate = kAudioRates[(audioIndex / 4) % 3];
    const uint16_t bits = (audioIndex & 2) ? 16 : 8;
    const uint16_t channels = (audioIndex & 1) ? 2 : 1;
    return vfw::WaveFormat::Pcm(rate, bits, channels);
}

// Leaves width and height untouched when it returns false; SetVideoFormat relies on that to keep
// the caller's size for index 5.
bool FrameSizeOf(int32_t sizeIndex, int32_t& width, int32_t& height) {
    if (sizeIndex < 0 || sizeIndex > 3) return false;
    width = kFrameSizes[sizeIndex].width;
    height = kFrameSizes[sizeIndex].height;
    return true;
}

namespace {
// A static inside the function is constructed on first use, so the probe can be set or read during
// start-up whatever the order in which other globals are built.
std::function<int32_t(const std::string&)>& FreeSpaceProbe() {
    static std::function<int32_t(const std::string&)> probe;
    return probe;
}
} // namespace

void SetFreeSpaceProbe(std::function<int32_t(const std::string& path)> probe) {
    FreeSpaceProbe() = std::move(probe);
}

int32_t FreeSpaceMB(const std::string& path) {
    if (const auto& probe = FreeSpaceProbe()) return probe(path);
    fs::path where;
    // Only the first three characters count here: "d:\video\a.avi" is measured at "d:\", whether
    // or not the folder or file exists yet.
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
        where = prefix::MapPath(path.substr(0, 3));
    } else {
        if (path.empty()) return -1;
        where = prefix::MapPath(path);
        std::error_code ec;
        // The file to be captured usually does not exist yet, so the walk goes up one folder at a
        // time until it meets an existing one.
        while (!where.empty() && !fs::is_directory(where, ec)) {
            const fs::path parent = where.parent_path();
            // The parent of a root is the root itself; without this test the loop would never end
            // there.
            if (parent == where) break;
            where = parent;
        }
    }
    struct statvfs st {};
    if (where.empty() || ::statvfs(where.c_str(), &st) != 0) return -1;
    // Both factors are widened before multiplying, so large disks do not overflow. f_bavail counts
    // the blocks open to ordinary users, which leaves out those kept for the superuser.
    const uint64_t bytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    // The shift divides by 2^20: 10 GB free gives 10240 - 1 = 10239. The result is held in 64 bits
    // until it has been capped to the int32_t range.
    const int64_t mb = int64_t(bytes >> 20) - 1;
    return mb > INT32_MAX ? INT32_MAX : int32_t(mb);
}

// Clears TimeShiftBlocked before trying, so a successful start also lifts the block left by an
// earlier failure. The return value tells whether the program was started, not whether an index
// was finished.
bool StartIndexBuilder() {
    TimeShiftBlocked = false;
    // The file name goes as one argument of its own: no shell sees it, so blanks or shell characters in
    // it cannot change what runs.
    const std::string program = (MainInfo ? MainInfo->AppDir : std::string()) + "MakeIndex.exe";
    const std::string file = CaptureProject ? CaptureProject->VideoFile : std::string();
    if (process::StartProgram(program, {file})) return true;
    ui::MessageBox(QStringLiteral("Cannot build index..."), QStringLiteral(" "));
    TimeShiftBlocked = true;
    return false;
}

} // namespace vistrel::capture

using namespace vistrel;
using namespace vistrel::capture;

TCaptureProject::TCaptureProject(vistrel::capture::TCaptureHost& host) : host_(host) {}
TCaptureProject::~TCaptureProject() = default;

// The window belongs to someone else and may be gone, so methods ask this before they send it
// anything; a non-null pointer alone is not enough.
bool TCaptureProject::Alive() {
    return CaptureWindow && CaptureWindow->IsWindow();
}

bool TCaptureProject::ReadStatus(vfw::CaptureStatus& status) {
    return Alive() && CaptureWindow->GetStatus(status);
}

// Tries driver slots 0 to 9 and takes the first whose name contains "ZOVA" and whose version is
// new enough for the model. The value 10, one past the last slot, means none was found and is also
// left in DriverIndex.
uint32_t TCaptureProject::FindCaptureDriver() {
    for (uint32_t i = 0; i < 10; ++i) {
        std::string name, version;
        if (!CaptureWindow || !CaptureWindow->DriverDescription(i, name, version)) continue;
        if (name.size() > 160) name.resize(160);
        if (version.size() > 80) version.resize(80);
        if (name.find("ZOVA") == std::string::npos) continue;
        // Recorded before the version test, so a driver turned down as too old still leaves its
        // version in MainInfo.
        if (MainInfo) MainInfo->DriverVersion = version;
        bool match = false;
        // Model code 0 has its own lower minimum version. Any other model, and a run without
        // MainInfo, goes to the branch below.
        if (MainInfo && MainInfo->ModelCode == 0) {
            match = VersionAtLeast(version, "1.1");
        } else if (VersionAtLeast(version, "3.8.1.2")) {
            match = true;
            if (MainInfo) {
                MainInfo->ExtendedFormatSupported = VersionAtLeast(version, "3.8.2.3");
                // The switch can only be turned off here: a driver without the extended format
                // cancels it, while a driver that has it does not turn it on by itself.
                if (MainInfo->ExtendedFormatOn)
                    MainInfo->ExtendedFormatOn = MainInfo->ExtendedFormatSupported;
            }
        }
        if (match) {
            DriverIndex = i;
            return i;
        }
    }
    ShowError(vistrel::errors::kNoCaptureDriver);
    DriverIndex = 10;
    return 10;
}

// Sizes the window to the driver's picture, notes whether there is audio hardware and installs the
// callbacks. These capture this engine by pointer, so they must be removed with DisconnectDriver
// before the engine goes away.
bool TCaptureProject::ConnectDriver(uint32_t index) {
    if (!Alive() || !CaptureWindow->DriverConnect(index)) return false;
    CaptureStatus status;
    CaptureWindow->GetStatus(status);
    CaptureWindow->Move(0, 0, int(status.imageWidth), int(status.imageHeight));
    HasAudio = status.audioHardware != 0;
    CaptureWindow->SetErrorCallback(
        [this](uint32_t id, const std::string& t) { return ErrorCallback(id, t); });
    CaptureWindow->SetStatusCallback(
        [this](uint32_t id, const std::string& t) { return StatusCallback(id, t); });
    // Remembers which window holds the connection, so that DisconnectDriver can tell a connected
    // window from a new or already released one.
    connectedWindow_ = CaptureWindow;
    return true;
}

bool TCaptureProject::DisconnectDriver() {
    if (!Alive()) return false;
    CaptureWindow->Move(0, 0, 0, 0);
    // Empty functions take the callbacks out before the driver goes, so notifications no longer
    // reach the engine. Only the removal of the error callback counts towards the result.
    const bool errorRemoved = CaptureWindow->SetErrorCallback({});
    CaptureWindow->SetStatusCallback({});
    // A window whose driver was already let go (entering playback does so) has nothing to disconnect:
    // no failure to report when the driver is reconnected afterwards.
    if (connectedWindow_ != CaptureWindow) return errorRemoved;
    const bool disconnected = CaptureWindow->DriverDisconnect();
    if (disconnected) connectedWindow_ = nullptr;
    return errorRemoved && disconnected;
}

void TCaptureProject::SetOverlay(bool on) {
    if (Alive()) CaptureWindow->SetOverlay(on);
}

bool TCaptureProject::SetVideoFormat(int32_t formatIndex, int32_t sizeIndex, int32_t width, int32_t height) {
    // The pair 5 and 5 asks for no change, so it succeeds even without a window.
    if (formatIndex == 5 && sizeIndex == 5) return true;
    if (!Alive()) return false;
    int32_t w = width, h = height;
    // Indexes 0 to 3 fill in the table size and 5 keeps the caller's width and height; any other
    // index takes the size the window has now.
    if (!FrameSizeOf(sizeIndex, w, h) && sizeIndex != 5) {
        CaptureStatus status;
        CaptureWindow->GetStatus(status);
        w = int32_t(status.imageWidth);
        h = int32_t(status.imageHeight);
    }
    // Out-of-range indexes are clamped to the ends of the table: -1 is treated as 0, and 9 as 5.
    const ImageFormat& f = kImageFormats[formatIndex < 0 ? 0 : (formatIndex > 5 ? 5 : formatIndex)];
    const uint32_t compression = f.codec ? CodecFourcc() : f.compression;
    VideoFormat format = f.extended ? VideoFormat::Extended(w, h, f.bits, compression, 0x9999, CodecTag())
                                    : VideoFormat::Plain(w, h, f.bits, compression);
    // Bytes of one uncompressed picture, also used for the codec formats: 352 x 240 at 24 bits
    // gives 352 * 240 * 3 = 253440.
    format.header.sizeImage = uint32_t(w) * uint32_t(h) * (f.bits / 8);
    return CaptureWindow->SetVideoFormat(format.Bytes());
}

bool TCaptureProject::SetVideoSize(int32_t width, int32_t height) {
    return SetVideoFormat(FormatIndex, 5, width, height);
}

// The quality sits in the low part of the word: quality 5 gives 0x9905. The word is stored even
// when there is no window to send it to. The picture size is read back and sent again, because the
// quality can only be set here together with a complete format.
bool TCaptureProject::SetCodecQuality(int32_t quality) {
    QualityWord = 0x9900 + uint32_t(quality);
    if (!Alive()) return false;
    CaptureStatus status;
    CaptureWindow->GetStatus(status);
    const int32_t w = int32_t(status.imageWidth), h = int32_t(status.imageHeight);
    VideoFormat format = VideoFormat::Extended(w, h, 24, CodecFourcc(), QualityWord, CodecTag());
    format.header.sizeImage = uint32_t(w) * uint32_t(h) * 3;
    return CaptureWindow->SetVideoFormat(format.Bytes());
}

// Returns 0 when there is no quality to read: no window, an unreadable or plain format, or a
// compression other than the two codec ones.
uint32_t TCaptureProject::GetCodecQualityWord() {
    std::vector<uint8_t> bytes;
    if (!Alive() || !CaptureWindow->GetVideoFormat(bytes)) return 0;
    VideoFormat format;
    if (!VideoFormat::Parse(bytes, format) || !format.extended) return 0;
    const uint32_t c = format.header.compression;
    return (c == vfw::kFccZOV2 || c == vfw::kFccZOVX) ? format.qualityWord : 0;
}

// Maps 8 bits to format 4, 16 bits to format 3 and anything else to 24-bit RGB. Size index 4 keeps
// the current picture size.
bool TCaptureProject::SetSnapshotFormat() {
    const int32_t format = SnapshotBits == 8 ? 4 : (SnapshotBits == 16 ? 3 : 2);
    return SetVideoFormat(format, 4, 0, 0);
}

// The driver's own dialog changes the format behind the engine's back, so size and format are read
// back afterwards and translated into the indexes the settings use. Cancelling returns false
// before anything is touched.
bool TCaptureProject::ChooseVideoFormat() {
    if (!Alive() || !CaptureWindow->VideoFormatDialog()) return false;
    CaptureStatus status;
    CaptureWindow->GetStatus(status);
    const int32_t w = int32_t(status.imageWidth), h = int32_t(status.imageHeight);
    CaptureWindow->Move(0, 0, w, h);
    CaptureWindow->SetOverlay(true);
    if (MainInfo) {
        MainInfo->VideoWidth = w;
        MainInfo->VideoHeight = h;
    }
    int32_t size = SizeIndex;
    // A known width with another height becomes 4, the window's current size: 352 x 288 gives 1,
    // but 352 x 200 gives 4. With a width other than 352 or 704 the previous index stays.
    if (w == 352) size = h == 240 ? 0 : (h == 288 ? 1 : 4);
    if (w == 704) size = h == 480 ? 2 : (h == 576 ? 3 : 4);
    SizeIndex = size;
    if (MainInfo) MainInfo->CAPTUREIMAGESIZEINDEX = size;

    std::vector<uint8_t> bytes;
    VideoFormat format;
    if (CaptureWindow->GetVideoFormat(bytes) && VideoFormat::Parse(bytes, format)) {
        const uint32_t c = format.header.compression;
        int32_t index = 5;
        // An extended header means the driver's codec unless it carries UYVY; the compression is
        // not compared with the codec's own codes here.
        if (format.extended) {
            index = c == vfw::kFccUYVY ? 1 : 0;
        } else if (c == vfw::kFccUYVY) {
            index = 1;
        } else if (c == vfw::kBiRgb) {
            const uint16_t b = format.header.bitCount;
            index = b == 8 ? 4 : (b == 16 ? 3 : (b == 24 ? 2 : 5));
        }
        // Stored only when the format could be read and parsed; otherwise the former index stays
        // in both places.
        FormatIndex = index;
        if (MainInfo) MainInfo->CAPTUREIMAGEFORMATINDEX = index;
    }
    return true;
}

bool TCaptureProject::SetAudioFormat(int32_t audioIndex) {
    // An index outside 0 to 11 means leave the audio format alone, and that counts as success.
    if (audioIndex < 0 || audioIndex > 11) return true;
    return Alive() && CaptureWindow->SetAudioFormat(AudioFormatOf(audioIndex));
}

std::string TCaptureProject::SnapshotName() const {
    const std::string& configured = MainInfo ? MainInfo->SANPSHOTFILENAME : SnapshotFile;
    // With the configured name "snap.bmp" and counter 7 the result is "snap7.bmp". Counter 0 gives
    // the plain name. The counter is only read here, so taking a snapshot does not advance it.
    if (MainInfo && MainInfo->SANPSHOTUSENUMBERED && MainInfo->SnapshotCounter != 0)
        return DropLastFour(configured) + std::to_string(MainInfo->SnapshotCounter) + ".bmp";
    return configured;
}

bool TCaptureProject::SaveGrabbedFrame(const std::string& file, bool deleteFirst) {
    // A UYVY picture cannot be written as a bitmap: the caller switches format first.
    std::vector<uint8_t> bytes;
    VideoFormat format;
    if (!Alive() || !CaptureWindow->GetVideoFormat(bytes) || !VideoFormat::Parse(bytes, format)) return false;
    if (format.header.compression == vfw::kFccUYVY) return false;
    if (!CaptureWindow->GrabFrameNoStop()) return false;
    if (deleteFirst) DeleteStored(file);
    return CaptureWindow->SaveDib(file);
}

// Returns false without a message for UYVY, which SaveGrabbedFrame refuses as well, so the caller
// can switch format and try again. Other failures show the error dialog.
bool TCaptureProject::TakeSnapshot() {
    LastCaptureVideo = false;
    CaptureKind = 0;
    std::vector<uint8_t> bytes;
    VideoFormat format;
    if (Alive() && CaptureWindow->GetVideoFormat(bytes) && VideoFormat::Parse(bytes, format) &&
        format.header.compression == vfw::kFccUYVY)
        return false;
    SnapshotFile = SnapshotName();
    bool ok = Alive() && CaptureWindow->GrabFrameNoStop();
    if (ok) {
        // The old picture goes only after a new frame has been grabbed, so a failed grab leaves it
        // in place.
        DeleteStored(SnapshotFile);
        ok = CaptureWindow->SaveDib(SnapshotFile);
    }
    if (!ok) {
        ShowError(vistrel::errors::kSnapshotNotSaved);
        return false;
    }
    return true;
}

// Switches to 24-bit RGB at the current size first, since a UYVY frame would be refused; the
// former format is not restored afterwards.
bool TCaptureProject::GrabFrameToFile(const std::string& file) {
    LastCaptureVideo = false;
    CaptureKind = 0;
    SetVideoFormat(2, 4, 0, 0);
    // Read once and kept, so that the remote timer is restarted exactly when it was stopped, even
    // if the input setting changes in between.
    const bool tuner = TunerInput();
    if (tuner) host_.RemoteTimer(false);
    const bool ok = SaveGrabbedFrame(file, false);
    if (tuner) host_.RemoteTimer(true);
    return ok;
}

bool TCaptureProject::GrabThumbnail(const std::string& file) {
    return SaveGrabbedFrame(file, false);
}

// While a stop is pending the next file continues the recording as a numbered part: base
// "film.avi" with PartNumber 2 becomes "film_2.avi". Otherwise VideoFile is used as the caller set
// it. Either way the name joins PartFiles and an existing file of that name is deleted.
void TCaptureProject::BuildVideoFileName() {
    if (StopPending) {
        const std::string& base = MainInfo ? MainInfo->CurrentCaptureFile : BaseFile;
        VideoFile = DropLastFour(base) + "_" + std::to_string(PartNumber) + ".avi";
    }
    PartFiles.push_back(VideoFile);
    DeleteStored(VideoFile);
}

// Fills the driver's sequence settings for either kind of capture and names the target file.
// VideoFile must be final by now, so BuildVideoFileName has to run first.
bool TCaptureProject::SendSequenceParms(bool frames) {
    vfw::CaptureParms p;
    // FrameRate is in thousandths: 29970 is 29.97 fps, which gives 33366 microseconds per frame
    // for a sequence and, with the half added, 32819 for frames capture. For a sequence a rate of
    // 0 gives 0 instead of dividing by zero.
    const double fps = FrameRate / 1000.0;
    // The frames capture adds the half to the rate, not to the quotient.
    const double perFrame = frames ? 1000000.0 / (fps + 0.5) : (fps > 0 ? 1000000.0 / fps : 0.0);
    p.microSecPerFrame = uint32_t(perFrame);
    // In mode 5 a sequence starts without asking for confirmation and has the time limit switched
    // on, whatever TimeLimitOn says.
    const bool timer = CurrentMode() == 5;
    if (frames)
        p.makeUserHitOK = 1;
    else
        p.makeUserHitOK = timer ? 0 : (MainInfo && MainInfo->CAPTUREASK && !MainInfo->UseDriverCodec);
    p.percentDropForError = frames ? 100 : 10;
    p.yield = frames ? 0 : 1;
    p.indexSize = 324000;
    p.chunkGranularity = 0;
    p.usingDosMemory = 0;
    p.numVideoRequested = frames ? 1000 : 32;
    p.captureAudio = CaptureAudio;
    p.numAudioRequested = 5;
    p.keyAbort = AbortKey;
    p.abortLeftMouse = p.abortRightMouse = 0;
    p.limitEnabled = frames ? TimeLimitOn : (timer || TimeLimitOn);
    // A negative limit becomes 0; converted directly to unsigned it would turn into an enormous
    // one.
    p.timeLimit = uint32_t(TimeLimitSec < 0 ? 0 : TimeLimitSec);
    p.mciControl = p.stepMciDevice = p.mciStartTime = p.mciStopTime = p.stepCaptureAt2x = 0;
    p.stepCaptureAverageFrames = frames ? 5 : 2;
    p.audioBufferSize = 0;
    p.disableWriteCache = 0;
    p.streamMaster = 0;
    if (!Alive() || !CaptureWindow->SetSequenceSetup(p) || !CaptureWindow->SetCaptureFile(VideoFile)) {
        ShowError(vistrel::errors::kCaptureSettingsRefused);
        return false;
    }
    return true;
}

bool TCaptureProject::StartFramesCapture() {
    LastCaptureVideo = true;
    Capturing = true;
    CaptureKind = 1;
    PartFiles.clear();
    BuildVideoFileName();
    StatusTicks = 0;
    FramesCaptured = 0;
    if (!SendSequenceParms(true)) return false;
    host_.RefreshOperation();
    host_.CapturingChanged(true);
    if (host_.TunerPanelShown()) host_.ShowTunerPanel(false);
    return true;
}

// The file is opened just before the first frame, and later calls add to it until EndFramesCapture
// closes it. The return value is true even when a frame fails; the failure shows in the memo and
// in the unchanged count.
bool TCaptureProject::CaptureOneFrame() {
    Capturing = true;
    if (FramesCaptured == 0 && Alive()) CaptureWindow->SingleFrameOpen();
    host_.MemoClear();
    if (Alive() && CaptureWindow->SingleFrame()) {
        ++FramesCaptured;
        host_.MemoAdd("File: " + VideoFile);
        host_.MemoAdd("Total captured " + std::to_string(FramesCaptured) + " frames");
    } else {
        host_.MemoAdd("Capture Error....");
    }
    return true;
}

bool TCaptureProject::EndFramesCapture() {
    if (Alive()) CaptureWindow->SingleFrameClose();
    Capturing = false;
    host_.CapturingChanged(false);
    if (TunerInput() && !host_.TunerPanelShown()) host_.ShowTunerPanel(true);
    // The capture counts as successful if at least one frame was taken.
    CaptureOk = FramesCaptured != 0;
    return CaptureOk;
}

// Records the free space that CheckDisk and the progress labels later subtract from, so it has to
// run after VideoFile is set and before the sequence starts to write.
void TCaptureProject::PrepareDiskAccounting() {
    FreeAtStartMB = uint32_t(FreeSpaceMB(VideoFile));
    // Summed in 64 bits, because several large drives together could exceed the range of one
    // int32_t.
    int64_t total = int32_t(FreeAtStartMB);
    for (const std::string& path : CapturePaths) total += FreeSpaceMB(path);
    TotalFreeMB = int32_t(total);
    UsedMB = 0;
    if (ReserveMB + kMsgCaptureWarningLimitMB >= FreeAtStartMB) {
        host_.Message(
            CurrentRecordingKind() == 1
                ? "Warning : Your current HD free space is less than 30M now...\nTime shifting may be "
                  "terminated because of out of disk free space..."
                : "Warning : Your current HD free space is less than 30M now...\nVideo recording may be "
                  "terminated because of out of disk free space...");
    }
}

bool TCaptureProject::StartVideoCapture() {
    LastCaptureVideo = true;
    Capturing = true;
    CaptureOk = false;
    CaptureKind = 2;
    // Cleared before BuildVideoFileName, which would otherwise take a stop left over from the last
    // capture for a reason to number the file.
    StopAtLimit = StopDiskFull = StopPending = false;
    DiskFullStopped = false;
    PartNumber = 0;
    PartFiles.clear();
    host_.RefreshOperation();
    if (CaptureAudio && MainInfo && Alive()) {
        vfw::WaveFormat wave;
        // Copies the format the window reports rather than the one asked for, so MainInfo
        // describes the audio the window is set to.
        if (CaptureWindow->GetAudioFormat(wave)) {
            MainInfo->AudioChannels = wave.channels;
            MainInfo->AudioSamplesPerSec = int32_t(wave.samplesPerSec);
            MainInfo->AudioBitsPerSample = wave.bitsPerSample;
        }
    }
    host_.CapturingChanged(true);
    if (host_.TunerPanelShown()) host_.ShowTunerPanel(false);
    if (host_.LibraryShown()) host_.EnableLibrary(false);

    // The name comes first because both the disk accounting and the sequence settings read
    // VideoFile. The counters and endPosted_ are cleared before the sequence starts, since
    // StatusCallback works on them.
    BuildVideoFileName();
    StatusTicks = 0;
    PlaybackStartTicks = 0;
    FramesCaptured = 0;
    SequenceRunning = false;
    endPosted_ = false;
    PrepareDiskAccounting();
    if (!SendSequenceParms(false)) return false;
    CaptureKind = StopPending ? 3 : 2;
    CaptureOk = Alive() && CaptureWindow->Sequence();
    StartTick = clock::Current().Ticks();
    return CaptureOk;
}

bool TCaptureProject::StopCapture() {
    if (Alive() && CaptureWindow->Stop()) return true;
    host_.Message("Can't stop capture driver...");
    return false;
}

// Settles CaptureOk and gives the windows back to the user. It returns true in every case, so the
// outcome has to be read from CaptureOk.
bool TCaptureProject::FinishCapture() {
    if (CaptureOk) {
        // After a stop by CheckDisk the capture counts as good without reading the frame count,
        // and StopPending survives only if the size limit or the full disk was the reason.
        if (StopPending) {
            StopPending = StopDiskFull || StopAtLimit;
            CaptureOk = true;
        } else {
            CaptureStatus status;
            if (ReadStatus(status)) {
                FramesCaptured = status.currentVideoFrame;
                FramesDropped = status.currentVideoFramesDropped;
                ElapsedMs = status.currentTimeElapsedMs;
            }
            // A sequence that ran but delivered no frame is turned into a failure here. Recording
            // kind 1 gets no statistics.
            if (FramesCaptured > 0) {
                if (CurrentRecordingKind() != 1) ShowStatistics();
                CaptureOk = true;
            } else {
                CaptureOk = false;
            }
        }
    }
    Capturing = false;
    host_.CapturingChanged(false);
    const uint8_t mode = CurrentMode();
    if (mode >= 3 && mode <= 5)
        if (TunerInput() && !host_.TunerPanelShown()) host_.ShowTunerPanel(true);
    host_.EnableLibrary(true);
    StatusTicks = 0;
    return true;
}

// Returns 0 to go on, 1 when the file size limit is reached and 2 when the disk is nearly full.
// Starting from 5000 MB with 3000 MB left, 2000 MB are used and the default limit of 2000 gives 1.
// The limit is tested first, so it wins when both apply. Usage is the drop in free space, so
// writing by other programs counts too.
int TCaptureProject::CheckDisk() {
    const uint32_t now = uint32_t(FreeSpaceMB(VideoFile));
    // Free space that grew (another program freed some) is no space this capture used.
    UsedMB = now < FreeAtStartMB ? FreeAtStartMB - now : 0;
    if (UsedMB >= FileSizeLimitMB) return 1;
    // With the default reserve of 30, 31 MB free still goes on and 30 MB stops.
    if (ReserveMB < now) return 0;
    host_.Message("Disk will be full, capture is termainated.");
    return 2;
}

void TCaptureProject::SetOverlayAllowed(bool allowed) {
    OverlayAllowed = allowed;
    // The stored switch has the opposite sense: overlay allowed is written as "0", forbidden as
    // "1".
    profile::WriteString("system.ini", appcore::kDriverSection, "NOOV", allowed ? "0" : "1");
}

void TCaptureProject::ShowStartStatus() {
    host_.MemoClear();
    if (CurrentRecordingKind() == 1)
        host_.MemoAdd(Catalogue(&TInformMessage::ButtonText, 98).toStdString());
    else if (Alive())
        host_.MemoAdd(CaptureWindow->StatusText());
}

void TCaptureProject::ShowProgress() {
    host_.MemoClear();
    if (CurrentRecordingKind() == 1) {
        if (MainInfo && MainInfo->TimeShiftPlaying) {
            host_.MemoAdd(Catalogue(&TInformMessage::LabelText, 89).toStdString());
        } else {
            CaptureStatus status;
            ReadStatus(status);
            const uint32_t seconds = status.currentTimeElapsedMs / 1000;
            // During the first second of recording kind 1 the memo stays empty, because whole
            // seconds are shown and there is none yet.
            if (seconds >= 1) {
                host_.MemoAdd(Catalogue(&TInformMessage::LabelText, 90).toStdString() + " -" +
                              std::to_string(seconds) + " sec");
                host_.MemoAdd(Catalogue(&TInformMessage::LabelText, 88).toStdString());
            }
        }
    } else if (host_.MemoVisible()) {
        if (Alive()) host_.MemoAdd(CaptureWindow->StatusText());
        host_.MemoAdd("File: " + VideoFile);
    }
    // The size and free-space labels follow every sequence, the time-shift buffer included.
    host_.DiskLabels(std::to_string(UsedMB) + " MB", std::to_string(FreeAtStartMB - UsedMB) + " MB");
}

void TCaptureProject::ShowStatistics() {
    host_.MemoClear();
    host_.MemoAdd("Last Captured file: " + VideoFile);
    const double seconds = ElapsedMs * 0.001;
    char line[160];
    std::snprintf(line, sizeof line, "Captured %d frames, %.3f secs.(Dropped %d frames)", int(FramesCaptured),
                  seconds, int(FramesDropped));
    host_.MemoAdd(line);
    if (CaptureKind == 2) {
        // Dropped frames are taken off before dividing: 3000 captured with 30 dropped in 100
        // seconds gives 29.7 fps. A zero duration gives 0 instead of a division by zero.
        const double rate = seconds > 0 ? (double(FramesCaptured) - double(FramesDropped)) / seconds : 0.0;
        std::snprintf(line, sizeof line, "Captured file size: %d MB, frame rate= %.3f fps", int(UsedMB),
                      rate);
        host_.MemoAdd(line);
    }
}

// Follows a sequence from its start to its end: two notifications mark these points, a third
// covers sequences that never announced a start, and the rest serve as a clock for the index
// builder, the progress text and the disk check. Nothing is handled while the operation window is
// hidden.
bool TCaptureProject::StatusCallback(uint32_t id, const std::string&) {
    if (!host_.OperationShown()) return false;
    switch (id) {
    // Despite its name, this notification is treated as the start of the sequence: it sets
    // SequenceRunning, without which later notifications are not counted.
    case vfw::kCapSeqMsgStop:
        if (Capturing) {
            ShowStartStatus();
            SequenceRunning = true;
        }
        return true;
    case vfw::kCapStatCapFini:
        if (SequenceRunning) {
            const uint8_t mode = CurrentMode();
            const bool autoStop = MainInfo && MainInfo->AUTOSTOPTIMESHIFTING;
            // With recording kind 1, automatic stop on and a mode from 6 to 9, the end is not
            // posted; SequenceRunning is still cleared.
            if (!(CurrentRecordingKind() == 1 && autoStop && mode >= 6 && mode <= 9)) {
                endPosted_ = true;
                host_.PostCaptureEnded();
            }
            SequenceRunning = false;
        }
        return true;
    case vfw::kCapEnd:
        // Only a sequence that never announced its start ends here; one that did was reported at 503
        // already, and a second report would finish the capture twice.
        if (!SequenceRunning && !(MainInfo && MainInfo->UseDriverCodec) && !endPosted_) {
            endPosted_ = true;
            host_.PostCaptureEnded();
        }
        return false;
    default:
        break;
    }
    if (!SequenceRunning) return true;
    ++StatusTicks;
    const uint8_t kind = CurrentRecordingKind();
    if (kind == 1 || kind == 2) {
        // Equality makes each action happen once per sequence, as the count restarts at 0 with the
        // next one. The builder starts at notification 60, and the Play button follows at 150,
        // leaving the index time to get under way.
        if (StatusTicks == 60) StartIndexBuilder();
        if (StatusTicks == 150 && !host_.PlayButtonEnabled()) host_.EnablePlayButton();
    }
    // Whole frames per second set the pace: 29970 / 1000 = 29, so the text is refreshed at every
    // 29th notification. A rate below 1000 gives 0, which would make the remainder a division by
    // zero.
    const uint32_t every = FrameRate / 1000;
    if (every != 0 && StatusTicks % every == 0) ShowProgress();
    // The disk is measured at the first notification and then at every 60th, which keeps the file
    // system query off the other ones.
    if (StatusTicks > 1 && StatusTicks % 60 != 0) return true;
    switch (CheckDisk()) {
    case 1:
        // The reason is recorded before StopCapture, so it is already in place if the end is
        // reported during that call. PartNumber then moves on to the number of the next part.
        StopPending = true;
        StopAtLimit = true;
        StopDiskFull = false;
        StopCapture();
        ++PartNumber;
        break;
    case 2:
        StopPending = true;
        StopAtLimit = false;
        StopDiskFull = true;
        StopCapture();
        ++PartNumber;
        // Unlike StopPending, this is not cleared by a later check, so the reason remains known
        // until the next StartVideoCapture.
        DiskFullStopped = true;
        break;
    default:
        StopDiskFull = false;
        StopPending = false;
        break;
    }
    return true;
}

// Driver errors are accepted without being shown or stored; the text and number are dropped here.
bool TCaptureProject::ErrorCallback(uint32_t, const std::string&) {
    return true;
}

void TCaptureProject::AppendCapturedList() {
    // LastCaptureVideo tells which name belongs to the latest capture; the snapshot methods clear
    // it and the two capture starts set it, so this has to run before another capture begins.
    const std::string name = LastCaptureVideo ? VideoFile : SnapshotFile;
    const std::tm t = clock::LocalTime();
    const QDate date(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    const QTime time(t.tm_hour, t.tm_min, t.tm_sec);
    const QLocale locale = QLocale::system();
    QString stamp = locale.toString(date, QLocale::ShortFormat);
    // At exactly midnight the entry carries the date alone.
    if (time != QTime(0, 0, 0)) {
        // The long time format without the zone: the list is read on the machine that wrote it.
        QString format = locale.timeFormat(QLocale::LongFormat);
        format.remove(QLatin1String(" t")).remove(QLatin1Char('t'));
        stamp += QLatin1Char(' ') + locale.toString(time, format.trimmed());
    }
    const std::string dir = MainInfo ? MainInfo->DataDir : appcore::DataDirectory();
    // Opened for appending, so earlier entries stay and each call adds one line, such as "name
    // (date time)".
    std::ofstream out(prefix::MapPath(dir + "captured.txt"), std::ios::app);
    out << name << " (" << stamp.toStdString() << ")\n";
    NoteRecordedFile(name);
}
