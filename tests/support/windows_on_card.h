// The program's windows on the virtual card, offscreen: the settings object, the card with its field
// clock stepped by the test, the presenter on the card's video port, the parts below the windows
// connected as start-up connects them, and the video window with the main window it makes.
#pragma once

#include "app/app_bridges.h"
#include "app/main_window.h"
#include "app/show_video.h"
#include "capture/capture_project.h"
#include "core/main_info.h"
#include "display/card_video_source.h"
#include "display/direct_draw.h"
#include "hardware/video_ic.h"
#include "platform/ddraw/ddraw.h"
#include "platform/ui/modal_runner.h"
#include "simcard/card.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace vistrel::test {

class WindowsOnCard : public ::testing::Test {
protected:
    // answer: what dialogs nobody expects are closed with.
    explicit WindowsOnCard(int answer = 1) : dialogs(answer) {}

    void SetUp() override {
        MainInfo = new TMainInfo();
        MainInfo->SHOWTIP = false;
        auto& card = simcard::Card::Instance();
        card.Reset();
        card.SetInputSource(simcard::Input::Composite, {true, 0}); // the test picture on the power-on input
        card.Clock().SetMode(simcard::FieldClock::Mode::Manual);
        ddraw::DisplayDevice::Instance().SetPortThreads(false);
        ddraw::DisplayDevice::Instance().SetCaps(ddraw::HardwareCaps{});
        display::AttachCardToVideoPort();
        app::InstallAppBridges();
        DDraw = new TDirectDraw();
        ASSERT_TRUE(DDraw->OpenLiveVideo());
        new TfrmShowVideo();
        frmShowVideo->show();
        Settle();
    }
    void TearDown() override {
        delete frmShowVideo;
        delete DDraw;
        DDraw = nullptr;
        delete CaptureProject;
        CaptureProject = nullptr;
        VideoIC = nullptr;
        delete MainInfo;
        MainInfo = nullptr;
    }
    static void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The card's decoder as the decoder of the run: its registers show what the windows wrote.
    static void UseCardDecoder() {
        VideoIC = &VideoIC_7113A;
        ASSERT_TRUE(VideoIC->Load());
    }

    TempPrefix prefix;
    ui::ScopedModalResponder dialogs;
};

} // namespace vistrel::test
