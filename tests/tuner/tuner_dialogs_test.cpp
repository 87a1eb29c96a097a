/*
 * Drives the fine-tune, auto-scan and reassignment dialogs through their widgets and handlers,
 * then reads the result from TunerProject, the bytes sent to the scripted card and the recorded
 * host calls. Moving the fine-tune slider stores the value and re-tunes at once, so Cancel has to
 * put old values back, whereas the reassignment grid reaches ChannelMap only when every row is
 * valid. The scan dialog is aborted from a timer that fires while the scan processes messages. For
 * a dialog opened modally, the answer that operates it must be registered before the call that
 * shows it.
 */
#include "tests/tuner/panel_fixture.h"

#include "tuner/auto_scan_dialog.h"
#include "tuner/panel_controls.h"
#include "tuner/reassign_dialog.h"
#include "tuner/tuning_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

namespace vistrel::test {
namespace {

// The tuner word as the scripted PLL last received it: (divider high, divider low, control, band).
std::array<uint8_t, 4> LastWord(const ScriptedCard& card) {
    const auto& w = card.tunerWrites;
    // With fewer than two writes there is no complete tuning, and the result is four zeros.
    if (w.size() < 2) return {};
    // One tuning is two writes, the divider and then control and band. Element 0 of each write is
    // the bus address and is left out.
    return {w[w.size() - 2][1], w[w.size() - 2][2], w.back()[1], w.back()[2]};
}

TEST(FineTuneText, CountsSixUnitsPerStep) {
    // The text adds 6 units of 10 kHz per step: 5525 + 2 * 6 = 5537 reads 55.37 MHz, and 5525 - 3
    // * 6 = 5507 reads 55.07 MHz.
    EXPECT_EQ(tuner::FineTuneFrequencyText(5525, 2), "55.37 MHz");
    EXPECT_EQ(tuner::FineTuneFrequencyText(5525, 0), "55.25 MHz");
    EXPECT_EQ(tuner::FineTuneFrequencyText(5525, -3), "55.07 MHz");
}

TEST_F(PanelTest, FineTuneReachesTheTunerAndSaveKeepsIt) {
    MainInfo->CHANNELINDEX = 7;
    // The upper half of the word, 0x0650, is the divider; 0x8E and 0xA0 are control and band. A
    // slider value of -3 lowers the divider by 3 to 0x064D and leaves the other two bytes alone.
    TunerProject.ChannelWord[7] = 0x06508EA0;
    responder_.Answer("frmTuning", QDialog::Accepted, [](QDialog& d) {
        auto& t = static_cast<TfrmTuning&>(d);
        EXPECT_EQ(t.spineditChannel->value(), 7);
        t.SlideBarFreq->setValue(-3);
        t.btnSaveClick();
    });
    card_.tunerWrites.clear();
    MainInfo->OsdVisible = true;
    ShowTuningDialog();
    EXPECT_EQ(LastWord(card_), (std::array<uint8_t, 4>{0x06, 0x4D, 0x8E, 0xA0}));
    EXPECT_EQ(TunerProject.ChannelFineTune[7], -3);
    EXPECT_EQ(host_.events, std::vector<std::string>{"hide osd"});
    EXPECT_EQ(frmTuning, nullptr);
}

TEST_F(PanelTest, CancelRestoresEveryChannelsFineTune) {
    MainInfo->CHANNELINDEX = 3;
    TunerProject.ChannelFineTune[3] = 5;
    TunerProject.ChannelFineTune[4] = -2;
    // Built directly and never shown, so no modal answer is needed. The constructor already loads
    // the stored value 5 of channel 3.
    TfrmTuning t;
    EXPECT_EQ(t.SlideBarFreq->value(), 5);
    EXPECT_EQ(t.labelFreq->text(), tuner::FineTuneFrequencyText(TunerProject.ChannelFrequency[3], 5));

    card_.tunerWrites.clear();
    t.SlideBarFreq->setValue(8); // every step re-tunes
    t.SlideBarFreq->setValue(9);
    EXPECT_EQ(card_.Tunings().size(), 2u);
    // Changing the channel does not load channel 4's stored -2 into the slider. Slot 4 gets a new
    // value only with the next slider move.
    t.spineditChannel->stepBy(1); // channel 4; the slider keeps its place
    EXPECT_EQ(MainInfo->CHANNELINDEX, 4);
    EXPECT_EQ(t.SlideBarFreq->value(), 9);
    t.SlideBarFreq->setValue(-7);
    EXPECT_EQ(TunerProject.ChannelFineTune[3], 9);
    EXPECT_EQ(TunerProject.ChannelFineTune[4], -7);

    // Both slots must come back, also channel 3, which the dialog no longer shows.
    t.btnCancelClick();
    EXPECT_EQ(t.result(), QDialog::Rejected);
    EXPECT_EQ(TunerProject.ChannelFineTune[3], 5);
    EXPECT_EQ(TunerProject.ChannelFineTune[4], -2);
    // The tuner keeps the Default tuning of the shown channel until the next change.
    EXPECT_EQ(t.SlideBarFreq->value(), 0);
    EXPECT_EQ(card_.Tunings().back().first, (TunerProject.ChannelWord[4] >> 16) & 0xFFFF);
}

TEST_F(PanelTest, FineTuneFollowsTheChannelMap) {
    MainInfo->CHANNELINDEX = 5;
    // Channel 5 now plays slot 9, so the offset and the frequency shown must both belong to slot
    // 9.
    TunerProject.ChannelMap[5] = 9;
    TfrmTuning t;
    t.SlideBarFreq->setValue(4);
    EXPECT_EQ(TunerProject.ChannelFineTune[9], 4); // the slot channel 5 plays
    EXPECT_EQ(TunerProject.ChannelFineTune[5], 0);
    EXPECT_EQ(t.labelFreq->text(), tuner::FineTuneFrequencyText(TunerProject.ChannelFrequency[9], 4));
}

// The windows as the application installs them: scans show the real auto-scan dialog.
class DialogWindows final : public RecordingWindows {
public:
    // The leading :: selects the global function. Without it the member would call itself without
    // end.
    tuner::ScanProgress* ShowAutoScanDialog() override { return ::ShowAutoScanDialog(); }
};

TEST_F(PanelTest, AutoScanDialogAbortsAScanAndComesBackFresh) {
    DialogWindows windows;
    // windows is local to this test, so the fixture's windows_ is put back right after the scan,
    // before the local object is destroyed.
    tuner::SetWindows(&windows);
    // The card compares oscillator frequencies, so the 4575 units (45.75 MHz) of the intermediate
    // frequency are added to the carrier.
    card_.stations = {TunerProject.ChannelFrequency[60] + 4575}; // something to find late in the table
    // Abort as soon as the scan lets the interface process its first messages.
    QTimer::singleShot(0, [] {
        ASSERT_TRUE(frmAutoScan);
        EXPECT_TRUE(frmAutoScan->dbtnAbort->isEnabled());
        EXPECT_FALSE(frmAutoScan->dbtnExit->isEnabled());
        frmAutoScan->dbtnAbort->click();
    });
    TunerProject.ScanChannels();
    tuner::SetWindows(&windows_);

    ASSERT_TRUE(frmAutoScan);
    TfrmAutoScan* first = frmAutoScan;
    EXPECT_LT(card_.Tunings().size(), 10u) << "the scan stopped at the Abort";
    EXPECT_FALSE(TunerProject.ChannelSelected[60]);
    EXPECT_TRUE(first->dbtnAbort->isHidden());
    EXPECT_TRUE(first->dbtnExit->isEnabled());
    EXPECT_EQ(first->ProgressBarStatus->maximum(), 130);
    EXPECT_FALSE(first->labelStatus->text().trimmed().isEmpty());

    // Shown: a second call changes nothing. After Exit the next scan gets a fresh dialog.
    EXPECT_NE(ShowAutoScanDialog(), nullptr);
    EXPECT_EQ(frmAutoScan.data(), first);
    // Exit hides the dialog but does not destroy it at once, as first is still read below. After
    // the next ShowAutoScanDialog call first is only compared as a pointer.
    first->dbtnExit->click();
    EXPECT_FALSE(AutoScanShown);
    EXPECT_FALSE(first->isVisible());
    ShowAutoScanDialog();
    EXPECT_NE(frmAutoScan.data(), first);
    EXPECT_TRUE(frmAutoScan->dbtnAbort->isEnabled());
    EXPECT_FALSE(frmAutoScan->dbtnExit->isEnabled());
    // The remote's stop key presses Abort and then the Exit it enables.
    tuner::AutoScanAbortOrExit();
    EXPECT_TRUE(frmAutoScan->Aborted);
    EXPECT_FALSE(AutoScanShown);
}

TEST_F(PanelTest, ReassignmentChecksEveryRowBeforeStoring) {
    // Not a number, below 1, above 130 and empty. Row 3 is valid and comes before the bad row 7,
    // so an unchanged ChannelMap[3] shows that nothing is stored until all rows are checked.
    for (const char* bad : {"x", "0", "131", ""}) {
        TdlgReassignChannel d;
        d.SetCell(3, 1, "9");
        d.SetCell(7, 1, bad);
        EXPECT_FALSE(d.StoreMap()) << bad;
        EXPECT_EQ(d.ErrorRow, 7) << bad;
        EXPECT_EQ(TunerProject.ChannelMap[3], 3) << "nothing stored";
    }
    {
        TdlgReassignChannel d;
        d.SetCell(7, 1, "abc");
        d.btnOKClick();
        EXPECT_NE(d.result(), QDialog::Accepted);
        ASSERT_EQ(responder_.CountShown("dlgShowErrorMessage"), 1);
        EXPECT_TRUE(responder_.Shown().back().text.contains("Error Channel=7"));
    }
    {
        TdlgReassignChannel d; // repeated slots are kept as they are
        d.SetCell(1, 1, "5");
        d.SetCell(2, 1, " 5");
        d.btnOKClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(TunerProject.ChannelMap[1], 5);
        EXPECT_EQ(TunerProject.ChannelMap[2], 5);
    }
    // The map still holds the 5s stored by the block above, so the newly opened grid must show
    // them. Column 0 is the channel and column 1 its slot.
    responder_.Answer("dlgReassignChannel", QDialog::Accepted, [](QDialog& d) {
        auto& r = static_cast<TdlgReassignChannel&>(d);
        EXPECT_EQ(r.Cell(1, 1), "5");
        EXPECT_EQ(r.Cell(130, 0), "130");
        r.btnDefaultClick();
        EXPECT_EQ(TunerProject.ChannelMap[1], 5) << "Default changes only the grid";
        r.btnOKClick();
    });
    ShowReassignDialog();
    for (int n = 1; n <= 130; ++n) ASSERT_EQ(TunerProject.ChannelMap[n], n);
}

} // namespace
} // namespace vistrel::test
