#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_runner.h"

#include <QCheckBox>
#include <QDialog>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vistrel::ui;

TEST(ModalRunner, ResponderActsOnTheDialogAndAnswersWithoutBlocking) {
    ScopedModalResponder responder;
    QDialog dialog;
    dialog.setObjectName("dlgProbe");
    dialog.setWindowTitle("Probe");
    auto* box = new QCheckBox(&dialog);
    box->setObjectName("checkboxKeep");
    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
    responder.Answer("dlgProbe", QDialog::Accepted,
                     [](QDialog& d) { d.findChild<QCheckBox*>("checkboxKeep")->setChecked(true); });

    EXPECT_EQ(ModalRunner::Exec(dialog), QDialog::Accepted);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(accepted); // done() ran: handlers tied to the dialog's end see it as after exec()
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(responder.Shown().size(), 1u);
    EXPECT_EQ(responder.Shown()[0].title, "Probe");
    EXPECT_EQ(responder.UnexpectedCount(), 0);
}

TEST(ModalRunner, UnansweredDialogIsRejectedAndCountedAndResponderGoesAway) {
    {
        ScopedModalResponder responder;
        QDialog dialog;
        dialog.setObjectName("dlgSurprise");
        EXPECT_EQ(ModalRunner::Exec(dialog), 0);
        EXPECT_EQ(responder.UnexpectedCount(), 1);
        EXPECT_EQ(responder.CountShown("QDialog"), 1); // found by class name too
    }
    EXPECT_FALSE(ModalRunner::HasResponder());
}

TEST(MessageBox, AnswersAreTheSystemCodesForEachButtonSet) {
    ScopedModalResponder responder;
    responder.Answer(kMessageBoxName, IDYES);
    EXPECT_EQ(MessageBox("Delete it?", "Vistrel", MB_YESNO | MB_ICONQUESTION), IDYES);
    // A code the button set does not have becomes the set's escape answer.
    EXPECT_EQ(MessageBox("Stop?", "Vistrel", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox("Done.", "", MB_OK), IDOK);
    ASSERT_EQ(responder.Shown().size(), 3u);
    EXPECT_EQ(responder.Shown()[0].text, "Delete it?");
    EXPECT_EQ(responder.Shown()[1].className, "QMessageBox");
}

TEST(MessageBox, RealBoxMapsTheClickedButton) {
    // No responder: the box runs its own loop; a timer clicks "No" as a user would.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(MessageBox("Really?", "Vistrel", MB_YESNOCANCEL), IDNO);
}

TEST(MessageBox, WorkerThreadBoxIsShownLaterOnTheInterfaceThreadAndOnce) {
    ScopedModalResponder responder;
    responder.Answer(kMessageBoxName, IDYES);
    // The worker does not wait for the user: it gets the answer of a box closed without a button, and a
    // failure it reports on every frame gives one box.
    std::vector<int> answers;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) answers.push_back(MessageBox("Couldn't draw.", "", MB_YESNO));
    });
    worker.join();
    EXPECT_EQ(answers, (std::vector<int>{IDNO, IDNO, IDNO}));
    EXPECT_EQ(responder.Shown().size(), 0u);
    QCoreApplication::processEvents();
    ASSERT_EQ(responder.Shown().size(), 1u);
    EXPECT_EQ(responder.Shown()[0].text, "Couldn't draw.");
    // Once shown, the same text may be reported again.
    std::thread([] { MessageBox("Couldn't draw."); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(responder.Shown().size(), 2u);
}

TEST(Keys, VirtualKeysOfQtKeys) {
    struct Case {
        int qt;
        bool keypad;
        uint16_t vk;
    } cases[] = {
        {Qt::Key_Escape, false, VK_ESCAPE},
        {Qt::Key_Space, false, VK_SPACE},
        {Qt::Key_Tab, false, VK_TAB},
        {Qt::Key_Backtab, false, VK_TAB},
        {Qt::Key_Left, false, 37},
        {Qt::Key_Down, false, 40},
        {Qt::Key_5, false, 0x35},
        {Qt::Key_5, true, 96 + 5},
        {Qt::Key_Plus, true, VK_ADD},
        {Qt::Key_Minus, true, VK_SUBTRACT},
        {Qt::Key_Minus, false, VK_OEM_MINUS},
        {Qt::Key_M, false, 'M'},
        {Qt::Key_F5, false, 0x74},
        {Qt::Key_Enter, true, VK_RETURN},
        {Qt::Key_Return, false, 13},
        {Qt::Key_PageUp, false, VK_PRIOR},
        {Qt::Key_unknown, false, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromQt(c.qt, c.keypad), c.vk) << std::hex << c.qt;
    // Every virtual key that has a Qt key comes back to itself (keypad keys with the keypad flag).
    for (int vk = 1; vk < 256; ++vk) {
        const int qt = QtKeyFromVirtualKey(static_cast<uint16_t>(vk));
        if (qt == 0) continue;
        EXPECT_EQ(VirtualKeyFromQt(qt, IsKeypadKey(static_cast<uint16_t>(vk))), vk) << vk;
    }
}

TEST(Keys, EventGivesKeyAndShiftState) {
    QKeyEvent ev(QEvent::KeyPress, Qt::Key_2, Qt::KeypadModifier | Qt::ControlModifier);
    EXPECT_EQ(VirtualKeyOf(ev), VK_NUMPAD0 + 2);
    EXPECT_EQ(ShiftStateOf(ev), ssCtrl);
    QKeyEvent ev2(QEvent::KeyRelease, Qt::Key_Tab, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(ShiftStateOf(ev2), ssShift | ssAlt);
}
