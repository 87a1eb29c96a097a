/*
 * These tests open the begin-capture dialog and the operation window, work them by calling their
 * click handlers, and check the widgets and the globals they write back. The modal dialog is
 * handled by an answer registered with the responder before it runs. The operation window is
 * reached through the global frmCaptureOperation between ShowOperationWindow and
 * CloseOperationWindow, and it takes its layout from MainInfo and CaptureProject.
 */
#include "capture/begin_capture_dialog.h"
#include "capture_fixture.h"
#include "platform/prefix/prefix.h"
#include "playback/capture_operation.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace vistrel::test {
namespace {

TEST_F(CaptureTest, BeginCaptureDialogShowsRatesAndCompletesTheFileName) {
    MainInfo->CAPTUREFRAME = 23976;
    {
        TdlgBeginCapture dialog;
        EXPECT_EQ(dialog.ComboBoxDefaultFrameRate->currentText(), "23.976 (PAL)");
    }
    // Not a rate the dialog offers, so it falls back to 30, and starting writes 30000 over the odd
    // value.
    MainInfo->CAPTUREFRAME = 12345;
    MainInfo->CAPTUREIMAGEFORMATINDEX = 2;
    MainInfo->CurrentCaptureFile = "c:\\old.avi";
    MainInfo->CaptureCounter = 4;
    // Registered before RunBeginCapture, since the answer plays the user while that call is still
    // running. The cast relies on the name given here matching the dialog's class.
    responder_.Answer("dlgBeginCapture", QDialog::Accepted, [](QDialog& d) {
        auto& dialog = static_cast<TdlgBeginCapture&>(d);
        EXPECT_EQ(dialog.ComboBoxDefaultFrameRate->currentText(), "30 ");
        // Typed without an extension and in a folder that does not exist yet: the start adds
        // ".avi" and creates the folder inside the prefix.
        dialog.editCaptureFileName->setText("d:\\films\\new");
        dialog.dbtnStartClick();
    });
    EXPECT_TRUE(RunBeginCapture());
    EXPECT_EQ(MainInfo->CurrentCaptureFile, "d:\\films\\new.avi");
    EXPECT_EQ(MainInfo->CAPTUREFILENAME, "d:\\films\\new.avi");
    EXPECT_EQ(MainInfo->CaptureCounter, 0);
    EXPECT_EQ(MainInfo->CAPTUREFRAME, 30000);
    EXPECT_EQ(MainInfo->RecordingKind, 0);
    EXPECT_TRUE(std::filesystem::is_directory(prefix::MapPath("d:\\films")));
}

// Write stores what the next Read returns, so successive clicks build on each other as on a real
// mixer line.
class RecordingVolume : public playback::TVolumeLine {
public:
    uint32_t left = 65535, right = 65535;
    bool mute = false;
    int writes = 0;
    bool Read(uint32_t& l, uint32_t& r, bool& m) override {
        l = left;
        r = right;
        m = mute;
        return true;
    }
    bool Write(uint32_t l, uint32_t r, bool m) override {
        left = l;
        right = r;
        mute = m;
        ++writes;
        return true;
    }
};

TEST_F(CaptureTest, OperationWindowVolumeStaysInRangeAndUnmutes) {
    RecordingVolume line;
    operationHost_.volume = &line;
    MainInfo->MixerPresent = true;
    MainInfo->Mode = 7;
    ShowOperationWindow();
    ASSERT_TRUE(frmCaptureOperation);
    auto& f = *frmCaptureOperation;
    // The line starts at its maximum, so one more step must leave 65535 and not run past it.
    f.btnIncVolumeClick();
    EXPECT_EQ(line.left, 65535u);
    f.btnMuteOnClick();
    EXPECT_TRUE(line.mute);
    // One click does two things: it clears the mute and still lowers the volume by a full step.
    f.btnDecVolumeClick();
    EXPECT_FALSE(line.mute);
    EXPECT_EQ(line.left, uint32_t(65535 - playback::kVolumeStep));
    // Goes on stepping down to the floor. The levels are unsigned, so a step below 0 without a
    // clamp would wrap to a huge value.
    for (int i = 0; i < 25; ++i) f.btnDecVolumeClick();
    EXPECT_EQ(line.left, 0u);
    EXPECT_EQ(f.ProgressBarVolume->value(), 0);
    EXPECT_TRUE(f.btnExit->isEnabled());
    CloseOperationWindow();
    // The volume line is local to this test while the host belongs to the fixture, so the pointer
    // is cleared once the window that used it is closed.
    operationHost_.volume = nullptr;
}

TEST_F(CaptureTest, OperationWindowLayoutInCaptureModes) {
    MainInfo->Mode = 4;
    MainInfo->RecordingKind = 1;
    CaptureProject->CaptureKind = 2;
    ShowOperationWindow();
    ASSERT_TRUE(frmCaptureOperation);
    auto& f = *frmCaptureOperation;
    EXPECT_FALSE(f.btnExit->isEnabled());
    // isVisibleTo asks whether the button would show if its window did, so the check does not
    // depend on the window being on screen.
    EXPECT_TRUE(f.btnPlayTimeShift->isVisibleTo(&f));
    EXPECT_FALSE(f.btnPlayTimeShift->isEnabled());
    EXPECT_EQ(f.height(), 230);
    // The refresh lays out the same window again, so f stays valid. Recording kind 2 gives the
    // tall layout only together with capture kind 2: back at kind 1 the height is 230 again.
    MainInfo->RecordingKind = 2;
    RefreshOperationWindow();
    EXPECT_EQ(f.height(), 410);
    CaptureProject->CaptureKind = 1;
    RefreshOperationWindow();
    EXPECT_TRUE(f.btnCaptureFrames->isVisibleTo(&f));
    EXPECT_FALSE(f.btnPlayTimeShift->isVisibleTo(&f));
    EXPECT_EQ(f.height(), 230);
    CloseOperationWindow();
}

} // namespace
} // namespace vistrel::test
