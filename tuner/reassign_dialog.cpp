/*
 * Lets the user edit TunerProject.ChannelMap in a two-column table, with the channel number on the
 * left and the number assigned to it on the right. The constructor builds the controls and
 * FormCreate then translates them and loads the map. From there on the table cells are the working
 * copy: Default rewrites only the cells, and Cancel leaves the map as it was. OK goes through
 * StoreMap, which writes the map back only if every row is valid.
 */
#include "tuner/reassign_dialog.h"

#include "core/error_dialog.h"
#include "core/localise.h"
#include "platform/ui/modal_runner.h"
#include "tuner/panel_controls.h"
#include "tuner/tuner_project.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

using vistrel::tuner::kChannelCount;

QPointer<TdlgReassignChannel> dlgReassignChannel;

namespace {
constexpr unsigned kDialogColour = 8454143;
} // namespace

TdlgReassignChannel::TdlgReassignChannel(QWidget* parent) : QDialog(parent) {
    setObjectName("dlgReassignChannel");
    setWindowTitle("Re-assign Channel");
    setFixedSize(382, 425);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, vistrel::tuner::FromWindowsColour(kDialogColour));
    setPalette(pal);

    StringGridChannel = new QTableWidget(kChannelCount, 2, this);
    StringGridChannel->setObjectName("StringGridChannel");
    StringGridChannel->setGeometry(10, 10, 362, 360);
    StringGridChannel->verticalHeader()->setVisible(false);
    StringGridChannel->verticalHeader()->setDefaultSectionSize(20);
    StringGridChannel->setColumnWidth(0, 147);
    StringGridChannel->setColumnWidth(1, 142);
    StringGridChannel->setShowGrid(true);
    StringGridChannel->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGridChannel->setEditTriggers(QAbstractItemView::AllEditTriggers);
    QFont f = StringGridChannel->font();
    f.setBold(true);
    f.setPixelSize(13);
    StringGridChannel->setFont(f);
    StringGridChannel->setHorizontalHeaderLabels({QString(), QString()});

    btnDefault = new QPushButton("Default", this);
    btnDefault->setObjectName("btnDefault");
    btnDefault->setGeometry(20, 383, 100, 30);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(141, 383, 100, 30);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(262, 383, 100, 30);
    // Push buttons in a QDialog are auto-default, so Enter could press one of them while the user
    // is typing in the table.
    for (QPushButton* b : {btnDefault, btnOK, btnCancel}) b->setAutoDefault(false);
    connect(btnDefault, &QPushButton::clicked, this, &TdlgReassignChannel::btnDefaultClick);
    connect(btnOK, &QPushButton::clicked, this, &TdlgReassignChannel::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Has to come last: it fills the table created above, and its entries refer to the buttons by
    // the object names just set.
    FormCreate();
}

void TdlgReassignChannel::FormCreate() {
    using vistrel::appcore::TextList;
    using vistrel::appcore::TextTarget;
    // The column headings are set only when LocaliseForm reports success; otherwise they stay
    // blank and the headings' catalogue texts are not asked for.
    if (vistrel::appcore::LocaliseForm(*this, {
                                                  {nullptr, TextList::Caption, 15},
                                                  {"btnDefault", TextList::Button, 70},
                                                  {"btnDefault", TextList::Hint, 70, TextTarget::Hint},
                                                  {"btnOK", TextList::Button, 52},
                                                  {"btnOK", TextList::Hint, 52, TextTarget::Hint},
                                                  {"btnCancel", TextList::Button, 53},
                                                  {"btnCancel", TextList::Hint, 53, TextTarget::Hint},
                                              }))
        StringGridChannel->setHorizontalHeaderLabels({vistrel::appcore::CatalogueText(TextList::Label, 94),
                                                      vistrel::appcore::CatalogueText(TextList::Label, 95)});
    // r is the channel number, counted from 1, while table rows count from 0; hence r - 1 here and
    // in Cell and SetCell.
    for (int r = 1; r <= kChannelCount; ++r) {
        auto* channel = new QTableWidgetItem(QString::number(r));
        // The table opens an editor on every trigger, so the channel numbers must refuse editing
        // themselves.
        channel->setFlags(channel->flags() & ~Qt::ItemIsEditable); // the fixed column
        StringGridChannel->setItem(r - 1, 0, channel);
        StringGridChannel->setItem(r - 1, 1,
                                   new QTableWidgetItem(QString::number(TunerProject.ChannelMap[r])));
    }
}

// A missing item reads as empty text, which StoreMap then rejects like any other non-number.
QString TdlgReassignChannel::Cell(int r, int column) const {
    const QTableWidgetItem* item = StringGridChannel->item(r - 1, column);
    return item ? item->text() : QString();
}

void TdlgReassignChannel::SetCell(int r, int column, const QString& text) {
    if (QTableWidgetItem* item = StringGridChannel->item(r - 1, column))
        item->setText(text);
    else
        StringGridChannel->setItem(r - 1, column, new QTableWidgetItem(text));
}

void TdlgReassignChannel::btnDefaultClick() {
    for (int r = 1; r <= kChannelCount; ++r) SetCell(r, 1, QString::number(r));
}

// Works in two passes so that a bad row leaves the whole map unchanged: the first checks each row
// into a local array, the second copies. It stops at the first bad row and leaves its number in
// ErrorRow. Duplicates pass, so two channels may be assigned the same number.
bool TdlgReassignChannel::StoreMap() {
    int values[kChannelEntries] = {};
    for (int r = 1; r <= kChannelCount; ++r) {
        bool ok = false;
        // Surrounding blanks are accepted, so " 12 " gives 12; an empty cell or "12a" clears ok,
        // and 0 or 131 fails the range test.
        const int v = Cell(r, 1).trimmed().toInt(&ok);
        if (!ok || v < 1 || v > kChannelCount) {
            ErrorRow = r;
            return false;
        }
        values[r] = v;
    }
    for (int r = 1; r <= kChannelCount; ++r) TunerProject.ChannelMap[r] = values[r];
    return true;
}

void TdlgReassignChannel::btnOKClick() {
    if (StoreMap()) {
        accept();
        return;
    }
    // The dialog stays open with the entries intact, so the named row can be corrected. ErrorRow
    // is meaningful only after StoreMap has returned false.
    ShowErrorWithText(66, "Error Channel=" + QString::number(ErrorRow));
}

void ShowReassignDialog() {
    try {
        TdlgReassignChannel dialog;
        // Set before Exec, which returns only once the dialog has closed, so other code can reach
        // the dialog while it runs. The dialog is a local object, and the pointer must not outlive
        // it.
        dlgReassignChannel = &dialog;
        vistrel::ui::ModalRunner::Exec(dialog);
    } catch (...) {
        // The dialog is freed on the way out; nothing is stored by a dialog that did not finish.
    }
    dlgReassignChannel = nullptr;
}
