// The real program, started as a user would (offscreen), in a temporary prefix and application folder.
#include "core/main_info.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

// The program copied into a folder of its own, so that its application-folder files (VISTREL.cfg,
// AutoRec.log) land there and not in the build tree. Its libraries are found through the build's rpath.
class AppE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        fs::create_directories(appDir_);
        fs::copy_file(test::AppDir() / "vistrel", appDir_ / "vistrel");
        fs::copy(test::AppDir() / "Info", appDir_ / "Info", fs::copy_options::recursive);
        // Time shifting plays its recording through the index the index builder writes.
        fs::copy_file(test::AppDir() / "MakeIndex.exe", appDir_ / "MakeIndex.exe");
        // No tip dialog: nobody is there to answer it.
        registry::Key key = registry::Open(registry::Root::Hkcu, appcore::kSettingsKey, true);
        ASSERT_TRUE(key);
        key.WriteDword("SHOWTIP", 0);
        key.WriteDword("CHANNELINDEX", 17);
        ASSERT_TRUE(key.Close());
    }
    void TearDown() override {
        for (QProcess* p : {&first_, &second_})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }
    void Start(QProcess& p) {
        p.setProgram(QString::fromStdString((appDir_ / "vistrel").string()));
        p.setArguments({"-platform", "offscreen"});
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    // Waits until the video window of a running copy can be found.
    bool WaitForVideoWindow(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (messages::FindWindow("VISTREL")) return true;
            if (first_.state() == QProcess::NotRunning) return false;
            QThread::msleep(50);
        }
        return false;
    }

    test::TempPrefix prefix_;
    fs::path appDir_;
    QProcess first_, second_;
};

} // namespace

TEST_F(AppE2ETest, StartsShowsItsWindowsAndShutsDownSavingTheSettings) {
    Start(first_);
    ASSERT_TRUE(WaitForVideoWindow(30000)) << first_.readAllStandardError().toStdString();

    // A second copy brings the first to the front and ends at once, without windows of its own.
    Start(second_);
    ASSERT_TRUE(second_.waitForFinished(15000));
    EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second_.exitCode(), 0);
    EXPECT_EQ(first_.state(), QProcess::Running);
    // The request travels through the first copy's event loop: wait until it has been handled.
    std::string log;
    QElapsedTimer waited;
    waited.start();
    while (log.find("another copy asked to come to the front") == std::string::npos &&
           waited.elapsed() < 10000) {
        first_.waitForReadyRead(100);
        log += first_.readAllStandardError().toStdString();
    }

    // Closing (as the session manager does) runs the shutdown sequence.
    ::kill(static_cast<pid_t>(first_.processId()), SIGTERM);
    ASSERT_TRUE(first_.waitForFinished(30000));
    EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first_.exitCode(), 0);
    log += first_.readAllStandardError().toStdString();
    EXPECT_NE(log.find("another copy asked to come to the front"), std::string::npos) << log;
    // Every start-up and shutdown step is carried out by its part: none reports itself missing.
    EXPECT_EQ(log.find("not built yet"), std::string::npos) << log;

    registry::Key key = registry::Open(registry::Root::Hkcu, appcore::kSettingsKey, false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key.ValueNames().size(), 34u); // every value but the read-only SHOWFPS
    EXPECT_EQ(key.ReadDword("SHOWTIP").value, 0u);
    // The missing channel configuration reset the channel to 1, and that is what was saved.
    EXPECT_EQ(key.ReadDword("CHANNELINDEX").value, 1u);
    EXPECT_EQ(key.ReadDword("CONTRAST").value, 144u);
    EXPECT_EQ(fs::file_size(appDir_ / "VISTREL.cfg"), 11268u + 4u);
}

namespace {

// Remote commands reach the running copy's video window as message 0x81F4.
void Remote(int command) {
    messages::PostAppMessage(messages::FindWindow("VISTREL"), 0x81F4, uintptr_t(command), 0);
}

std::vector<fs::path> FilesMatching(const fs::path& dir, const std::string& start, const std::string& ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(start, 0) == 0 && e.path().extension() == ext) out.push_back(e.path());
    }
    return out;
}

} // namespace

// Quitting from each mode the remote control reaches, by the session's signal and by the remote's exit
// key: the whole shutdown runs, the settings are saved, a time-shift buffer is deleted and a recording cut
// short is kept and listed.
TEST_F(AppE2ETest, QuittingFromEachModeEndsCleanly) {
    enum class Quit { Signal, RemoteExit };
    struct Case {
        const char* what;
        std::vector<int> commands; // remote commands, a second apart
        Quit quit;
        bool recording; // a recording is cut short and must be listed
    } cases[] = {
        {"live window", {}, Quit::Signal, false},
        {"full screen", {16}, Quit::RemoteExit, false},
        {"time shifting", {24}, Quit::Signal, false},
        {"time-shift playback", {24, 0, 0, 0, 0, 22, 0}, Quit::Signal, false},
        {"time-shift playback, exit key", {24, 0, 0, 0, 0, 22, 0}, Quit::RemoteExit, false},
        {"video capture", {23, 0}, Quit::Signal, true},
    };
    const fs::path driveC = prefix_.path() / "prefix" / "drive_c";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(appDir_ / "captured.txt");
        Start(first_);
        ASSERT_TRUE(WaitForVideoWindow(30000)) << first_.readAllStandardError().toStdString();
        for (int command : c.commands) {
            if (command) Remote(command);
            QThread::msleep(1000);
        }
        if (c.quit == Quit::Signal)
            ::kill(static_cast<pid_t>(first_.processId()), SIGTERM);
        else
            Remote(38);
        ASSERT_TRUE(first_.waitForFinished(60000));
        const std::string log = first_.readAllStandardError().toStdString();
        EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit) << log;
        EXPECT_EQ(first_.exitCode(), 0) << log;
        EXPECT_EQ(log.find("not built yet"), std::string::npos) << log;
        EXPECT_EQ(log.find("pure virtual"), std::string::npos) << log;
        // Saved settings, and no time-shift buffer left behind.
        registry::Key key = registry::Open(registry::Root::Hkcu, appcore::kSettingsKey, false);
        EXPECT_TRUE(key && key.ReadDword("CONTRAST").Ok());
        EXPECT_TRUE(FilesMatching(driveC, "c", ".vdx").empty());
        for (const fs::path& avi : FilesMatching(driveC, "c", ".avi"))
            EXPECT_EQ(avi.filename().string().find_first_of("0123456789"), std::string::npos) << avi;
        std::string listed;
        prefix::ReadWholeFile(appDir_ / "captured.txt", listed);
        EXPECT_EQ(!listed.empty(), c.recording) << listed;
        if (c.recording) {
            // The listed recording is on the disk.
            const std::string name = listed.substr(0, listed.find(" ("));
            EXPECT_TRUE(fs::exists(prefix::MapPath(name))) << name;
        }
    }
}
