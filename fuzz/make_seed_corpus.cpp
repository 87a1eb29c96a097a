// Writes the seed corpus of every fuzz target with the system's own writers:
//     make_seed_corpus <folder>        (fuzz/corpus in the source tree)
// One folder a target, a few small valid inputs each.
#include "app/operations.h"
#include "capture/capture_project.h"
#include "capture/timer_recording_file.h"
#include "codec/stream_file.h"
#include "core/channel_block.h"
#include "core/inform_message.h"
#include "core/main_info.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/vfw/bitmap_file.h"
#include "platform/video/video_facts.h"
#include "simcard/card.h"
#include "simcard/stations.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringConverter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

fs::path out;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path dir = out / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first lines of a file, whole.
std::string Head(const std::string& text, int lines) {
    size_t at = 0;
    for (int i = 0; i < lines && at != std::string::npos; ++i) at = text.find('\n', at + 1);
    return at == std::string::npos ? text : text.substr(0, at + 1);
}

void ChannelConfig() {
    TMainInfo info;
    info.ConfigFile = "c:\\VISTREL.cfg";
    TChannelData& data = appcore::ChannelData();
    appcore::SetChannelDefaults(data);
    std::strcpy(data.Block.ChannelName[2], "KVTS");
    data.Block.ChannelFrequency[2] = 5525;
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
    const QDateTime start(QDate(2026, 12, 24), QTime(20, 15, 0));
    std::vector<uint8_t> rec;
    if (capture::EncodeTimerRecord(capture::FormatRecordingDate(start),
                                   capture::FormatRecordingDate(start.addSecs(3600)), item, rec))
        Put("timer_record", "evening.rec", std::string(rec.begin(), rec.end()));
    item.InputCode = 12;
    item.AudioOn = 0;
    item.FileName = "d:\\t.avi";
    const QDateTime night(QDate(2027, 1, 1), QTime(0, 0, 5));
    if (capture::EncodeTimerRecord(capture::FormatRecordingDate(night),
                                   capture::FormatRecordingDate(night.addSecs(90)), item, rec))
        Put("timer_record", "new_year.rec", std::string(rec.begin(), rec.end()));
}

void CapturedList() {
    MainInfo = new TMainInfo();
    MainInfo->AppDir = "c:\\";
    CaptureProject = new TCaptureProject();
    for (const char* name : {"c:\\cap\\movie.avi", "d:\\t.avi"}) {
        CaptureProject->LastCaptureVideo = true;
        CaptureProject->VideoFile = name;
        CaptureProject->AppendCapturedList();
    }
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
    Put("catalogue", "english.txt", std::string(1, '\0') + english);
    Put("catalogue", "german.txt", std::string(1, '\3') + german);
    Put("catalogue", "german_bom.txt", std::string(1, '\3') + "\xEF\xBB\xBF" + german);
    QStringEncoder latin1(QStringEncoder::Latin1);
    const QByteArray eightBit = latin1.encode(QString::fromUtf8(german.data(), qsizetype(german.size())));
    Put("catalogue", "german_8bit.txt", std::string(1, '\3') + eightBit.toStdString());
}

void StreamFiles() {
    capdriver::StreamFileWriter w;
    const uint32_t stream = capdriver::StreamNumberOf(std::tm{}, 3);
    if (w.OpenPath("c:\\seed.zov", stream) != capdriver::StreamFileWriter::OpenResult::Ok) return;
    std::vector<uint8_t> buf(capdriver::kFrameHeaderSize + 64);
    std::string refs[2];
    for (int n = 0; n < 2; ++n) {
        for (size_t i = 0; i < 64; ++i) buf[capdriver::kFrameHeaderSize + i] = uint8_t(i * (n + 3));
        const size_t len = w.WriteFrame(buf.data(), 64, n == 1, 100 + n);
        refs[n].assign(reinterpret_cast<const char*>(buf.data()), len);
    }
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
    if (messages::RegisterWindow("TfrmMain", "Vistrel & co", &window))
        for (const auto& e : fs::directory_iterator(prefix::RuntimeDir()))
            if (e.path().extension() == ".win") Put("win_file", "main.win", Slurp(e.path()));
    messages::UnregisterWindow(&window);
}

void CardSettings() {
    std::string list;
    char line[96];
    for (const auto& s : simcard::DefaultStations()) {
        std::string name = s.name; // a name is one word in the file
        std::replace(name.begin(), name.end(), ' ', '_');
        std::snprintf(line, sizeof line, "%d.%02d %s %s%s%s%s\n", s.carrier10kHz / 100, s.carrier10kHz % 100,
                      video::kStandardNames[size_t(s.standard)], name.c_str(), s.stereo ? " stereo" : "",
                      s.sap ? " sap" : "", s.on ? "" : " off");
        list += line;
    }
    Put("stations", "default.txt", "# the virtual card's default stations\n" + list);
    for (const auto model : simcard::AllModels())
        Put("card_ini", std::string("model_") + simcard::InfoOf(model).name + ".ini",
            std::string("\0model=", 7) + simcard::InfoOf(model).name + "\n");
    Put("card_ini", "i2c_dev.ini", "\1[i2cport]\nbackend=i2c-dev\ndevice = /dev/i2c-1\r\n");
    Put("card_ini", "virtual.ini", "\1# the virtual card\nbackend=virtual\n");
}

void PaletteBitmap() {
    vfw::BitmapInfoHeader h;
    h.width = 4;
    h.height = 2;
    h.bitCount = 8;
    h.sizeImage = 8;
    std::vector<uint8_t> palette(1024);
    for (size_t i = 0; i < 256; ++i) {
        palette[4 * i] = uint8_t(i);
        palette[4 * i + 1] = uint8_t(255 - i);
        palette[4 * i + 2] = uint8_t(i * 7);
    }
    const uint8_t bits[8] = {0, 1, 2, 3, 252, 253, 254, 255};
    const fs::path file = prefix::MapPath("c:\\captue.bmp");
    if (vfw::WriteBitmapFile(file, h, bits, sizeof bits, palette))
        Put("palette_bitmap", "captue.bmp", Slurp(file));
}

void Wallpaper() {
    const fs::path setting = prefix::RuntimeDir() / "desktop-wallpaper";
    if (app::ApplyDesktopWallpaper("")) Put("wallpaper", "none", Slurp(setting));
    const fs::path bmp = prefix::WindowsDir() / "Colorkey.bmp";
    std::ofstream(bmp) << "BM";
    if (app::ApplyDesktopWallpaper("Colorkey.bmp")) Put("wallpaper", "bare_name", Slurp(setting));
    if (app::ApplyDesktopWallpaper("c:\\captue.bmp")) Put("wallpaper", "stored_path", Slurp(setting));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seed_corpus <source folder> <corpus folder>\n");
        return 2;
    }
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
    PaletteBitmap();
    Wallpaper();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
