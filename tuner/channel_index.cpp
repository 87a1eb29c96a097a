/*
 * Shows a grid of channel thumbnails by tuning to one channel after another and grabbing a small
 * picture of each. ShowChannelIndex prepares the video, opens the modal dialog and afterwards
 * restores the video. Meanwhile TUpdateChannelIndex runs a worker thread that goes over the cells
 * again and again through RenderCell, which hands the widget work to the interface thread. Paging
 * and the favourites switch merely change which channel each cell holds, and the worker's next
 * visit draws it. StopFlag ends the worker and PauseFlag holds back its next pass. The worker must
 * be gone before the index, and the index before the form.
 */
#include "tuner/channel_index.h"

#include "core/localise.h"
#include "core/main_info.h"
#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"
#include "platform/ui/hand_over.h"
#include "platform/ui/modal_runner.h"
#include "tuner/channel_selection.h"
#include "tuner/tuner_panel_host.h"
#include "tuner/tuner_project.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <memory>

using vistrel::tuner::kChannelCount;

// Does not own the dialog; ShowChannelIndex does. Null means that none is open, which the
// remote-control functions at the end rely on.
QPointer<TfrmShowChannelIndex> frmShowChannelIndex;

namespace vistrel::tuner {

TThumbnailImage::TThumbnailImage(int cell, QWidget* parent) : QLabel(parent), cell_(cell) {
    setObjectName(QString("imageCell%1").arg(cell));
    setScaledContents(true);
    setVisible(false);
}

void TThumbnailImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit DoubleClicked(cell_);
}

} // namespace vistrel::tuner

namespace {

constexpr int kSettleMs = 200;
// Pause between passes that drew nothing; real time, since it only keeps the worker from spinning.
constexpr auto kIdleWait = std::chrono::milliseconds(50);

bool InRange(int c) {
    return c >= 1 && c <= kChannelCount;
}

} // namespace

// --- TChannelIndex ------------------------------------------------------------------------------------

TChannelIndex::TChannelIndex(QWidget* host, int width, int height)
    : Host(host), dataDir_(MainInfo ? MainInfo->DataDir : vistrel::appcore::DataDirectory()),
      grabWidth_(width > 0 ? width : 160), grabHeight_(height > 0 ? height : 120) {
    for (int i = 0; i < kMaxCells; ++i) {
        Images[i] = new vistrel::tuner::TThumbnailImage(i, host);
        connect(Images[i], &vistrel::tuner::TThumbnailImage::DoubleClicked, this,
                &TChannelIndex::CellDoubleClicked);
        Labels[i] = new QLabel(host);
        Labels[i]->setObjectName(QString("labelCell%1").arg(i));
        Labels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Labels[i]->setAttribute(Qt::WA_TranslucentBackground);
        Labels[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        Labels[i]->setStyleSheet("color: yellow; background: transparent;");
        Labels[i]->setVisible(false);
    }
}

// Changes to n by n cells and draws them at once on the calling thread. The page is limited to the
// new page count: with 40 channels, page 10 of the 2 x 2 grid becomes page 3 of the 4 x 4 grid.
// With no channels the count is 0, and the page is held at 1.
void TChannelIndex::SetGrid(int n) {
    n = std::clamp(n, 1, 4);
    for (int i = 0; i < kMaxCells; ++i) {
        Images[i]->hide();
        Labels[i]->hide();
    }
    Columns = n;
    Rows = n;
    Layout(Host->width(), Host->height());
    // The cells follow the new size, so the page shows what its number says.
    FillPage(std::min(Page.load(), std::max(1, PageCount())));
    // Draws without the settling pause, so the caller is not held up by it for every cell; the
    // worker's later passes do wait.
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column) RenderCell(row, column, false);
}

// Places the n by n cells with a margin of 3 pixels on each side. At 640 x 480 and n = 4 a cell is
// 160 x 120, so cell 5 (row 1, column 1) lies at 163, 123 and measures 154 x 114. Its label is 16
// pixels high with a 10 pixel font. Remainders of the divisions stay empty at the right and
// bottom.
void TChannelIndex::Layout(int width, int height) {
    const int n = Columns;
    const int a = width / n, b = height / n;
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
            const int i = j * n + k;
            Images[i]->setGeometry(a * k + 3, b * j + 3, a - 6, b - 6);
            const int labelHeight = a / 10;
            Labels[i]->setGeometry(a * k + 3, b * j + 3, a - 6, labelHeight);
            QFont f = Labels[i]->font();
            // A cell narrower than 10 pixels gives a label height of 0, and Qt takes only pixel
            // sizes above 0.
            f.setPixelSize(std::max(1, labelHeight * 2 / 3));
            Labels[i]->setFont(f);
            Labels[i]->raise();
        }
}

// Assigns channels to the cells of page p, counted from 1, without drawing them. In a 3 x 3 grid
// page 2 has base 9, so its cells hold channels 10 to 18, or the 10th to 18th favourites. A cell
// that still holds a drawable channel keeps its old picture until the new one arrives.
void TChannelIndex::FillPage(int p) {
    const int n = Columns;
    const int base = n * n * (p - 1);
    for (int i = 0; i < n * n; ++i) {
        const int c = FavouritesOnly ? TunerProject.NthSelected(base + i + 1) : base + i + 1;
        // A cell that no longer holds a channel must not keep showing the one it held.
        if (c != Cells[i] && !Drawable(c)) {
            Images[i]->hide();
            Labels[i]->hide();
        }
        Cells[i] = c;
    }
    Page = p;
}

int TChannelIndex::PageCount() const {
    const int perPage = Columns * Rows;
    // Rounds up so that a partly filled last page counts: 40 channels at 16 per page give 55 / 16
    // = 3.
    return (ChannelCount + perPage - 1) / perPage;
}

void TChannelIndex::NextPage() {
    if (Page < PageCount()) FillPage(Page + 1);
}

void TChannelIndex::PreviousPage() {
    if (Page > 1) FillPage(Page - 1);
}

// ChannelCount has to change together with the mode, because PageCount is worked out from it. Page
// numbers of the two lists do not correspond, so the view returns to page 1.
void TChannelIndex::ToggleFavourites() {
    FavouritesOnly = !FavouritesOnly;
    ChannelCount = FavouritesOnly ? TunerProject.CountSelected() : kChannelCount;
    FillPage(1);
}

// For favourites this tests the span from the first to the last selected channel, not whether c
// itself is selected. The range test applies in both modes, so an empty cell's 0 is never tuned.
bool TChannelIndex::Drawable(int c) const {
    if (FavouritesOnly)
        return c >= TunerProject.FirstSelected() && c <= TunerProject.LastSelected() && InRange(c);
    return InRange(c);
}

// Tunes to the cell's channel, grabs a picture into a file and hands it to the interface thread.
// True means that the tuner was used, even if no picture came of it; false means there was nothing
// to draw, which lets the worker rest after a pass of such cells.
bool TChannelIndex::RenderCell(int row, int column, bool settle) {
    const int n = Columns;
    const int i = row * n + column;
    // The grid can shrink while the worker is in the middle of a pass. Row 3, column 3 of a 4 x 4
    // pass gives 3 * 2 + 3 = 9 once the grid is 2 x 2, which is beyond its 4 cells.
    if (i < 0 || i >= n * n || i >= kMaxCells) return false;
    const int c = Cells[i];
    if (!Drawable(c)) return false;

    // Both the worker and SetGrid come here. Without the lock one could retune while the other is
    // waiting for its picture, and the thumbnail would show the wrong channel.
    const std::lock_guard<std::mutex> lock(renderMutex_);
    vistrel::ui::RunOnInterfaceThread(this, [this, i, c] { ShowCell(i, c); });
    TunerProject.TuneChannel(c);
    if (settle) vistrel::clock::Sleep(kSettleMs);
    const std::string file = dataDir_ + "ch" + std::to_string(i) + ".bmp";
    vistrel::tuner::GrabChannelThumbnail(file, grabWidth_, grabHeight_, &StopFlag);
    const std::filesystem::path path = vistrel::prefix::MapPath(file);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    QImage image(QString::fromStdString(path.string()));
    // The file name depends on the cell, not the channel. A file left behind would be taken for a
    // new picture if the next grab for this cell wrote none.
    std::filesystem::remove(path, ec);
    if (!image.isNull())
        vistrel::ui::RunOnInterfaceThread(this, [this, i, c, image] { ShowThumbnail(i, c, image); });
    return true;
}

void TChannelIndex::ShowCell(int cell, int channel) {
    const int n = Columns;
    if (cell >= n * n || Cells[cell] != channel) return; // the page or grid moved on meanwhile
    Images[cell]->show();
    Labels[cell]->show();
    Labels[cell]->raise();
}

// Checks the cell again because tuning and grabbing take time. If the user pages on in a 4 x 4
// grid meanwhile, cell 4 changes from channel 5 to 21, and the late picture of 5 must be dropped.
void TChannelIndex::ShowThumbnail(int cell, int channel, const QImage& image) {
    const int n = Columns;
    if (cell >= n * n || Cells[cell] != channel) return;
    // The conversion happens here because a QPixmap belongs to the interface thread, while a
    // QImage may be loaded on the worker.
    Images[cell]->setPixmap(QPixmap::fromImage(image));
    Images[cell]->setProperty("channel", channel);
    Labels[cell]->setText(QString::number(channel) + "  ");
    Labels[cell]->repaint();
    ++thumbnailsShown_;
}

// --- TUpdateChannelIndex -------------------------------------------------------------------------------

void TUpdateChannelIndex::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Execute(); });
}

// Ends the worker and waits for it, which can take as long as the cell being rendered. A second
// call finds no thread to join. StopFlag stays set, so a worker started again on the same index
// would return at once.
void TUpdateChannelIndex::Stop() {
    {
        // Setting the flag under the mutex keeps it from falling between Idle's test and its wait,
        // where the wake-up would be missed and the full wait would pass.
        const std::lock_guard<std::mutex> lock(idleMutex_);
        index_.StopFlag = 1;
    }
    idleWake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TUpdateChannelIndex::Idle() {
    std::unique_lock<std::mutex> lock(idleMutex_);
    idleWake_.wait_for(lock, kIdleWait, [this] { return index_.StopFlag.load() != 0; });
}

void TUpdateChannelIndex::Execute() {
    for (;;) {
        if (index_.StopFlag) return;
        // Pause is looked at just between passes. A pass already under way goes on to its end, and
        // the render mutex keeps its cells apart from those SetGrid draws.
        if (index_.PauseFlag) {
            Idle();
            continue;
        }
        // RenderCell stands to the left of || so that it runs for every cell. The other way round,
        // the first cell drawn would keep the rest of the pass from being drawn.
        bool drew = false;
        const int n = index_.Columns;
        for (int row = 0; row < n && !index_.StopFlag; ++row)
            for (int column = 0; column < n && !index_.StopFlag; ++column)
                drew = index_.RenderCell(row, column, true) || drew;
        passes_.fetch_add(1);
        // With nothing to draw, a pass takes hardly any time, and the loop would keep a processor
        // core busy.
        if (!drew) Idle();
    }
}

// --- TfrmShowChannelIndex -------------------------------------------------------------------------------

TfrmShowChannelIndex::TfrmShowChannelIndex(QWidget* parent) : QDialog(parent) {
    setObjectName("frmShowChannelIndex");
    setWindowTitle("Channel Index");
    resize(640, 520);

    ToolBar = new QWidget(this);
    ToolBar->setObjectName("ToolBar");
    auto* bar = new QHBoxLayout(ToolBar);
    bar->setContentsMargins(4, 2, 4, 2);
    auto tool = [this, bar](const char* name, const QString& text, const QString& hint, bool checkable) {
        auto* b = new QToolButton(ToolBar);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    btnPreviousPage = tool("btnPreviousPage", "<<", "Previous page", false);
    btnNextPage = tool("btnNextPage", ">>", "Next page", false);
    btnShowFavChannel = tool("btnShowFavChannel", "All", "Show all channels", true);
    btn2by2 = tool("btn2by2", "2x2", "2 x 2", true);
    btn3by3 = tool("btn3by3", "3x3", "3 x 3", true);
    btn4by4 = tool("btn4by4", "4x4", "4 x 4", true);
    for (QToolButton* b : {btn2by2, btn3by3, btn4by4}) b->setVisible(false);
    bar->addStretch();
    btnExit = tool("btnExit", "Exit", "Exit", false);

    panelShowItem = new QWidget(this);
    panelShowItem->setObjectName("panelShowItem");
    panelShowItem->setAutoFillBackground(true);
    QPalette pal = panelShowItem->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x00, 0x80)); // clPurple
    panelShowItem->setPalette(pal);
    // The panel's size decides the cell sizes, so eventFilter watches its resize events and lays
    // the cells out again.
    panelShowItem->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(panelShowItem, 1);

    connect(btnPreviousPage, &QToolButton::clicked, this, &TfrmShowChannelIndex::btnPreviousPageClick);
    connect(btnNextPage, &QToolButton::clicked, this, &TfrmShowChannelIndex::btnNextPageClick);
    connect(btnShowFavChannel, &QToolButton::clicked, this, &TfrmShowChannelIndex::btnShowFavChannelClick);
    connect(btn2by2, &QToolButton::clicked, this, [this] { GridClick(2); });
    connect(btn3by3, &QToolButton::clicked, this, [this] { GridClick(3); });
    connect(btn4by4, &QToolButton::clicked, this, [this] { GridClick(4); });
    connect(btnExit, &QToolButton::clicked, this, &TfrmShowChannelIndex::btnExitClick);

    // FormCreate.
    btnShowFavChannel->setChecked(false);
    btn3by3->setChecked(true);
    using vistrel::appcore::TextList;
    using vistrel::appcore::TextTarget;
    vistrel::appcore::LocaliseForm(*this, {
                                              {nullptr, TextList::Caption, 14},
                                              {"btnExit", TextList::Hint, 54, TextTarget::Hint},
                                              {"btnPreviousPage", TextList::Hint, 92, TextTarget::Hint},
                                              {"btnNextPage", TextList::Hint, 93, TextTarget::Hint},
                                              {"btnShowFavChannel", TextList::Hint, 94, TextTarget::Hint},
                                              {"btn2by2", TextList::Hint, 95, TextTarget::Hint},
                                              {"btn3by3", TextList::Hint, 96, TextTarget::Hint},
                                              {"btn4by4", TextList::Hint, 97, TextTarget::Hint},
                                          });
}

// Null detaches the dialog: the handlers then do nothing. This has to happen before the index is
// freed, as index_ is a plain pointer.
void TfrmShowChannelIndex::Attach(TChannelIndex* index) {
    index_ = index;
    if (index_)
        connect(index_, &TChannelIndex::CellDoubleClicked, this, &TfrmShowChannelIndex::ImageDblClick);
}

bool TfrmShowChannelIndex::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panelShowItem && event->type() == QEvent::Resize && index_)
        index_->Layout(panelShowItem->width(), panelShowItem->height());
    return QDialog::eventFilter(watched, event);
}

void TfrmShowChannelIndex::btnNextPageClick() {
    if (index_) index_->NextPage();
}

void TfrmShowChannelIndex::btnPreviousPageClick() {
    if (index_) index_->PreviousPage();
}

void TfrmShowChannelIndex::btnShowFavChannelClick() {
    if (index_) index_->ToggleFavourites();
}

void TfrmShowChannelIndex::GridClick(int n) {
    if (!index_) return;
    // Keeps the worker from starting a pass while the grid and its cells change.
    index_->PauseFlag = 1;
    // The three buttons form no exclusive group, so their checked states are set by hand;
    // otherwise a click would leave the previous size checked too.
    btn2by2->setChecked(n == 2);
    btn3by3->setChecked(n == 3);
    btn4by4->setChecked(n == 4);
    index_->SetGrid(n);
    index_->PauseFlag = 0;
}

void TfrmShowChannelIndex::btnExitClick() {
    accept();
}

void TfrmShowChannelIndex::ImageDblClick(int cell) {
    if (!index_ || cell < 0 || cell >= TChannelIndex::kMaxCells) return;
    const int c = index_->Cells[cell];
    // Only a cell that holds a channel; an empty favourites cell (0) would store no channel at all.
    if (!InRange(c)) return;
    // Storing the number is enough to select the channel, because ShowChannelIndex tunes to
    // CHANNELINDEX after the dialog closes. Leaving by Exit keeps the old number and so returns to
    // the old channel.
    if (MainInfo) MainInfo->CHANNELINDEX = c;
    accept();
}

// Both accept and reject end up here, so the worker is told to stop as soon as the dialog closes,
// before ShowChannelIndex gets to join it.
void TfrmShowChannelIndex::done(int result) {
    if (index_) index_->StopFlag = 1;
    QDialog::done(result);
}

// --- ShowChannelIndex -------------------------------------------------------------------------------------

void ShowChannelIndex() {
    if (!MainInfo || MainInfo->VIDEOCONNECTOR != 2) return;
    if (frmShowChannelIndex) return; // already open (its window is modal)
    auto& host = vistrel::tuner::Host();
    const int savedWidth = MainInfo->VideoWidth, savedHeight = MainInfo->VideoHeight;
    TunerProject.SetAudioOn(false);
    // Reads the mode afresh at each call, since EnterCaptureMode is expected to change it.
    auto captureMode = [] { return MainInfo->Mode >= 3 && MainInfo->Mode <= 5; };
    bool switched = false;
    // Remembers a switch only if the mode really changed, so that the live mode is entered at the
    // end just when this function left it.
    if (!captureMode()) switched = host.EnterCaptureMode() && captureMode();

    bool shown = false;
    if (captureMode()) {
        MainInfo->VideoWidth = 160;
        MainInfo->VideoHeight = 120;
        host.ResizeVideo(160, 120, false);
        if (host.SetVideoFormat(2, 4)) {
            host.SetRemoteTimer(false);
            host.SetLiveWindowVisible(false);
            shown = true;
            auto form = std::make_unique<TfrmShowChannelIndex>();
            frmShowChannelIndex = form.get();
            // The index places its widgets in the form's panel and the worker uses the index, so
            // the three are created in this order and taken down in reverse.
            auto index = std::make_unique<TChannelIndex>(form->panelShowItem, MainInfo->VideoWidth,
                                                         MainInfo->VideoHeight);
            index->ChannelCount = TunerProject.CountSelected();
            form->Attach(index.get());
            auto worker = std::make_unique<TUpdateChannelIndex>(*index);
            // Styles and layout are applied before the dialog is shown, because SetGrid takes the
            // cell sizes from the panel's current size.
            form->ensurePolished();
            form->layout()->activate();
            index->SetGrid(4);
            index->FillPage(1);
            worker->Start();
            vistrel::ui::ModalRunner::Exec(*form);
            // The worker goes first: it may still be rendering a cell of the index.
            worker.reset();
            form->Attach(nullptr);
            index.reset();
            frmShowChannelIndex = nullptr;
        }
    }

    // The steps from here on also run when capture mode or the video format was refused, since
    // sound and picture size may have changed by then.
    TunerProject.SetAudioOn(true);
    if (shown) host.SetLiveWindowVisible(true);
    if (switched) host.EnterLiveMode();
    MainInfo->VideoWidth = savedWidth;
    MainInfo->VideoHeight = savedHeight;
    host.ResizeVideo(savedWidth, savedHeight, false);
    host.SetRemoteTimer(true);
    // The thumbnails have moved the tuner, so it is set again to the stored channel, old or newly
    // chosen.
    TuneToChannel(MainInfo->CHANNELINDEX, false);
}

namespace vistrel::tuner {

bool ChannelIndexShown() {
    return frmShowChannelIndex && frmShowChannelIndex->isVisible();
}

// Uses the toolbar's own handlers, so the page limits are the same for the remote control.
void ChannelIndexPage(bool next) {
    if (!frmShowChannelIndex) return;
    if (next)
        frmShowChannelIndex->btnNextPageClick();
    else
        frmShowChannelIndex->btnPreviousPageClick();
}

// Ends the dialog as Exit does; ShowChannelIndex then returns from its modal loop and restores the
// video.
void CloseChannelIndex() {
    if (frmShowChannelIndex) frmShowChannelIndex->btnExitClick();
}

} // namespace vistrel::tuner
