// The captured-files library: the snapshots and video captures of this run as 48 × 48 thumbnails (the
// "Current" page) and every capture ever listed in captured.txt (the "History" page). From either page a
// file can be viewed, saved under another name (Current) or deleted with its companion files.
//
// The item list and its thumbnails live for the whole run (PreviewLibrary); the window TfrmPreview exists
// only while it is shown. Calls into the windows above this layer go through the playback
// layer's TPlaybackHost.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;

struct TPreviewItem {
    std::string FileName; // as stored ("c:\capture.avi")
    uint8_t Kind = 0;     // 0 bitmap, 1 AVI
};

// The items in the order added and their thumbnails, one per item at the same index.
class TPreviewLibrary {
public:
    static constexpr int kThumbnailSize = 48;

    // An item of the same name is replaced: removed with its thumbnail and appended anew.
    void AddItem(const std::string& fileName, uint8_t kind);
    void RemoveAt(size_t index);
    // Drops, from the last item to the first, every item whose file is gone; true when any was.
    bool PurgeMissing();
    void Clear();

    std::vector<TPreviewItem> Items;
    std::vector<QImage> Thumbnails;
};
extern TPreviewLibrary PreviewLibrary;

class TfrmPreview : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPreview(QWidget* parent = nullptr);
    ~TfrmPreview() override;

    QPushButton* btnSaveAs;
    QPushButton* btnDelete;
    QPushButton* btnDeleteAll;
    QPushButton* btnExit;
    QPushButton* btnView;
    QPushButton* btnPlayUseVistrel;
    QPushButton* btnExport;
    QTabWidget* PageControlPreview;
    QWidget* sheetCurrent;
    QWidget* sheetHistory;
    QListWidget* listviewPreviewLibrary;
    QListWidget* ListBoxHistory;
    QMenu* PopupMenuFileManage;
    QTimer* timerCheckItemIsDelete;

    QString SelectedCaption;
    int SelectedIndex = -1;
    bool ItemSelected = false;
    bool HistoryNotLoaded = true;

    // The list view shows the library again (one entry per thumbnail).
    void RefillListView();
    void PageControlPreviewChange();
    void LoadHistory();
    void btnViewClick();
    void btnPlayUseVistrelClick();
    void SaveItemAs();
    // The chosen recording into a standard file (mkv, mp4 or avi) through the export dialog.
    void btnExportClick();
    void btnDeleteClick();
    void btnDeleteAllClick();
    void timerCheckItemIsDeleteTimer();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void ViewSelected();
    size_t ChosenItem() const;
    void DeleteCurrentItem(size_t index);
    void DeleteHistoryLine(int row);
    // History lines whose file was not deleted (not recorded by this program, or the delete failed).
    int refusedDeletes_ = 0;
    void listviewSelectionChanged();
};

// The window while it is shown, else nullptr.
extern TfrmPreview* frmPreview;
extern bool PreviewShown;

void ShowLibrary();
void CloseLibrary();
// Adds (or replaces) an item with its thumbnail, refreshes the open window and lists the file in
// captured.txt through the capture engine.
void AddItem(const std::string& fileName, uint8_t kind);
void PurgeMissing();
void ViewFile(const std::string& fileName);

namespace vistrel::playback {

// The file name of a captured.txt line: the text before the first " (", empty when there is none.
std::string CapturedLineName(const std::string& line);

// A name the history may show and delete: an absolute stored path ("x:\..." or "/...") without a ".."
// part, naming a capture (".avi" or ".bmp", any case). captured.txt is a plain text file anyone may
// edit; a line outside these rules is not offered, so deleting from the history cannot reach
// arbitrary files.
bool IsCaptureName(const std::string& name);

// captured.txt in the application folder, newest line first, only lines whose name is a capture that
// still exists. The lines are returned whole.
std::vector<std::string> ReadHistory(const std::string& listFile);

// Whether a stored name names an existing regular file.
bool CapturedFileExists(const std::string& name);

// Deletes the companions of a deleted capture: name with its last four characters replaced by ".vdx"
// and ".adx", and with zov also ".zov" — beside the file, or (name part only) in the driver's
// ZOVX_OUT directory when it is not there. Names that do not end in a capture extension have none.
void DeleteCompanionFiles(const std::string& name, bool zov);

// The 48 × 48 thumbnail of a file (0 bitmap, 1 AVI), "Replace.bmp" of the application folder when the
// picture cannot be made (ok false; aviOpenFailed when the AVI file could not be opened).
QImage MakeThumbnail(const std::string& fileName, uint8_t kind, bool* ok = nullptr,
                     bool* aviOpenFailed = nullptr);

} // namespace vistrel::playback
