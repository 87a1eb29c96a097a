/*
 * Operates the tuner panel with simulated clicks, keys and direct handler calls, and compares its
 * widgets with TunerProject, the recorded audio calls and what the host was told. The panel keeps
 * its own copy of the mute state beside the project's, so several tests check that box, copy and
 * project agree after each route. Volume is a bar from 0 to 20 laid over a minimum of 235. Digit
 * and key input is passed on to the host, which is why those tests look at host_ and not at the
 * channel.
 */
#include "tests/tuner/panel_fixture.h"

#include "platform/ui/keys.h"
#include "tuner/panel_controls.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QTest>

namespace vistrel::test {
namespace {

using tuner::PanelControl;
using tuner::PressTunerPanelControl;

TEST_F(PanelTest, OpensOnceAndClosesOnce) {
    EXPECT_TRUE(ShowTunerPanel());
    TfrmTunerPanel* first = frmTunerPanel;
    // A second call also reports success but must keep the same panel object.
    EXPECT_TRUE(ShowTunerPanel());
    EXPECT_EQ(frmTunerPanel.data(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(198, 298));

    EXPECT_TRUE(HideTunerPanel());
    EXPECT_FALSE(TunerPanelShown);
    // With no panel open, hiding and pressing a control both report false.
    EXPECT_FALSE(HideTunerPanel());
    EXPECT_FALSE(PressTunerPanelControl(PanelControl::VolumeUp));
}

TEST_F(PanelTest, OpeningWhileMutedThenVolumeUpUnmutes) {
    TunerProject.SetMute(true);
    TfrmTunerPanel& p = OpenPanel();
    EXPECT_TRUE(p.CheckBoxMute->isChecked());
    EXPECT_EQ(p.ProgressBarVolume->value(), 0);
    EXPECT_EQ(p.ProgressBarVolume->maximum(), 20);
    EXPECT_EQ(host_.statuses, std::vector<int>{3}); // the mute text stays on the video window

    audio_.calls.clear();
    QTest::mouseClick(p.btnIncVolume, Qt::LeftButton);
    EXPECT_FALSE(p.PanelMuted);
    EXPECT_FALSE(TunerProject.Muted);
    EXPECT_FALSE(p.CheckBoxMute->isChecked());
    EXPECT_EQ(p.ProgressBarVolume->value(), 1);
    // The bar stands at 0 while muted, so one step up gives 235 + 1 = 236. The level from before
    // the mute is not brought back.
    EXPECT_EQ(TunerProject.Volume, 236);
    EXPECT_EQ(audio_.calls.back(), "volume 236");
    EXPECT_EQ(host_.statuses.back(), 1);

    // Closing while muted clears the status line; unmuted it is left alone.
    EXPECT_TRUE(HideTunerPanel());
    EXPECT_EQ(host_.hiddenStatus, 0);
}

TEST_F(PanelTest, VolumeBarStaysWithinItsLimits) {
    struct Case {
        int start, delta, bar, volume;
    } cases[] = {{20, +1, 20, 255}, {0, -1, 0, 235}, {10, -1, 9, 244}};
    TfrmTunerPanel& p = OpenPanel();
    EXPECT_EQ(p.ProgressBarVolume->value(), 10); // volume 245 over a minimum of 235
    for (const Case& c : cases) {
        // The bar is moved without touching the project, which still has the volume of the case
        // before. In the last case that is 235, yet the result is 235 + 9 = 244, so the handler
        // must work from the bar.
        p.ProgressBarVolume->setValue(c.start);
        host_.statuses.clear();
        if (c.delta > 0)
            p.btnIncVolumeClick();
        else
            p.btnDecVolumeClick();
        EXPECT_EQ(p.ProgressBarVolume->value(), c.bar) << c.start;
        EXPECT_EQ(TunerProject.Volume, c.volume) << c.start;
        EXPECT_EQ(host_.statuses, std::vector<int>{1}) << "the status shows also at a limit";
    }
    // The remote's volume step: unmutes the panel's copy too, so the next click on the box mutes.
    TunerProject.SetMute(true);
    // Muting through the project does not tick the box, so the test does it to get a panel that
    // looks muted.
    p.CheckBoxMute->setChecked(true);
    // Step 4 gives 235 + 4 = 239. Step 21 is beyond the bar's maximum of 20 and is refused, so the
    // volume stays at 239.
    EXPECT_TRUE(tuner::SetTunerPanelVolumeStep(4));
    EXPECT_FALSE(tuner::SetTunerPanelVolumeStep(21));
    EXPECT_EQ(TunerProject.Volume, 239);
    EXPECT_FALSE(p.CheckBoxMute->isChecked());
    QTest::mouseClick(p.CheckBoxMute, Qt::LeftButton);
    EXPECT_TRUE(TunerProject.Muted);
}

TEST_F(PanelTest, MuteAndSapBoxes) {
    TfrmTunerPanel& p = OpenPanel();
    EXPECT_FALSE(p.CheckBoxSAP->isChecked()); // stereo mode
    audio_.calls.clear();

    QTest::mouseClick(p.CheckBoxMute, Qt::LeftButton);
    EXPECT_TRUE(p.CheckBoxMute->isChecked());
    EXPECT_TRUE(TunerProject.Muted);
    EXPECT_EQ(audio_.calls, std::vector<std::string>{"mute"});
    QTest::mouseClick(p.CheckBoxSAP, Qt::LeftButton);
    EXPECT_FALSE(TunerProject.StereoMode);
    EXPECT_EQ(audio_.calls.back(), "sap+stereo");
    // Status 3 belongs to the mute click and 2 to the SAP click; the volume tests see 1.
    EXPECT_EQ(host_.statuses, (std::vector<int>{3, 2}));

    // Other windows run a handler and flip the box themselves: running the handler leaves the box.
    EXPECT_TRUE(PressTunerPanelControl(PanelControl::MuteClick));
    EXPECT_FALSE(TunerProject.Muted);
    EXPECT_TRUE(p.CheckBoxMute->isChecked());
    EXPECT_TRUE(PressTunerPanelControl(PanelControl::MuteInvert));
    EXPECT_FALSE(p.CheckBoxMute->isChecked());
    EXPECT_FALSE(TunerProject.Muted);

    // Before FormCreate finished, the handlers only show the status.
    p.Created = false;
    p.CheckBoxSAPClick();
    EXPECT_FALSE(TunerProject.StereoMode);
    EXPECT_EQ(host_.statuses.back(), 2);
}

TEST_F(PanelTest, KeysAndDigitsTakeTheKeyPaths) {
    TfrmTunerPanel& p = OpenPanel();
    QTest::mouseClick(p.btnNumber[7], Qt::LeftButton);
    QTest::mouseClick(p.btnNumber[1], Qt::LeftButton);
    QTest::mouseClick(p.btnEnter, Qt::LeftButton);
    using P = std::pair<uint16_t, uint8_t>;
    // Digits are sent as 0x60 plus the digit, the numeric keypad's key codes, so 7 becomes 0x67;
    // Enter is 0x0D. The second value is the modifier state, 0 for none.
    EXPECT_EQ(host_.keyUps, (std::vector<P>{{0x67, 0}, {0x61, 0}, {0x0D, 0}}));

    QTest::keyClick(&p, Qt::Key_Left);
    QTest::keyClick(&p, Qt::Key_Down);
    QTest::keyClick(&p, Qt::Key_Q, Qt::ControlModifier);
    // The arrows stay out; Ctrl itself goes down first, as every key does.
    EXPECT_EQ(host_.keyMaps, (std::vector<P>{{ui::VK_CONTROL, ui::ssCtrl}, {'Q', ui::ssCtrl}}));
    host_.captureRunning = true;
    QTest::keyClick(&p, Qt::Key_M);
    // While a capture runs the key is not passed on, so the count stays at 2.
    EXPECT_EQ(host_.keyMaps.size(), 2u);
}

TEST_F(PanelTest, ChannelButtonsSkipToSelectedChannelsAndRecall) {
    // Up from 9 skips to 20, and up again wraps round to 5, the lowest selected channel. Recall
    // returns to the previous channel, 20, and down from there skips to 9.
    SelectOnly({5, 9, 20});
    TuneToChannel(9, false);
    TfrmTunerPanel& p = OpenPanel();
    QTest::mouseClick(p.btnIncChannel, Qt::LeftButton);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 20);
    QTest::mouseClick(p.btnIncChannel, Qt::LeftButton);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 5);
    QTest::mouseClick(p.btnRecall, Qt::LeftButton);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 20);
    QTest::mouseClick(p.btnDecChannel, Qt::LeftButton);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 9);
}

TEST_F(PanelTest, DraggingMovesThePanel) {
    TfrmTunerPanel& p = OpenPanel();
    p.move(100, 100);
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(p.Dragging);
    // Built by hand because the event must report the left button as held, and QTest::mouseMove
    // has no argument for that. The pointer goes from (10, 10) to (40, 30), so the panel moves by
    // (30, 20), from (100, 100) to (130, 120).
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), p.mapToGlobal(QPointF(40, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&p, &move);
    EXPECT_EQ(p.pos(), QPoint(130, 120));
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_FALSE(p.Dragging);
}

} // namespace
} // namespace vistrel::test
