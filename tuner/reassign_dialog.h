// Channel re-assignment: a grid of channel number → table slot that edits the tuner's ChannelMap. Every
// row must hold a slot 1..130 before anything is stored.
#pragma once

#include <QDialog>
#include <QPointer>

class QPushButton;
class QTableWidget;

class TdlgReassignChannel : public QDialog {
    Q_OBJECT
public:
    explicit TdlgReassignChannel(QWidget* parent = nullptr);

    // Row r of the grid (1..130) is channel r; the header row is the table's own header.
    QTableWidget* StringGridChannel;
    QPushButton* btnDefault;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    int ErrorRow = 0; // the row that failed the last check

    void btnDefaultClick();
    void btnOKClick();
    // Checks every row and stores the map; false (with ErrorRow) leaves ChannelMap unchanged.
    bool StoreMap();

    // Text of column (0 channel, 1 slot) in grid row r (1..130).
    QString Cell(int r, int column) const;
    void SetCell(int r, int column, const QString& text);

private:
    void FormCreate();
};

// Runs the dialog modally (the setup dialog's re-assign button).
void ShowReassignDialog();
extern QPointer<TdlgReassignChannel> dlgReassignChannel;
