#include "platform/prefix/prefix.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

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
