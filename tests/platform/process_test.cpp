#include "platform/prefix/prefix.h"
#include "platform/process/process.h"
#include "platform/process/shutdown_signals.h"
#include "platform/ui/modal_runner.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

int RunPeer(const QStringList& args) {
    std::vector<std::string> list;
    for (const QString& a : args) list.push_back(a.toStdString());
    return test::RunProgram(QCoreApplication::applicationDirPath().toStdString() + "/platform_peer", list);
}

} // namespace

TEST(Process, SecondCopyBringsTheFirstToTheFront) {
    test::TempPrefix tp;
    {
        auto first = std::make_unique<process::InstanceMutex>();
        ASSERT_TRUE(first->Held());
        EXPECT_FALSE(first->AlreadyExisted());
        EXPECT_TRUE(process::InstanceMutex().AlreadyExisted());

        // The first copy still starting: no application window yet, the second ends without effect.
        EXPECT_EQ(RunPeer({"second-instance"}), 11);

        QWidget mainForm;
        mainForm.show();
        mainForm.setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(mainForm.isMinimized());
        process::FrontRequestHandler handler;
        handler.SetMainWindow(&mainForm);
        ASSERT_TRUE(handler.Register());
        int requests = 0;
        QObject::connect(&handler, &process::FrontRequestHandler::frontRequested, [&] { ++requests; });

        EXPECT_EQ(RunPeer({"second-instance"}), 10);
        QTRY_COMPARE_WITH_TIMEOUT(requests, 1, 5000);
        EXPECT_FALSE(mainForm.isMinimized());
        EXPECT_TRUE(mainForm.isVisible());
    }
    // The first copy ended: the next one is first.
    EXPECT_EQ(RunPeer({"second-instance"}), 0);
}

TEST(Process, StartProgramPassesArgumentsAsTheyAre) {
    test::TempPrefix tp;
    const std::string odd = "a b;$(touch pwned)'\"";
    const fs::path dir = tp.path() / "prefix/drive_c/work";
    EXPECT_FALSE(process::StartProgram("/usr/bin/touch", {odd}, "c:\\work")); // no such folder yet
    fs::create_directories(dir);
    ASSERT_TRUE(process::StartProgram("/usr/bin/touch", {odd}, "c:\\work"));
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(dir / odd), 5000);
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(process::StartProgram("c:\\no\\such.exe"));
    EXPECT_FALSE(process::StartProgram(""));
}

TEST(Process, WallpaperIsKeptInTheUserHive) {
    test::TempPrefix tp;
    EXPECT_EQ(process::GetWallpaper(), "");
    ASSERT_TRUE(process::SetWallpaper("c:\\windows\\Vistrel.bmp"));
    EXPECT_EQ(process::GetWallpaper(), "c:\\windows\\Vistrel.bmp");
    auto key = registry::Open(registry::Root::Hkcu, "control panel\\desktop", false);
    EXPECT_EQ(key.ReadString("wallpaper").value, "c:\\windows\\Vistrel.bmp");
}

// The runtime folder holds the instance lock and the sockets: it must be a real folder of ours that
// nobody else can enter, whoever made it first.
TEST(Process, RuntimeFolderIsPrivateAndNoLinkIsFollowed) {
    test::TempPrefix tp;
    const fs::path expected = tp.path() / "run" / "vistrel";
    auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(prefix::RuntimeDir(), expected);
    EXPECT_EQ(mode(expected), 0700u);
    ::chmod(expected.c_str(), 0777);
    EXPECT_EQ(prefix::RuntimeDir(), expected);
    EXPECT_EQ(mode(expected), 0700u);

    // A link in its place, and a link where the lock file goes: neither is followed.
    const fs::path elsewhere = tp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(expected);
    fs::create_directory_symlink(elsewhere, expected);
    const fs::path standIn = prefix::RuntimeDir();
    EXPECT_NE(standIn, expected);
    EXPECT_EQ(mode(standIn), 0700u);
    {
        process::InstanceMutex m("LinkTest");
        EXPECT_TRUE(m.Held());
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove(expected);
    fs::create_directory(expected);
    ::chmod(expected.c_str(), 0700);
    fs::create_symlink(elsewhere / "planted", expected / "LinkTest.lock");
    process::InstanceMutex m("LinkTest");
    EXPECT_FALSE(m.Held());
    EXPECT_FALSE(m.AlreadyExisted());
    EXPECT_FALSE(fs::exists(elsewhere / "planted"));

    // Another user's folder of the right mode is not ours either.
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
    fs::remove_all(expected);
    fs::create_directory(expected);
    ::chmod(expected.c_str(), 0700);
    ASSERT_EQ(::chown(expected.c_str(), 65534, 65534), 0);
    EXPECT_NE(prefix::RuntimeDir(), expected);
}

// The first SIGTERM or SIGINT asks for the orderly shutdown on the event loop; a second one ends the
// process at once, even with the event loop held by a dialog nobody answers.
TEST(ProcessDeathTest, FirstSignalAsksSecondSignalEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int requests = 0;
            process::InstallShutdownSignals([&] { ++requests; });
            ::raise(SIGTERM);
            for (int i = 0; i < 200 && requests == 0; ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
            }
            if (requests != 1 || !process::ShutdownRequestedBySignal()) ::_exit(1);
            ::raise(SIGINT);
            ::_exit(2);
        },
        ::testing::ExitedWithCode(process::SecondSignalExitStatus(SIGINT)), "");
}

// Once nobody can answer, a dialog is reported instead of shown, and answers "rejected" at once.
TEST(Process, UnattendedDialogsAreReportedNotShown) {
    int answered = 0;
    ui::ModalRunner::SetResponder([&](QDialog&) { return ++answered; });
    QString reported;
    ui::ModalRunner::SetUnattended(
        [&](const QString& title, const QString& text) { reported = title + "|" + text; });
    QMessageBox box(QMessageBox::Warning, "Error!", "Channel file not saved");
    EXPECT_EQ(ui::ModalRunner::Exec(box), 0);
    EXPECT_EQ(reported, "Error!|Channel file not saved");
    EXPECT_EQ(answered, 0);
    ui::ModalRunner::SetUnattended({});
    ui::ModalRunner::SetResponder({});
}
