#include "app/tip_dialog.h"

#include "core/localise.h"
#include "core/main_info.h"
#include "platform/process/process.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_runner.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace vistrel;
using namespace vistrel::appcore;

TdlgShowTip::TdlgShowTip(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgShowTip"));
    setWindowTitle(QStringLiteral("Tip of Vistrel"));
    resize(419, 276);
    memoTipMessage = new QPlainTextEdit(this);
    memoTipMessage->setObjectName(QStringLiteral("memoTipMessage"));
    memoTipMessage->setReadOnly(true);
    memoTipMessage->setPlainText(QStringLiteral("Capture and time shifting write a lot of data to the hard "
                                                "disk. If pictures are dropped, make sure DMA "
                                                "is enabled for the disk: the button below explains how."));
    checkboxShowTipNextTime = new QCheckBox(QStringLiteral("Show tip message at start up"), this);
    checkboxShowTipNextTime->setObjectName(QStringLiteral("checkboxShowTipNextTime"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnShowHelp = new QPushButton(QStringLiteral("Help - How to enable DMA"), this);
    btnShowHelp->setObjectName(QStringLiteral("btnShowHelp"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnShowHelp);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memoTipMessage);
    layout->addWidget(checkboxShowTipNextTime);
    layout->addLayout(buttons);

    LocaliseForm(*this, {
                            {nullptr, TextList::Caption, 10},
                            {"checkboxShowTipNextTime", TextList::Button, 75},
                            {"btnOK", TextList::Button, 52},
                            {"btnOK", TextList::Hint, 52, TextTarget::Hint},
                            {"btnShowHelp", TextList::Button, 74},
                            {"btnShowHelp", TextList::Hint, 74, TextTarget::Hint},
                        });
    if (CatalogueActive()) memoTipMessage->setPlainText(CatalogueText(TextList::Label, 34));
    checkboxShowTipNextTime->setChecked(MainInfo && MainInfo->SHOWTIP);

    connect(btnOK, &QPushButton::clicked, this, &TdlgShowTip::btnOKClick);
    connect(btnShowHelp, &QPushButton::clicked, this, &TdlgShowTip::btnShowHelpClick);
}

void TdlgShowTip::btnOKClick() {
    if (MainInfo) MainInfo->SHOWTIP = checkboxShowTipNextTime->isChecked();
    accept();
}

void TdlgShowTip::btnShowHelpClick() {
    const std::string program = (MainInfo ? MainInfo->AppDir : ApplicationDirectory()) + "dmatips.exe";
    if (!process::StartProgram(program)) ui::MessageBox(QStringLiteral("Cannot execute DMA Help..."));
}

void ShowTipDialog() {
    TdlgShowTip dialog;
    ui::ModalRunner::Exec(dialog);
}
