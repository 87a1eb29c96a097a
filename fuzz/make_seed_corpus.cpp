// Writes the seed corpus of every fuzz target with the system's own writers:
//     make_seed_corpus <folder>        (fuzz/corpus in the source tree)
// One folder a target, a few small valid inputs each.
#include "app/operations.h"
#include "capture/capture_project.h"
#include "capture/timer_recording_file.h"
#include "codec/stream_file.h"
#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "core/channel_block.h"
#include "core/inform_message.h"
#include "core/main_info.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/vfw/avi_writer.h"
#include "platform/vfw/bitmap_file.h"
#include "platform/vfw/index_files.h"
#include "platform/video/video_facts.h"
#include "playback/play_movie_base.h"
#include "simcard/card.h"
#include "simcard/render.h"
#include "simcard/stations.h"
#include "tests/support/test_hosts.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringConverter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <tuple>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

// Builds small valid inputs by running the program's writers inside a throwaway prefix, then reads
// the written files back and stores their bytes in one folder a target, under the corpus folder
// held here. A few seeds are put together by hand, with the leading bytes their target expects in
// front. The prefix and runtime folder variables and this path must be set before the first seed
// is made. The steps run in one process and share its globals and the files in the prefix, so a
// later step sees what an earlier one left. When a writer reports failure, its seed is left out
// and the run goes on.
fs::path out;

// Makes the target's folder on first use and replaces a seed of the same name. Binary mode keeps
// line ends and zero bytes as given.
void Put(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path dir = out / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// care test for empty.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first lines of a file, whole.
std::string Head(const std::string& text, int lines) {
    size_t at = 0;
    // Each pass moves to the next line end: for "a\nb\nc" and 2 lines, `at` becomes 1, then 3, and
    // "a\nb\n" is returned. Text with fewer line ends runs to npos and comes back whole.
    for (int i = 0; i < lines && at != std::string::npos; ++i) at = text.find('\n', at + 1);
    return at == std::string::npos ? text : text.substr(0, at + 1);
}

// `text` (UTF-8) in another character set; empty when it cannot be held there.
std::string Encode(const std::string& text, const char* encoding) {
    iconv_t cd = ::iconv_open(encoding, "UTF-8");
    if (cd == iconv_t(-1)) return {};
    // Room enough for the double-byte code pages used here, where no character takes more bytes
    // than in UTF-8. This `out` hides the corpus folder of the same name.
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    // iconv moves the pointers and counts down what is left on both sides. It returns -1 at a
    // character the target set cannot hold, and then the partial result is dropped.
    const bool ok = ::iconv(cd, &in, &inLeft, &dst, &dstLeft) != size_t(-1);
    ::iconv_close(cd);
    if (!ok) return {};
    // Keeps only what was written: 10 bytes of text give a buffer of 36, and with 28 left over the
    // result is 8 bytes long.
    out.resize(out.size() - dstLeft);
    return out;
}

// A small picture of the virtual card (its test pattern with a frame code), UYVY.
std::vector<uint8_t> CardPicture(int width, int height, uint32_t frame) {
    return simcard::StudioFrame(width, height, frame);
}

// Saves the process-wide channel data twice, without and with capture paths. Both saves go to the
// same file, so the first must be read back before the second replaces it.
void ChannelConfig() {
    TMainInfo info;
    info.ConfigFile = "c:\\VISTREL.cfg";
    TChannelData& data = appcore::ChannelData();
    appcore::SetChannelDefaults(data);
    std::strcpy(data.Block.ChannelName[2], "KVTS");
    data.Block.ChannelFrequency[2] = 5525;
    // The path list is a global and is saved along with the channels, so it is emptied to get the
    // file without paths.
    CapturePaths.clear();
    info.SaveChannelConfig();
    Put("channel_config", "no_paths.cfg", Slurp(prefix::MapPath(info.ConfigFile)));
    CapturePaths = {"c:\\cap\\", "d:\\more captures\\"};
    info.SaveChannelConfig();
    Put("channel_config", "two_paths.cfg", Slurp(prefix::MapPath(info.ConfigFile)));
}

void TimerRecords() {
    TAutoRecordingItem item;
    item.FrameRate = 29970;
    item.InputCode = 2001;
    item.Length = 3600;
    item.Width = 352;
    item.Height = 240;
    item.AudioIndex = 2;
    item.AudioOn = 1;
    item.FileName = "c:\\cap\\news.avi";
    // The end passed below is the start plus 3600 seconds, in step with item.Length: 20:15 to
    // 21:15.
    const QDateTime start(QDate(2026, 12, 24), QTime(20, 15, 0));
    std::vector<uint8_t> rec;
    if (capture::EncodeTimerRecord(capture::FormatRecordingDate(start),
                                   capture::FormatRecordingDate(start.addSecs(3600)), item, rec))
        Put("timer_record", "evening.rec", std::string(rec.begin(), rec.end()));
    // The same item is used again; fields not set here, such as the frame rate and the picture
    // size, carry over from the first record.
    item.InputCode = 12;
    item.AudioOn = 0;
    item.FileName = "d:\\t.avi";
    const QDateTime night(QDate(2027, 1, 1), QTime(0, 0, 5));
    if (capture::EncodeTimerRecord(capture::FormatRecordingDate(night),
                                   capture::FormatRecordingDate(night.addSecs(90)), item, rec))
        Put("timer_record", "new_year.rec", std::string(rec.begin(), rec.end()));
}

// Fills the MainInfo and CaptureProject globals and leaves them set. The three names listed are
// those captured_list_fuzz.cpp creates in its own prefix, so its test for an existing capture
// holds for these lines.
void CapturedList() {
    MainInfo = new TMainInfo();
    MainInfo->AppDir = "c:\\";
    MainInfo->DataDir = "c:\\";
    // The list is written without a window to tell.
    static test::TestCaptureHost host;
    // The project stays in its global after this function returns, so the host handed to it is
    // static and lives as long.
    CaptureProject = new TCaptureProject(host);
    for (const char* name : {"c:\\cap\\movie.avi", "d:\\t.avi"}) {
        CaptureProject->LastCaptureVideo = true;
        CaptureProject->VideoFile = name;
        CaptureProject->AppendCapturedList();
    }
    // The flag goes with the name that is set: VideoFile for the two movies above, SnapshotFile
    // here.
    CaptureProject->LastCaptureVideo = false;
    CaptureProject->SnapshotFile = "c:\\cap\\snap.bmp";
    CaptureProject->AppendCapturedList();
    Put("captured_list", "three.txt", Slurp(prefix::MapPath("c:\\captured.txt")));
}

// The catalogues as shipped (UTF-8), with a byte-order mark, and in an 8-bit code page as older files
// were; the first byte chooses the country.
void Catalogues(const fs::path& source) {
    const std::string english = Head(Slurp(source / "resources/Info/EInfo.txt"), 30);
    const std::string german = Head(Slurp(source / "resources/Info/GInfo.txt"), 30);
    // catalogue_fuzz.cpp takes the first byte modulo 5 as an index into {0, 886, 2, 3, 81}, so
    // '\0' picks country 0 and '\3' country 3. The count-and-character constructor is needed
    // because a "\0" literal would add nothing.
    Put("catalogue", "english.txt", std::string(1, '\0') + english);
    Put("catalogue", "german.txt", std::string(1, '\3') + german);
    Put("catalogue", "german_bom.txt", std::string(1, '\3') + "\xEF\xBB\xBF" + german);
    QStringEncoder latin1(QStringEncoder::Latin1);
    const QByteArray eightBit = latin1.encode(QString::fromUtf8(german.data(), qsizetype(german.size())));
    Put("catalogue", "german_8bit.txt", std::string(1, '\3') + eightBit.toStdString());
    // The Chinese and Japanese ones in the code pages they are shipped in, converted as the build does.
    struct Shipped {
        const char* file;
        const char* encoding;
        char choice;
        const char* name;
    };
    for (const Shipped& c : {Shipped{"CInfo.txt", "BIG5", '\1', "chinese_big5.txt"},
                             Shipped{"SCInfo.txt", "GB2312", '\2', "chinese_gb2312.txt"},
                             Shipped{"JInfo.txt", "SHIFT_JIS", '\4', "japanese_shift_jis.txt"}}) {
        const std::string text = Head(Slurp(source / "i18n" / c.file), 30);
        const std::string coded = Encode(text, c.encoding);
        // Empty means no source text, a code page iconv does not know, or a character it cannot
        // hold; a seed of the choice byte alone would be of no use.
        if (!coded.empty()) Put("catalogue", c.name, std::string(1, c.choice) + coded);
    }
}

void StreamFiles() {
    capdriver::StreamFileWriter w;
    // A zeroed time instead of the clock keeps this argument the same from run to run.
    const uint32_t stream = capdriver::StreamNumberOf(std::tm{}, 3);
    if (w.OpenPath("c:\\seed.zov", stream) != capdriver::StreamFileWriter::OpenResult::Ok) return;
    // The payload sits behind room for a frame header, since the header and payload are handed
    // over as one buffer.
    std::vector<uint8_t> buf(capdriver::kFrameHeaderSize + 64);
    std::string refs[2];
    for (int n = 0; n < 2; ++n) {
        // Refilled for each frame, with steps of 3 and then 4, so the payloads differ: the last
        // byte is 189 in the first and 252 in the second.
        for (size_t i = 0; i < 64; ++i) buf[capdriver::kFrameHeaderSize + i] = uint8_t(i * (n + 3));
        const size_t len = w.WriteFrame(buf.data(), 64, n == 1, 100 + n);
        // Taken after WriteFrame, from the start of the buffer and as long as the call reported,
        // so the header space is included.
        refs[n].assign(reinterpret_cast<const char*>(buf.data()), len);
    }
    // Closed before the file is read back. Each seed is then one reference followed by the same
    // two-frame file.
    w.Close();
    const std::string file = Slurp(prefix::MapPath("c:\\seed.zov"));
    Put("stream_file", "raw_reference.bin", refs[0] + file);
    Put("stream_file", "reference.bin", refs[1] + file);
}

void Messages() {
    std::string frames;
    for (const messages::Frame f :
         {messages::Frame{0x0401, 1, 2}, messages::Frame{0x8001, 0xFFFFFFFF, 0x80000000},
          messages::Frame{0x0010, 0, 0}}) {
        unsigned char b[messages::kFrameSize];
        messages::EncodeFrame(f, b);
        frames.append(reinterpret_cast<const char*>(b), sizeof b);
    }
    Put("message_frame", "three.bin", frames);
    Put("message_frame", "cut_off.bin", frames.substr(0, 20));
    // A window's entry as a running program writes it.
    QObject window;
    // The entry is read while the window is still registered. The runtime folder belongs to this
    // run alone, so no other program's entry is picked up.
    if (messages::RegisterWindow("TfrmMain", "Vistrel & co", &window))
        for (const auto& e : fs::directory_iterator(prefix::RuntimeDir()))
            if (e.path().extension() == ".win") Put("win_file", "main.win", Slurp(e.path()));
    // The window is a local object, so its registration must end before it goes out of scope.
    messages::UnregisterWindow(&window);
}

void CardSettings() {
    std::string list;
    char line[96];
    for (const auto& s : simcard::DefaultStations()) {
        std::string name = s.name; // a name is one word in the file
        std::replace(name.begin(), name.end(), ' ', '_');
        // The carrier is split into whole and hundredths: 5525 prints as 55.25, and %02d keeps the
        // zero in 5505 as 55.05. A flag word is written for a station that is off, none for one
        // that is on.
        std::snprintf(line, sizeof line, "%d.%02d %s %s%s%s%s\n", s.carrier10kHz / 100, s.carrier10kHz % 100,
                      video::kStandardNames[size_t(s.standard)], name.c_str(), s.stereo ? " stereo" : "",
                      s.sap ? " sap" : "", s.on ? "" : " off");
        list += line;
    }
    Put("stations", "default.txt", "# the virtual card's default stations\n" + list);
    for (const auto model : simcard::AllModels())
        Put("card_ini", std::string("model_") + simcard::InfoOf(model).name + ".ini",
            std::string("model=") + simcard::InfoOf(model).name + "\n");
    // Blanks around one '=' and a CR LF end give the parser something to trim;
    // i2cport_ini_fuzz.cpp checks that values come out without either.
    Put("i2cport_ini", "i2c_dev.ini", "[i2cport]\nbackend=i2c-dev\ndevice = /dev/i2c-1\r\n");
    Put("i2cport_ini", "virtual.ini", "# the virtual card\nbackend=virtual\n");
}

void PaletteBitmap() {
    vfw::BitmapInfoHeader h;
    h.width = 4;
    h.height = 2;
    h.bitCount = 8;
    // 4 by 2 pixels at one byte each; a row of 4 bytes is already a multiple of four and needs no
    // padding.
    h.sizeImage = 8;
    std::vector<uint8_t> palette(1024);
    for (size_t i = 0; i < 256; ++i) {
        // Three different ramps tell the channels apart: entry 100 holds 100, 155 and 188 (700
        // modulo 256). The fourth byte of each entry stays zero.
        palette[4 * i] = uint8_t(i);
        palette[4 * i + 1] = uint8_t(255 - i);
        palette[4 * i + 2] = uint8_t(i * 7);
    }
    const uint8_t bits[8] = {0, 1, 2, 3, 252, 253, 254, 255};
    const fs::path file = prefix::MapPath("c:\\captue.bmp");
    if (vfw::WriteBitmapFile(file, h, bits, sizeof bits, palette))
        Put("palette_bitmap", "captue.bmp", Slurp(file));
}

// Every call rewrites the same setting file, so each result is read back before the next call.
void Wallpaper() {
    const fs::path setting = prefix::RuntimeDir() / "desktop-wallpaper";
    if (app::ApplyDesktopWallpaper("")) Put("wallpaper", "none", Slurp(setting));
    const fs::path bmp = prefix::WindowsDir() / "Colorkey.bmp";
    // A stub with just the bitmap signature, put in the Windows folder before the bare name is
    // applied.
    std::ofstream(bmp) << "BM";
    if (app::ApplyDesktopWallpaper("Colorkey.bmp")) Put("wallpaper", "bare_name", Slurp(setting));
    if (app::ApplyDesktopWallpaper("c:\\captue.bmp")) Put("wallpaper", "stored_path", Slurp(setting));
}

// Recordings as the capture writes them: pictures of the card, uncompressed and in ZOV2, with sound; and
// the same recording with its two index files, as the time-shift engine opens them.
void Recordings() {
    constexpr int W = 32, H = 16;
    // The quality word in the stream's format and the encoder's setting are given the same 8 and
    // 40; change them together.
    const uint32_t word = codec::ConcreteQualityWord({8, 40}, false);
    codec::Zov2Encoder enc;
    enc.SetQuality(8, 40);
    // Sized once for the largest payload of this shape and used again for every frame.
    std::vector<uint8_t> payload(codec::Zov2Encoder::MaxPayloadSize(W, H, false));
    for (const bool zov2 : {false, true}) {
        const fs::path file = prefix::MapPath(zov2 ? "c:\\rec\\zov2.avi" : "c:\\rec\\uyvy.avi");
        fs::create_directories(file.parent_path());
        const fs::path vdx = fs::path(file).replace_extension(".vdx"),
                       adx = fs::path(file).replace_extension(".adx");
        vfw::AviWriter w;
        vfw::AviWriter::Config c;
        c.video = zov2 ? vfw::VideoFormat::Extended(W, H, 16, vfw::kFccZOV2, word, vfw::kFccZOV2)
                       : vfw::VideoFormat::Plain(W, H, 16, vfw::kFccUYVY);
        c.microSecPerFrame = 33367;
        c.hasAudio = true;
        c.audio = vfw::WaveFormat::Pcm(11025, 16, 2);
        if (!w.Create(file, c)) continue;
        // 64 stereo samples a frame: 128 values, 256 bytes.
        std::vector<int16_t> sound(2 * 64);
        for (uint32_t n = 0; n < 3; ++n) {
            const auto pic = CardPicture(W, H, n);
            if (zov2) {
                // The second argument is the row length in bytes: UYVY takes two bytes a pixel, so
                // 64 for a width of 32.
                const size_t len = enc.Encode(pic.data(), W * 2, W, H, false, payload.data(), payload.size());
                w.AddVideoFrame(payload.data(), uint32_t(len));
            } else {
                w.AddVideoFrame(pic.data(), uint32_t(pic.size()));
            }
            // The last argument goes 0, 64, 128, so each block carries on where the one before it
            // ended.
            simcard::Card::Instance().RenderAudio(sound.data(), 64, 11025, n * 64);
            w.AddAudio(sound.data(), uint32_t(sound.size() * sizeof(int16_t)));
        }
        // The recording must be closed before it is read back here and indexed below.
        w.Close();
        const std::string avi = Slurp(file);
        Put("avi_reader", file.filename().string(), avi);
        if (!zov2) continue;
        // The index reader's input: the two index files' lengths, the files, then the recording.
        vfw::IndexBuilder builder(file, vdx, adx);
        if (builder.Poll(1000, {}) != vfw::IndexBuilder::State::Ended) continue;
        const std::string v = Slurp(vdx), a = Slurp(adx);
        // The lengths are stored in two bytes each, so a longer index file could not be described.
        // An empty audio index is let through, an empty video index is not.
        if (v.empty() || v.size() > 0xFFFF || a.size() > 0xFFFF) continue;
        // Low byte first, as index_reader_fuzz.cpp puts them together: a length of 300 is stored
        // as 0x2C, 0x01.
        const char lengths[4] = {char(v.size() & 0xFF), char(v.size() >> 8), char(a.size() & 0xFF),
                                 char(a.size() >> 8)};
        Put("index_reader", "zov2_indexed.bin", std::string(lengths, 4) + v + a + avi);
    }
}

// ZOV2 payloads as the coder writes them; the first four bytes give the decoder the picture's shape
// (width / 2 - 1, height - 1, Q, field mode).
void Zov2Payloads() {
    for (const auto& [w, h, q] : {std::tuple{32, 16, 8}, std::tuple{48, 24, 24}}) {
        codec::Zov2Encoder enc;
        enc.SetQuality(q, 40);
        std::vector<uint8_t> payload(codec::Zov2Encoder::MaxPayloadSize(w, h, false));
        const auto pic = CardPicture(w, h, 7);
        const size_t len = enc.Encode(pic.data(), w * 2, w, h, false, payload.data(), payload.size());
        // For 32 by 16 at Q 8 this gives 15, 15, 8, 0; for 48 by 24 at Q 24 it gives 23, 23, 24,
        // 0.
        const char shape[4] = {char(w / 2 - 1), char(h - 1), char(q), 0};
        Put("zov2_decoder", "card_" + std::to_string(w) + "x" + std::to_string(h) + ".bin",
            std::string(shape, 4) + std::string(reinterpret_cast<const char*>(payload.data()), len));
    }
}

// The settings hive and an INI file as the program saves them.
void Settings() {
    {
        auto key = registry::Open(registry::Root::Hkcu, "SOFTWARE\\ZOVA\\Vistrel", true);
        key.WriteDword("VideoWidth", 352);
        key.WriteString("CapturePath", "c:\\cap\\");
        // Quotes and an equals sign inside the value make the saved hive show how such characters
        // are written.
        key.WriteString("Title", "Vistrel \"2.0\" = TV");
        // The key is closed before the hive file is read back below.
        key.Close();
    }
    Put("registry_hive", "HKCU.reg", Slurp(prefix::RegistryDir() / "HKCU.reg"));
    profile::WriteString("seed.ini", "boot", "shell", "vistrel");
    profile::WriteString("seed.ini", "Zovacap.drv", "VideoStandard", "3");
    profile::WriteString("seed.ini", "Zovacap.drv", "ZOVX_OUT", "c:\\zov");
    Put("profile_ini", "system.ini", Slurp(prefix::WindowsDir() / "seed.ini"));
}

// A playback project: a count, then 360-byte entries of a name (256 bytes, ended by a zero) and a size.
void PlaybackProject() {
    const char* names[] = {"c:\\cap\\part1.avi", "c:\\cap\\part2.avi"};
    // The zero fill does part of the work: it ends the names, which are copied without their own
    // zero, and supplies the upper bytes of the count and sizes.
    std::string bytes(4 + 2 * kProjectEntryBytes, '\0');
    bytes[0] = 2;
    for (size_t i = 0; i < 2; ++i) {
        std::memcpy(bytes.data() + 4 + i * kProjectEntryBytes, names[i], std::strlen(names[i]));
        // The size follows the 256-byte name, low byte first, so offset 257 is its second byte: 1
        // there means 256, 2 means 512.
        bytes[4 + i * kProjectEntryBytes + 257] = char(i + 1); // a size of 256 or 512 bytes
    }
    Put("avp_reader", "two_parts.avp", bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seed_corpus <source folder> <corpus folder>\n");
        return 2;
    }
    // The process id keeps runs side by side apart.
    const fs::path work = fs::temp_directory_path() / ("vistrel-seeds-" + std::to_string(::getpid()));
    fs::create_directories(work / "run");
    ::setenv("VISTREL_PREFIX", work.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    QCoreApplication app(argc, argv);
    out = argv[2];
    ChannelConfig();
    TimerRecords();
    CapturedList();
    Catalogues(argv[1]);
    StreamFiles();
    Messages();
    CardSettings();
    // Comes before Wallpaper, which names the c:\captue.bmp written here.
    PaletteBitmap();
    Wallpaper();
    Recordings();
    Zov2Payloads();
    Settings();
    PlaybackProject();
    std::error_code ec;
    // With an error code, a folder that cannot be removed neither throws nor changes the exit
    // status.
    fs::remove_all(work, ec);
    return 0;
}
