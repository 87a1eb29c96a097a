// recsched.exe — the schedule agent of timer recordings.
//
//   recsched.exe setup
//       a small window to plan one recording (start, end, input or channel, size, format, audio, file).
//   recsched.exe add --start "YYYY-MM-DD HH:MM:SS" --seconds N [--input 0|2000|2001|CHANNEL]
//                    [--size WxH] [--format INDEX] [--rate MILLIFPS] [--audio INDEX] [--file NAME]
//
// Both write zovaauto.rec (the 492-byte record) into the agent's own directory, which is the
// application directory, wait until the start time and then start "vistrel zova_auto_rec" from that
// directory, or tell a copy already running to record (message 0x801C). The agent keeps no schedule of its
// own: one plan at a time, as the file holds one record.
//
// Exit status: 0 when the application was started, 1 when the file could not be written or the
// application could not be started, 2 on bad usage.
#include "capture/timer_recording_file.h"
#include "core/app_messages.h"
#include "platform/clock/clock.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/process/process.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QCheckBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using vistrel::capture::EncodeTimerRecord;
using vistrel::capture::FormatRecordingDate;

// Plans one recording and hands it to the main application at its start time. RunAdd fills a Plan
// from the command line and RunSetup from a PlanDialog; both begin with DefaultItem. WritePlan
// then derives the end, stores the record beside the program, and only afterwards does the agent
// wait. When MsUntil reaches zero, StartApplication tells a running copy to record or starts a new
// one. The record has to be written before that step, because neither the message nor the start
// argument carries the plan.
struct Plan {
    QDateTime start;
    int seconds = 0;
    TAutoRecordingItem item;
};

// The add command creates no Qt application object, so its directory comes from argv[0], made
// absolute against the current directory. Setup asks Qt instead. The slash at the end lets callers
// append a file name directly.
std::string ProgramDir(const char* argv0) {
    const QString dir = QCoreApplication::instance()
                            ? QCoreApplication::applicationDirPath()
                            : QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
    return dir.toStdString() + "/";
}

// Fills Length, Start and End of the item itself, so callers set only start and seconds. A start
// at 23:59:30 with 60 seconds gives an end at 00:00:30 on the next day. On failure err holds the
// reason and the result is false.
bool WritePlan(const std::string& dir, Plan& plan, std::string& err) {
    plan.item.Length = plan.seconds;
    const QDateTime end = plan.start.addSecs(plan.seconds);
    plan.item.Start = vistrel::capture::ToDateTimeValue(plan.start);
    plan.item.End = vistrel::capture::ToDateTimeValue(end);
    std::vector<uint8_t> record;
    if (!EncodeTimerRecord(FormatRecordingDate(plan.start), FormatRecordingDate(end), plan.item, record)) {
        err = "the file name is too long";
        return false;
    }
    const std::string file = dir + vistrel::capture::kTimerRecordFile;
    std::string why;
    // The string is built from the iterators and not from a C string, so zero bytes inside the
    // binary record are kept.
    if (!vistrel::prefix::AtomicWriteFile(file, std::string(record.begin(), record.end()), &why)) {
        err = "cannot write " + file + ": " + why;
        return false;
    }
    return true;
}

bool StartApplication(const std::string& dir) {
    // A program already running would only be brought to the front by a second copy, which then ends:
    // the running one is told to record instead, as it would be by its own start with the argument.
    if (const auto running = vistrel::messages::FindWindow(vistrel::appmsg::kVideoWindowClass);
        running && vistrel::messages::PostAppMessage(running, vistrel::appmsg::kStartTimerRecording, 0, 0))
        return true;
    // Also reached when a window was found but the message could not be posted, so the recording
    // still gets its chance.
    return vistrel::process::StartProgram(dir + "vistrel", {"zova_auto_rec"}, dir);
}

// Milliseconds until the start time (0 when it has passed).
int64_t MsUntil(const QDateTime& start) {
    const auto now = vistrel::clock::Current().Now();
    // Both times are milliseconds since the epoch, so the difference doesn't depend on the time
    // zone in which the start was entered.
    const int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const int64_t left = start.toMSecsSinceEpoch() - nowMs;
    return left > 0 ? left : 0;
}

// Accepts a decimal number only if it makes up the whole text: "12x" and an empty text are
// refused, as are values outside 32 bits. On failure out keeps its old value.
bool ParseInt(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || end == text || v < INT32_MIN || v > INT32_MAX) return false;
    out = int(v);
    return true;
}

void DefaultItem(TAutoRecordingItem& item) {
    // The rate is in thousandths of a frame per second, so 29970 means 29.97. Start, End and
    // Length are not set here; WritePlan derives them.
    item.FrameRate = 29970;
    item.InputCode = 0;
    item.Width = 352;
    item.Height = 240;
    item.FormatIndex = 0;
    item.AudioIndex = 0;
    item.AudioOn = 0;
    item.FileName = "c:\\autorec.avi";
}

int Usage() {
    std::fprintf(stderr,
                 "usage: recsched.exe setup\n"
                 "       recsched.exe add --start \"YYYY-MM-DD HH:MM:SS\" --seconds N [--input "
                 "0|2000|2001|CHANNEL]\n"
                 "                        [--size WxH] [--format INDEX] [--rate MILLIFPS] [--audio INDEX] "
                 "[--file NAME]\n");
    // Returns the exit status for bad usage, so callers can simply return Usage().
    return 2;
}

// Reads options in pairs of name and value, and the last value wins if an option is repeated. In
// most branches the number check is part of the condition, so a bad value such as "--seconds 0"
// falls through to the final else and prints the usage. No file is written until the whole line
// has been accepted.
int RunAdd(int argc, char** argv) {
    Plan plan;
    DefaultItem(plan.item);
    bool haveStart = false, haveSeconds = false;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) return Usage();
        const char* v = argv[++i];
        int n = 0;
        if (opt == "--start") {
            plan.start =
                QDateTime::fromString(QString::fromLocal8Bit(v), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!plan.start.isValid()) return Usage();
            haveStart = true;
        } else if (opt == "--seconds" && ParseInt(v, n) && n > 0) {
            plan.seconds = n;
            haveSeconds = true;
        } else if (opt == "--input" && ParseInt(v, n) && n >= 0) {
            plan.item.InputCode = n;
        } else if (opt == "--size") {
            int w = 0, h = 0;
            // For "352x240", the text before the x gives 352 and the text after it 240. A second
            // x, as in "352x240x1", fails because ParseInt wants the whole rest to be a number.
            const char* x = std::strchr(v, 'x');
            if (!x || !ParseInt(std::string(v, x).c_str(), w) || !ParseInt(x + 1, h) || w <= 0 || h <= 0)
                return Usage();
            plan.item.Width = w;
            plan.item.Height = h;
        } else if (opt == "--format" && ParseInt(v, n) && n >= 0) {
            plan.item.FormatIndex = n;
        } else if (opt == "--rate" && ParseInt(v, n) && n > 0) {
            plan.item.FrameRate = n;
        } else if (opt == "--audio" && ParseInt(v, n) && n >= 0) {
            plan.item.AudioIndex = n;
            // Naming an audio format also switches audio on, which is off by default.
            plan.item.AudioOn = 1;
        } else if (opt == "--file" && *v) {
            plan.item.FileName = v;
        } else {
            return Usage();
        }
    }
    if (!haveStart || !haveSeconds) return Usage();
    const std::string dir = ProgramDir(argv[0]);
    std::string err;
    if (!WritePlan(dir, plan, err)) {
        std::fprintf(stderr, "recsched.exe: %s\n", err.c_str());
        return 1;
    }
    // Sleeps for at most a second at a time and reads the clock again, so a change of the system
    // time is noticed soon. With 2500 ms left the sleeps are about 1000, 1000 and 500 ms. A start
    // time already past skips the loop and starts at once.
    for (int64_t left = MsUntil(plan.start); left > 0; left = MsUntil(plan.start))
        vistrel::clock::Current().Sleep(uint32_t(left > 1000 ? 1000 : left));
    if (!StartApplication(dir)) {
        std::fprintf(stderr, "recsched.exe: cannot start %svistrel\n", dir.c_str());
        return 1;
    }
    return 0;
}

// The planning window.
class PlanDialog : public QDialog {
public:
    PlanDialog() {
        setObjectName(QStringLiteral("frmScheduleAgent"));
        setWindowTitle(QStringLiteral("Vistrel Schedule Agent"));
        auto* form = new QFormLayout(this);
        // The window opens with a plan that is valid as it stands: it starts in a minute and lasts
        // an hour.
        const QDateTime soon = QDateTime::currentDateTime().addSecs(60);
        start = new QDateTimeEdit(soon, this);
        end = new QDateTimeEdit(soon.addSecs(3600), this);
        start->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        end->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        input = new QComboBox(this);
        // The order of the first three entries must match kInputCodes in Fill, and the channel
        // entry must stay last.
        input->addItems({QStringLiteral("Current input"), QStringLiteral("S-Video"),
                         QStringLiteral("Composite"), QStringLiteral("TV channel")});
        channel = new QSpinBox(this);
        channel->setRange(1, 130);
        size = new QComboBox(this);
        // Fill splits the chosen text at the x, so a new size must keep this form.
        size->addItems({QStringLiteral("352x240"), QStringLiteral("352x288"), QStringLiteral("704x480"),
                        QStringLiteral("704x576"), QStringLiteral("320x240")});
        format = new QComboBox(this);
        // The position in this list is stored as FormatIndex, so reordering the entries changes
        // what a plan asks for.
        format->addItems({QStringLiteral("ZOV2"), QStringLiteral("UYVY"), QStringLiteral("24 bit RGB"),
                          QStringLiteral("16 bit RGB"), QStringLiteral("8 bit")});
        audioOn = new QCheckBox(QStringLiteral("Record audio"), this);
        audio = new QComboBox(this);
        // Gives twelve entries, numbered rate * 4 + kind, whose position is stored as AudioIndex.
        // "44100Hz 16bit stereo" is 2 * 4 + 3 = 11.
        for (const char* rate : {"11025Hz", "22050Hz", "44100Hz"})
            for (const char* kind : {" 8bit mono", " 8bit stereo", " 16bit mono", " 16bit stereo"})
                audio->addItem(QString::fromLatin1(rate) + QString::fromLatin1(kind));
        file = new QLineEdit(QStringLiteral("c:\\autorec.avi"), this);
        form->addRow(QStringLiteral("Start"), start);
        form->addRow(QStringLiteral("End"), end);
        form->addRow(QStringLiteral("Input"), input);
        form->addRow(QStringLiteral("Channel"), channel);
        form->addRow(QStringLiteral("Size"), size);
        form->addRow(QStringLiteral("Format"), format);
        form->addRow(audioOn, audio);
        form->addRow(QStringLiteral("File"), file);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    // Turns the widgets into a plan. It returns false for an end that is not after the start or
    // for an empty file name, and the plan is then only partly filled and must not be used.
    bool Fill(Plan& plan) const {
        DefaultItem(plan.item);
        plan.start = start->dateTime();
        plan.seconds = int(start->dateTime().secsTo(end->dateTime()));
        if (plan.seconds <= 0 || file->text().isEmpty()) return false;
        static constexpr int kInputCodes[] = {0, 2000, 2001};
        // Channels and input codes share one number. The channel box allows 1 to 130, so a channel
        // can't be mistaken for 0, 2000 or 2001.
        plan.item.InputCode =
            input->currentIndex() < 3 ? kInputCodes[input->currentIndex()] : channel->value();
        const QStringList wh = size->currentText().split(QLatin1Char('x'));
        plan.item.Width = wh.value(0).toInt();
        plan.item.Height = wh.value(1).toInt();
        plan.item.FormatIndex = format->currentIndex();
        plan.item.AudioOn = audioOn->isChecked() ? 1 : 0;
        plan.item.AudioIndex = audio->currentIndex();
        plan.item.FileName = file->text().toStdString();
        return true;
    }

    QDateTimeEdit *start, *end;
    QComboBox *input, *size, *format, *audio;
    QSpinBox* channel;
    QCheckBox* audioOn;
    QLineEdit* file;
};

int RunSetup(int argc, char** argv) {
    QApplication app(argc, argv);
    PlanDialog dialog;
    // Cancelling is not an error: nothing is written and the exit status is 0.
    if (dialog.exec() != QDialog::Accepted) return 0;
    Plan plan;
    if (!dialog.Fill(plan)) {
        std::fprintf(stderr, "recsched.exe: the end must lie after the start, and a file name is needed\n");
        return 1;
    }
    const std::string dir = ProgramDir(argv[0]);
    std::string err;
    if (!WritePlan(dir, plan, err)) {
        std::fprintf(stderr, "recsched.exe: %s\n", err.c_str());
        return 1;
    }
    // Stays 1 unless the timer runs and the application is started, so an event loop that ends
    // early counts as a failure.
    int status = 1;
    // The delay is worked out once, here; a start time already past gives 0 and fires as soon as
    // the event loop runs. The lambda refers to local variables, which live on until exec returns.
    QTimer::singleShot(std::chrono::milliseconds(MsUntil(plan.start)), &app, [&] {
        status = StartApplication(dir) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Only setup creates a QApplication, so add can also run where no display is available.
    if (argc >= 2 && std::strcmp(argv[1], "setup") == 0) return RunSetup(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "add") == 0) return RunAdd(argc, argv);
    return Usage();
}
