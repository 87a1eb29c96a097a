/*
 * Keeps the session's captured files with their thumbnails and lets the user view, save, export or
 * delete them from a window with two tabs. The Current tab mirrors the global library row by row,
 * while the History tab is filled from captured.txt on its first visit. New captures enter through
 * the free AddItem, which updates the library, then the window if one exists, then the project's
 * list. A one-second timer drops entries whose files have gone, so row numbers are valid only
 * until the next refill. Stored names go through prefix::MapPath before the file system sees them,
 * and viewing ends in either the system's player or PlayFile.
 */
#include "playback/captured_files.h"
#include "core/error_numbers.h"
#include "playback/export_dialog.h"

#include "core/error_dialog.h"
#include "core/localise.h"
#include "core/main_info.h"
#include "capture/capture_project.h"
#include "capture/recorded_files.h"
#include "platform/prefix/prefix.h"
#include "platform/process/process.h"
#include "platform/profile/profile.h"
#include "platform/ui/modal_runner.h"
#include "platform/vfw/avi_file.h"
#include "platform/vfw/bitmap_file.h"
#include "playback/playback_control.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;
using namespace vistrel;
using appcore::LocaliseRow;
using appcore::TextList;
using appcore::TextTarget;

// Lives apart from the window, so captures can be added while no window exists and are listed when
// one is built.
TPreviewLibrary PreviewLibrary;
// Owned by ShowLibrary and CloseLibrary. It is null while no window exists, so the free functions
// test it before refilling the list.
TfrmPreview* frmPreview = nullptr;
bool PreviewShown = false;

namespace vistrel::playback {
namespace {

// Where the decoded first frame of an AVI file is put before it is loaded as a picture.
constexpr const char* kAviTempBitmap = "c:\\AVI_temp.bmp";
constexpr const char* kReplacePicture = "Replace.bmp";
// Used for ZOVX_OUT when system.ini has no such entry.
constexpr const char* kDefaultOutDir = "c:\\";

// The parameter is taken as unsigned char because std::tolower is undefined for negative values,
// which a plain char can hold in names outside ASCII.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Only the end of s is lowered, so tail must be given in lower case. For "c:\A.AVI" and ".avi" the
// last four of eight characters become ".avi" and match; a name shorter than the tail fails before
// substr could throw.
bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == tail;
}

// Both accepted extensions are four characters long, and DeleteCompanionFiles relies on that when
// it cuts the stem.
bool HasCaptureExtension(const std::string& name) {
    return EndsWithNoCase(name, ".avi") || EndsWithNoCase(name, ".bmp");
}

// Falls back to the program's own directory when MainInfo does not exist.
std::string AppDir() {
    return MainInfo ? MainInfo->AppDir : appcore::ApplicationDirectory();
}

// Answers true only when something was really removed, so a file that is already gone counts as a
// failure. The callers use this to decide whether to report an error.
bool RemoveFile(const std::string& stored) {
    std::error_code ec;
    const fs::path p = prefix::MapPath(stored);
    // symlink_status looks at the link itself and does not follow it, so a link passes the test
    // below as a link and fs::remove takes away the link, not its target.
    const fs::file_status st = fs::symlink_status(p, ec);
    // Files only: a directory of the same name is never removed.
    if (!fs::is_regular_file(st) && !fs::is_symlink(st)) return false;
    return fs::remove(p, ec) && !ec;
}

// The aspect ratio is given up so that every thumbnail is the same square the list's icon size
// expects.
QImage Stretch(const QImage& picture) {
    const int s = TPreviewLibrary::kThumbnailSize;
    return picture.scaled(s, s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// Stands in for a picture that could not be loaded, which lets each library item have a thumbnail
// at its own index.
QImage ReplacePicture() {
    QImage replace(QString::fromStdString((prefix::MapPath(AppDir()) / kReplacePicture).string()));
    if (!replace.isNull()) return Stretch(replace);
    // The shipped picture is missing: draw the same crossed-out card, so the item keeps a thumbnail.
    QImage img(TPreviewLibrary::kThumbnailSize, TPreviewLibrary::kThumbnailSize, QImage::Format_RGB32);
    img.fill(QColor(200, 200, 200));
    QPainter p(&img);
    p.setPen(QPen(QColor(200, 40, 40), 3));
    // The cross uses fixed coordinates from 6 to 41, so it does not follow a change of
    // kThumbnailSize.
    p.drawLine(6, 6, 41, 41);
    p.drawLine(41, 6, 6, 41);
    return img;
}

// The first frame of the first video stream, decoded in the default format and saved as a bitmap file.
bool AviFirstFrameToBitmap(const std::string& fileName, const std::string& bitmap, bool& openFailed) {
    // openFailed is set only when the file itself cannot be opened and is never reset here, so the
    // caller starts it at false. Every later failure just answers false, which lets AddItem tell
    // an unreadable file from one without a usable picture.
    vfw::AviFile avi;
    if (!avi.Open(prefix::MapPath(fileName))) {
        openFailed = true;
        return false;
    }
    const int stream = avi.FindStream(vfw::kStreamVideo);
    if (stream < 0) return false;
    vfw::AviFrameReader reader;
    if (!reader.Open(avi, size_t(stream), nullptr)) return false;
    // The frame is a packed bitmap: the header comes first and the image data follows it. A null
    // result means the frame could not be decoded.
    const uint8_t* dib = reader.GetFrame(0);
    if (!dib) return false;
    vfw::BitmapInfoHeader header;
    if (!vfw::BitmapInfoHeader::Read(dib, vfw::BitmapInfoHeader::kBytes, header)) return false;
    // The data passed on below starts at dib + header.size, so only the plain header length is
    // accepted; a longer header is refused.
    if (header.size != vfw::BitmapInfoHeader::kBytes) return false;
    return vfw::WriteBitmapFile(prefix::MapPath(bitmap), header, dib + header.size,
                                size_t(header.DibImageBytes()));
}

} // namespace

// A history line is the file name, then " (" and further text: "c:\a.avi (x)" gives "c:\a.avi". A
// line without " (" gives an empty name, which IsCaptureName refuses, so malformed lines drop out
// without a separate check.
std::string CapturedLineName(const std::string& line) {
    const size_t at = line.find(" (");
    return at == std::string::npos ? std::string() : line.substr(0, at);
}

// Accepts only an absolute path, by drive or from the root, that ends in .avi or .bmp. It judges
// the text alone and does not touch the disk; CapturedFileExists does that part.
bool IsCaptureName(const std::string& name) {
    // A null character inside the name would end it early wherever it is used as a C string, so
    // the path opened could differ from the one checked here.
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    const bool drivePath = name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) &&
                           name[1] == ':' && (name[2] == '\\' || name[2] == '/');
    const bool posixPath = name[0] == '/';
    if (!drivePath && !posixPath) return false;
    // No ".." part anywhere: the name must say where the file is without climbing out of it.
    size_t start = 0;
    // Walks the parts between separators of either kind. "c:\a\..\b.avi" yields "c:", "a" and then
    // "..", which is refused, while "c:\a..b.avi" passes because a whole part must equal "..".
    // After the last part, start becomes size + 1 and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return HasCaptureExtension(name);
}

// Uses the error-code form, so a path that cannot be examined answers false and does not throw.
// Links are followed here, unlike in RemoveFile.
bool CapturedFileExists(const std::string& name) {
    if (name.empty()) return false;
    std::error_code ec;
    return fs::is_regular_file(prefix::MapPath(name), ec);
}

// Answers the lines that can still be used, last line of the file first. A list file that cannot
// be opened gives an empty result, not an error.
std::vector<std::string> ReadHistory(const std::string& listFile) {
    std::vector<std::string> lines;
    std::ifstream in(prefix::MapPath(listFile));
    if (!in) return lines;
    std::string line;
    while (std::getline(in, line)) {
        // Lines may end in a carriage return and a line feed; getline removes only the line feed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::string> shown;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string name = CapturedLineName(*it);
        // The whole line is kept, with the text after the name, because the window shows it and
        // takes the name out again with CapturedLineName when it acts on a row.
        if (IsCaptureName(name) && CapturedFileExists(name)) shown.push_back(*it);
    }
    return shown;
}

void DeleteCompanionFiles(const std::string& name, bool zov) {
    if (!HasCaptureExtension(name)) return;
    // Cuts the four-character extension; the check above guarantees that the name is long enough.
    const std::string stem = name.substr(0, name.size() - 4);
    RemoveFile(stem + ".vdx");
    RemoveFile(stem + ".adx");
    if (!zov) return;
    // A .zov file next to the capture takes precedence, and the output directory is looked at only
    // when there is none. One call therefore never removes both.
    const std::string beside = stem + ".zov";
    if (CapturedFileExists(beside)) {
        RemoveFile(beside);
        return;
    }
    std::string outDir =
        profile::GetString("system.ini", appcore::kDriverSection, "ZOVX_OUT", kDefaultOutDir);
    if (outDir.empty()) return;
    outDir = prefix::WithTrailingSeparator(outDir);
    // Only the name part goes into the output directory; it holds no separator by construction.
    RemoveFile(outDir + prefix::ExtractFileName(beside));
}

// Always returns a picture of thumbnail size, with the replacement card on failure. Since the
// image alone does not reveal a failure, ok and aviOpenFailed report it; either pointer may be
// null.
QImage MakeThumbnail(const std::string& fileName, uint8_t kind, bool* ok, bool* aviOpenFailed) {
    QImage picture;
    bool openFailed = false;
    if (kind == 1) {
        if (AviFirstFrameToBitmap(fileName, kAviTempBitmap, openFailed))
            picture.load(QString::fromStdString(prefix::MapPath(kAviTempBitmap).string()));
        // The temporary bitmap is removed whether or not the decoding worked, and a failure to
        // remove it is ignored.
        std::error_code ec;
        fs::remove(prefix::MapPath(kAviTempBitmap), ec);
    } else {
        picture.load(QString::fromStdString(prefix::MapPath(fileName).string()));
    }
    // Must be judged on the loaded picture, before the replacement card takes its place.
    if (ok) *ok = !picture.isNull();
    if (aviOpenFailed) *aviOpenFailed = openFailed;
    return picture.isNull() ? ReplacePicture() : Stretch(picture);
}

} // namespace vistrel::playback

// --- The library.

void TPreviewLibrary::AddItem(const std::string& fileName, uint8_t kind) {
    // A file captured again under the same name loses its old entry and comes back at the end with
    // a fresh thumbnail. Counting down keeps the indexes still to be visited valid after a
    // removal.
    for (size_t i = Items.size(); i-- > 0;)
        if (Items[i].FileName == fileName) RemoveAt(i);
    Items.push_back({fileName, kind});
    bool ok = true, openFailed = false;
    Thumbnails.push_back(playback::MakeThumbnail(fileName, kind, &ok, &openFailed));
    // An open failure also leaves ok false, so it is tested first to give the more exact message
    // and only one message. The item stays in the library in both cases.
    if (openFailed)
        ShowError(vistrel::errors::kVideoFileUnreadable);
    else if (!ok)
        ShowError(vistrel::errors::kPreviewNotMade);
}

// Items and Thumbnails are matched by index, so an entry must leave both together. An index past
// the end is ignored.
void TPreviewLibrary::RemoveAt(size_t index) {
    if (index >= Items.size()) return;
    Items.erase(Items.begin() + std::ptrdiff_t(index));
    if (index < Thumbnails.size()) Thumbnails.erase(Thumbnails.begin() + std::ptrdiff_t(index));
}

// The answer tells the caller whether anything changed, so that the list is not rebuilt on every
// timer tick.
bool TPreviewLibrary::PurgeMissing() {
    bool removed = false;
    for (size_t i = Items.size(); i-- > 0;) {
        if (!playback::CapturedFileExists(Items[i].FileName)) {
            RemoveAt(i);
            removed = true;
        }
    }
    return removed;
}

void TPreviewLibrary::Clear() {
    Items.clear();
    Thumbnails.clear();
}

// --- The window.

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(hint);
    return b;
}

void UpdateWindows() {
    PlaybackHost().UpdateWindows();
}

} // namespace

TfrmPreview::TfrmPreview(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName("frmPreview");
    setWindowTitle("Vistrel - Captured files Preview");
    resize(564, 473);

    PageControlPreview = new QTabWidget(this);
    PageControlPreview->setObjectName("PageControlPreview");
    sheetCurrent = new QWidget;
    sheetCurrent->setObjectName("sheetCurrent");
    sheetHistory = new QWidget;
    sheetHistory->setObjectName("sheetHistory");
    PageControlPreview->addTab(sheetCurrent, "Current");
    PageControlPreview->addTab(sheetHistory, "History");

    listviewPreviewLibrary = new QListWidget(sheetCurrent);
    listviewPreviewLibrary->setObjectName("listviewPreviewLibrary");
    listviewPreviewLibrary->setViewMode(QListView::ListMode);
    listviewPreviewLibrary->setIconSize(
        QSize(TPreviewLibrary::kThumbnailSize, TPreviewLibrary::kThumbnailSize));
    listviewPreviewLibrary->setContextMenuPolicy(Qt::CustomContextMenu);
    (new QVBoxLayout(sheetCurrent))->addWidget(listviewPreviewLibrary);

    ListBoxHistory = new QListWidget(sheetHistory);
    ListBoxHistory->setObjectName("ListBoxHistory");
    ListBoxHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBoxHistory->setStyleSheet("QListWidget::item { height: 16px; }");
    (new QVBoxLayout(sheetHistory))->addWidget(ListBoxHistory);

    btnSaveAs = MakeButton(this, "btnSaveAs", "Save As", "Save this captured file to another file");
    btnDelete = MakeButton(this, "btnDelete", "Delete", "Delete this captured file");
    btnDeleteAll = MakeButton(this, "btnDeleteAll", "Delete All", "Delete All");
    btnExit = MakeButton(this, "btnExit", "Exit", "Close the preview library window");
    btnView = MakeButton(this, "btnView", "Use Windows Default Player", "View captured file");
    btnPlayUseVistrel = MakeButton(this, "btnPlayUseVistrel", "Use Vistrel Player", "View captured file");
    btnExport = MakeButton(this, "btnExport", "Export...",
                           "Export this captured file to a standard video file that any player opens");

    PopupMenuFileManage = new QMenu(this);
    PopupMenuFileManage->setObjectName("PopupMenuFileManage");
    QAction* itemView = PopupMenuFileManage->addAction("View");
    itemView->setObjectName("itemView");
    QAction* itemSaveAs = PopupMenuFileManage->addAction("Save as");
    itemSaveAs->setObjectName("itemSaveAs");
    QAction* itemExport = PopupMenuFileManage->addAction("Export...");
    itemExport->setObjectName("itemExport");
    QAction* itemDelete = PopupMenuFileManage->addAction("Delete");
    itemDelete->setObjectName("itemDelete");
    QAction* itemProperity = PopupMenuFileManage->addAction("Properity");
    itemProperity->setObjectName("itemProperity");
    // Hidden, and no handler is connected to it below.
    itemProperity->setVisible(false);

    timerCheckItemIsDelete = new QTimer(this);
    timerCheckItemIsDelete->setObjectName("timerCheckItemIsDelete");
    // In milliseconds, so files deleted outside the program leave the list after about a second.
    timerCheckItemIsDelete->setInterval(1000);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b :
         {btnView, btnPlayUseVistrel, btnSaveAs, btnExport, btnDelete, btnDeleteAll, btnExit})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControlPreview);
    layout->addLayout(buttons);

    connect(btnSaveAs, &QPushButton::clicked, this, [this] { SaveItemAs(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnDeleteAll, &QPushButton::clicked, this, [this] { btnDeleteAllClick(); });
    connect(btnExit, &QPushButton::clicked, this, [] { CloseLibrary(); });
    connect(btnView, &QPushButton::clicked, this, [this] { btnViewClick(); });
    connect(btnPlayUseVistrel, &QPushButton::clicked, this, [this] { btnPlayUseVistrelClick(); });
    connect(itemView, &QAction::triggered, this, [this] { btnViewClick(); });
    connect(itemSaveAs, &QAction::triggered, this, [this] { SaveItemAs(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    connect(itemExport, &QAction::triggered, this, [this] { btnExportClick(); });
    connect(itemDelete, &QAction::triggered, this, [this] { btnDeleteClick(); });
    // Connected after both tabs were added, so building the pages does not call the handler.
    connect(PageControlPreview, &QTabWidget::currentChanged, this, [this] { PageControlPreviewChange(); });
    connect(listviewPreviewLibrary, &QListWidget::itemDoubleClicked, this, [this] { btnViewClick(); });
    connect(listviewPreviewLibrary, &QListWidget::itemSelectionChanged, this,
            [this] { listviewSelectionChanged(); });
    connect(listviewPreviewLibrary, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position arrives in the coordinates of the list's viewport, while popup needs screen
        // coordinates.
        PopupMenuFileManage->popup(listviewPreviewLibrary->viewport()->mapToGlobal(at));
    });
    connect(timerCheckItemIsDelete, &QTimer::timeout, this, [this] { timerCheckItemIsDeleteTimer(); });

    appcore::LocaliseForm(*this, {
                                     {"", TextList::Caption, 13},
                                     {"sheetCurrent", TextList::Label, 75},
                                     {"sheetHistory", TextList::Label, 76},
                                     {"itemView", TextList::Button, 72},
                                     {"itemSaveAs", TextList::Button, 71},
                                     {"itemDelete", TextList::Button, 57},
                                     {"itemProperity", TextList::Button, 73},
                                     {"btnView", TextList::Button, 90},
                                     {"btnView", TextList::Hint, 90, TextTarget::Hint},
                                     {"btnPlayUseVistrel", TextList::Button, 89},
                                     {"btnPlayUseVistrel", TextList::Hint, 89, TextTarget::Hint},
                                     {"btnSaveAs", TextList::Button, 71},
                                     {"btnSaveAs", TextList::Hint, 71, TextTarget::Hint},
                                     {"btnDelete", TextList::Button, 57},
                                     {"btnDelete", TextList::Hint, 57, TextTarget::Hint},
                                     {"btnDeleteAll", TextList::Button, 61},
                                     {"btnDeleteAll", TextList::Hint, 61, TextTarget::Hint},
                                     {"btnExit", TextList::Button, 54},
                                     {"btnExit", TextList::Hint, 54, TextTarget::Hint},
                                 });

    RefillListView();
    timerCheckItemIsDelete->start();
    // Set before the tab is chosen; the history file is read only when the user first opens that
    // tab.
    HistoryNotLoaded = true;
    PageControlPreview->setCurrentWidget(sheetCurrent);
    btnSaveAs->setVisible(true);
}

TfrmPreview::~TfrmPreview() {
    // CloseLibrary deletes the window later, by which time ShowLibrary may have made a new one.
    // The test keeps the old window from clearing the pointer to the new one.
    if (frmPreview == this) frmPreview = nullptr;
}

void TfrmPreview::closeEvent(QCloseEvent* e) {
    // A closed window can live on until it is deleted, and its timer would otherwise keep checking
    // the disk.
    timerCheckItemIsDelete->stop();
    QWidget::closeEvent(e);
}

// Adds one row per library item in the same order, so a row number is also the index into Items.
// ChosenItem depends on this.
void TfrmPreview::RefillListView() {
    listviewPreviewLibrary->clear();
    for (size_t i = 0; i < PreviewLibrary.Items.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(PreviewLibrary.Items[i].FileName));
        if (i < PreviewLibrary.Thumbnails.size())
            item->setIcon(QIcon(QPixmap::fromImage(PreviewLibrary.Thumbnails[i])));
        listviewPreviewLibrary->addItem(item);
    }
    // Rebuilding drops the selection, and an old index could now point at another file. Until the
    // user selects again, the buttons act on the newest item.
    ItemSelected = false;
    SelectedIndex = -1;
}

void TfrmPreview::listviewSelectionChanged() {
    const auto selected = listviewPreviewLibrary->selectedItems();
    if (selected.isEmpty()) {
        // SelectedIndex keeps its old value here, so it means something only while ItemSelected is
        // true.
        ItemSelected = false;
        return;
    }
    SelectedCaption = selected.first()->text();
    SelectedIndex = listviewPreviewLibrary->row(selected.first());
    ItemSelected = true;
}

void TfrmPreview::PageControlPreviewChange() {
    const bool current = PageControlPreview->currentWidget() == sheetCurrent;
    btnSaveAs->setVisible(current);
    // The flag is cleared before loading, so later visits show the same rows without reading the
    // file again.
    if (!current && HistoryNotLoaded) {
        HistoryNotLoaded = false;
        LoadHistory();
    }
}

void TfrmPreview::LoadHistory() {
    ListBoxHistory->clear();
    for (const std::string& line :
         playback::ReadHistory((MainInfo ? MainInfo->DataDir : appcore::DataDirectory()) + "captured.txt"))
        ListBoxHistory->addItem(QString::fromStdString(line));
}

void TfrmPreview::timerCheckItemIsDeleteTimer() {
    PurgeMissing();
}

void TfrmPreview::btnViewClick() {
    // ViewFile reads this flag to choose the player, so it has to be set before ViewSelected runs.
    if (MainInfo) MainInfo->PLAYINTTHESAMEWINDOW = false;
    ViewSelected();
}

void TfrmPreview::btnPlayUseVistrelClick() {
    if (MainInfo) MainInfo->PLAYINTTHESAMEWINDOW = true;
    ViewSelected();
}

size_t TfrmPreview::ChosenItem() const {
    // The selected item, or the newest when none is selected. Callers check that the list is not empty.
    if (ItemSelected && SelectedIndex >= 0 && size_t(SelectedIndex) < PreviewLibrary.Items.size())
        return size_t(SelectedIndex);
    // AddItem appends, so the last entry is the newest: with three items and no selection the
    // result is 2. For an empty list the subtraction would wrap round to a huge index.
    return PreviewLibrary.Items.size() - 1;
}

void TfrmPreview::ViewSelected() {
    std::string name;
    if (PageControlPreview->currentWidget() == sheetCurrent) {
        if (PreviewLibrary.Items.empty()) {
            ShowError(vistrel::errors::kLibraryEmpty);
            return;
        }
        const size_t index = ChosenItem();
        name = PreviewLibrary.Items[index].FileName;
    } else {
        if (ListBoxHistory->count() == 0) {
            ShowError(vistrel::errors::kLibraryEmpty);
            return;
        }
        // Several history rows can be selected, but only the topmost one is viewed.
        for (int r = 0; r < ListBoxHistory->count(); ++r) {
            if (ListBoxHistory->item(r)->isSelected()) {
                name = playback::CapturedLineName(ListBoxHistory->item(r)->text().toStdString());
                break;
            }
        }
    }
    if (!name.empty()) ViewFile(name);
    // The window closes even when no history row was selected. The name is a local copy, and the
    // window is deleted later, so returning through this method is still valid.
    CloseLibrary();
}

void TfrmPreview::SaveItemAs() {
    if (PageControlPreview->currentWidget() != sheetCurrent) {
        if (ListBoxHistory->count() == 0) ShowError(vistrel::errors::kLibraryEmpty);
        return;
    }
    if (PreviewLibrary.Items.empty()) {
        ShowError(vistrel::errors::kLibraryEmpty);
        return;
    }
    const size_t index = ChosenItem();
    // Copied, not referenced, because the modal dialog keeps handling events and the timer may
    // remove the entry while it is open.
    const TPreviewItem item = PreviewLibrary.Items[index];
    const bool bitmap = item.Kind == 0;
    const QString filter = bitmap ? "Bitmap file|*.bmp" : "AVI file|*.avi";
    std::string target;
    {
        QFileDialog dialog(this, QString(), QString(), bitmap ? "Bitmap file (*.bmp)" : "AVI file (*.avi)");
        dialog.setObjectName("SaveDialog");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (ui::ModalRunner::Exec(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            target = dialog.selectedFiles().first().toStdString();
    }
    if (target.empty()) return;
    const std::string ext = bitmap ? ".bmp" : ".avi";
    // The copy does not convert anything, so the name must carry the extension of the source's
    // kind: "c:\x" becomes "c:\x.avi" for a video.
    if (!playback::EndsWithNoCase(target, ext)) target += ext;
    std::error_code ec;
    const fs::path from = prefix::MapPath(item.FileName), to = prefix::MapPath(target);
    if (fs::exists(to, ec) && fs::equivalent(from, to, ec)) return; // saving a file over itself
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) ShowErrorWithText(47, QString::fromStdString(target));
}

void TfrmPreview::btnExportClick() {
    std::string name;
    if (PageControlPreview->currentWidget() == sheetCurrent) {
        if (PreviewLibrary.Items.empty()) {
            ShowError(vistrel::errors::kLibraryEmpty);
            return;
        }
        const TPreviewItem& item = PreviewLibrary.Items[ChosenItem()];
        if (item.Kind == 0) return; // a snapshot is a picture already
        name = item.FileName;
    } else {
        // Stops at the first selected row that gives a name, so one file is exported however many
        // rows are selected.
        for (int r = 0; r < ListBoxHistory->count() && name.empty(); ++r)
            if (ListBoxHistory->item(r)->isSelected())
                name = playback::CapturedLineName(ListBoxHistory->item(r)->text().toStdString());
        if (name.empty() || !playback::EndsWithNoCase(name, ".avi")) {
            ShowError(vistrel::errors::kLibraryEmpty);
            return;
        }
    }
    std::string target;
    {
        QFileDialog dialog(this, QString(), QString(),
                           "Matroska file (*.mkv);;MP4 file (*.mp4);;AVI file (*.avi)");
        dialog.setObjectName("ExportDialog");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("mkv");
        if (ui::ModalRunner::Exec(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            target = dialog.selectedFiles().first().toStdString();
    }
    if (target.empty()) return;
    // The extension is checked again after the dialog. A name with another ending gets .mkv added
    // to it, so "a.mov" becomes "a.mov.mkv".
    if (!playback::EndsWithNoCase(target, ".mkv") && !playback::EndsWithNoCase(target, ".mp4") &&
        !playback::EndsWithNoCase(target, ".avi"))
        target += ".mkv";
    playback::StartExport(this, name, target);
}

void TfrmPreview::DeleteCurrentItem(size_t index) {
    // A copy is needed, because RemoveAt destroys the entry before the companion files are
    // deleted.
    const std::string name = PreviewLibrary.Items[index].FileName;
    // The main file goes first. If it cannot be removed, both the entry and the companion files
    // stay, so the user can try again. The list is not rebuilt here; the callers do that once they
    // have finished.
    if (!playback::RemoveFile(name)) {
        ShowError(vistrel::errors::kFileNotDeleted);
        return;
    }
    PreviewLibrary.RemoveAt(index);
    playback::DeleteCompanionFiles(name, true);
}

void TfrmPreview::DeleteHistoryLine(int row) {
    QListWidgetItem* line = ListBoxHistory->item(row);
    const std::string name = playback::CapturedLineName(line->text().toStdString());
    // The list shows only lines that passed the capture-name rules when it was filled; checked again
    // here because that is what stands between the text file and a delete. The file must also be one
    // this program recorded, still the same file and reached through no link: anyone who can write
    // captured.txt could otherwise have any file deleted.
    if (playback::IsCaptureName(name) && playback::CapturedFileExists(name)) {
        // The recorded-file check comes first, so a refused file is never touched. The .zov file
        // is left alone here, unlike for a current item. A file that no longer exists is not
        // counted as refused.
        if (capture::IsRecordedFile(name) && playback::RemoveFile(name))
            playback::DeleteCompanionFiles(name, false);
        else
            ++refusedDeletes_;
    }
    // takeItem hands over ownership, so the row must be deleted here. The row goes even when the
    // file was refused, and captured.txt itself is not changed.
    delete ListBoxHistory->takeItem(row);
}

void TfrmPreview::btnDeleteClick() {
    if (PageControlPreview->currentWidget() == sheetCurrent) {
        if (PreviewLibrary.Items.empty()) {
            ShowError(vistrel::errors::kLibraryEmpty);
            return;
        }
        const size_t index = ChosenItem();
        DeleteCurrentItem(index);
        RefillListView();
        return;
    }
    if (ListBoxHistory->count() == 0) {
        ShowError(vistrel::errors::kLibraryEmpty);
        return;
    }
    refusedDeletes_ = 0;
    // Goes from the bottom up because each removed row shifts the ones below it. Failures are only
    // counted, to give one message at the end.
    for (int r = ListBoxHistory->count() - 1; r >= 0; --r)
        if (ListBoxHistory->item(r)->isSelected()) DeleteHistoryLine(r);
    if (refusedDeletes_ > 0) ShowError(vistrel::errors::kFileNotDeleted);
}

void TfrmPreview::btnDeleteAllClick() {
    if (PageControlPreview->currentWidget() == sheetCurrent) {
        if (PreviewLibrary.Items.empty()) {
            ShowError(vistrel::errors::kLibraryEmpty);
            return;
        }
        // Runs backwards so that removals do not disturb the indexes still to come. An item whose
        // file cannot be deleted shows its own error and stays in the list.
        for (size_t i = PreviewLibrary.Items.size(); i-- > 0;) DeleteCurrentItem(i);
        RefillListView();
        return;
    }
    if (ListBoxHistory->count() == 0) {
        ShowError(vistrel::errors::kLibraryEmpty);
        return;
    }
    refusedDeletes_ = 0;
    for (int r = ListBoxHistory->count() - 1; r >= 0; --r) DeleteHistoryLine(r);
    ListBoxHistory->clear();
    // One report for the whole list, not one per line.
    if (refusedDeletes_ > 0) ShowError(vistrel::errors::kFileNotDeleted);
}

// --- Operations.

void ShowLibrary() {
    if (PreviewShown && frmPreview) return;
    // Clears away a window that is still held although it is not marked as shown; deleting null
    // does nothing.
    delete frmPreview;
    frmPreview = new TfrmPreview;
    // Closing must not free the window, because frmPreview would still point to it. CloseLibrary
    // does the freeing.
    frmPreview->setAttribute(Qt::WA_DeleteOnClose, false);
    frmPreview->show();
    PreviewShown = true;
    PurgeMissing();
    UpdateWindows();
}

void CloseLibrary() {
    if (frmPreview) {
        frmPreview->close();
        // This can run inside a click handler of the window's own button, so the window must
        // outlive the current event.
        frmPreview->deleteLater();
        frmPreview = nullptr;
    }
    PreviewShown = false;
    UpdateWindows();
}

// The library changes first because the window's list is rebuilt from it. The project's list is
// written last, and only when a project exists.
void AddItem(const std::string& fileName, uint8_t kind) {
    PreviewLibrary.AddItem(fileName, kind);
    if (frmPreview) frmPreview->RefillListView();
    if (CaptureProject) CaptureProject->AppendCapturedList();
}

void PurgeMissing() {
    if (PreviewLibrary.PurgeMissing() && frmPreview) frmPreview->RefillListView();
}

// Only .avi files can play inside the program; everything else goes to the system. For videos the
// choice follows PLAYINTTHESAMEWINDOW, which the two view buttons set beforehand.
void ViewFile(const std::string& fileName) {
    TPlaybackHost& host = PlaybackHost();
    auto openWithSystem = [&] { host.OpenWithSystem(fileName); };
    if (!playback::EndsWithNoCase(fileName, ".avi")) {
        openWithSystem();
        return;
    }
    const int mode = MainInfo ? MainInfo->Mode : 0;
    const bool playing = PlayMovieProject && PlayMovieProject->state.load() != TPlayState::Closed;
    // Refuses the file that is already open for playback, whichever player was asked for.
    if (mode >= 7 && mode <= 9 && playing && AVIPlayInfo.fileName == fileName) {
        ShowError(vistrel::errors::kVideoCannotBeShown);
        return;
    }
    if (!MainInfo || !MainInfo->PLAYINTTHESAMEWINDOW) {
        openWithSystem();
        return;
    }
    // In these modes the steps that enter playback are skipped and the file is played directly.
    if (mode >= 6 && mode <= 9) {
        PlayFile(fileName);
        return;
    }
    host.EnterPlaybackMode(false);
    // If the view cannot be prepared, nothing is played and this function leaves Mode unset.
    // MainInfo is known to be non-null from the earlier check, so it is used below without another
    // test.
    if (!host.PreparePlaybackView()) return;
    MainInfo->Mode = 7;
    if (host.CapturePreviewShown()) host.HideCapturePreview();
    PlayFile(fileName);
}
