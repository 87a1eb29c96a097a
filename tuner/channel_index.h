// The channel index: a modal window with a grid of live thumbnails, one per channel of the current page.
// A worker thread tunes the page's channels one after another, grabs a frame of each and hands it to the
// grid, over and over, until the window closes. Double-clicking a thumbnail switches to that channel.
//
// Who touches what:
//   only the UI thread  — the window, the images and labels, Host, Page changes (FillPage, SetGrid).
//   both threads        — RenderCell: the tuner and the grab, one cell at a time under renderMutex_.
//   atomic              — Columns, Rows, Cells, ChannelCount, Page and the flags.
// The worker never touches a widget: each thumbnail goes to the UI thread as a queued call.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class QToolButton;

namespace vistrel::tuner {

// A stretched picture that reports double-clicks.
class TThumbnailImage : public QLabel {
    Q_OBJECT
public:
    TThumbnailImage(int cell, QWidget* parent);
signals:
    void DoubleClicked(int cell);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int cell_;
};

} // namespace vistrel::tuner

class TChannelIndex : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCells = 16;

    // host: the panel that holds the grid. Thumbnails are grabbed at width x height.
    TChannelIndex(QWidget* host, int width, int height);

    std::atomic<int> Columns{4};
    std::atomic<int> Rows{4};
    std::atomic<int> Cells[kMaxCells] = {};
    std::atomic<int> ChannelCount{130};
    std::atomic<int> Page{1};
    std::atomic<uint8_t> StopFlag{0};
    std::atomic<uint8_t> PauseFlag{0};
    std::atomic<uint8_t> FavouritesOnly{1};
    QWidget* Host;
    vistrel::tuner::TThumbnailImage* Images[kMaxCells];
    QLabel* Labels[kMaxCells];

    // UI thread.
    void SetGrid(int n);
    void Layout(int width, int height);
    void FillPage(int p);
    void NextPage();
    void PreviousPage();
    void ToggleFavourites();
    int PageCount() const; // ceil(ChannelCount / N²)

    // Any thread: tunes the cell's channel, waits for the tuner to settle when asked, grabs a frame and
    // hands it to the grid. false when the cell holds no channel to draw.
    bool RenderCell(int row, int column, bool settle);

    // The number of thumbnails the grid has shown (UI thread).
    int ThumbnailsShown() const { return thumbnailsShown_; }

signals:
    void CellDoubleClicked(int cell);

private:
    void ShowCell(int cell, int channel);
    void ShowThumbnail(int cell, int channel, const QImage& image);
    bool Drawable(int channel) const;

    std::mutex renderMutex_; // one tuning and grab at a time: both threads render
    std::string dataDir_;
    int grabWidth_, grabHeight_;
    int thumbnailsShown_ = 0;
};

// The worker: renders every cell of the grid in a loop until StopFlag; skips its pass while PauseFlag.
// Created suspended; Stop ends it (signal, join), is safe to call twice and runs on destruction.
class TUpdateChannelIndex {
public:
    explicit TUpdateChannelIndex(TChannelIndex& index) : index_(index) {}
    ~TUpdateChannelIndex() { Stop(); }
    TUpdateChannelIndex(const TUpdateChannelIndex&) = delete;
    TUpdateChannelIndex& operator=(const TUpdateChannelIndex&) = delete;

    void Start();
    void Stop();
    bool Started() const { return thread_.joinable(); }
    // Completed passes over the grid.
    int Passes() const { return passes_.load(); }

private:
    void Execute();
    // A pass that drew nothing (no channel on the page) or was paused waits a little before the next,
    // rather than spinning; Stop wakes it.
    void Idle();

    TChannelIndex& index_;
    std::thread thread_;
    std::mutex idleMutex_;
    std::condition_variable idleWake_;
    std::atomic<int> passes_{0};
};

class TfrmShowChannelIndex : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShowChannelIndex(QWidget* parent = nullptr);

    QWidget* ToolBar;
    QToolButton* btnPreviousPage;
    QToolButton* btnNextPage;
    QToolButton* btnShowFavChannel;
    QToolButton* btnExit;
    QToolButton* btn2by2;
    QToolButton* btn3by3;
    QToolButton* btn4by4;
    QWidget* panelShowItem;

    // The index the window shows; set by ShowChannelIndex before the window runs.
    void Attach(TChannelIndex* index);
    TChannelIndex* Index() const { return index_; }

    void btnNextPageClick();
    void btnPreviousPageClick();
    void btnShowFavChannelClick();
    void GridClick(int n); // btn2by2, btn3by3, btn4by4
    void btnExitClick();
    void ImageDblClick(int cell);

    // Every way of closing (Exit, double-click, the window's close) stops the worker's loop.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TChannelIndex* index_ = nullptr;
};

extern QPointer<TfrmShowChannelIndex> frmShowChannelIndex;

// The menu item's and the tuner panel's operation: only with the tuner input.
void ShowChannelIndex();

namespace vistrel::tuner {

// For the remote control: whether the index is shown, page turning, and its Exit.
bool ChannelIndexShown();
void ChannelIndexPage(bool next);
void CloseChannelIndex();

// Grabs one frame into a bitmap file: through the capture engine when the application installed one,
// else the virtual card's current picture at width x height. Thread-safe: the capture engine takes its
// requests on the user-interface thread only, so another thread hands the grab over and waits for it,
// giving up as soon as `stop` is set (the UI thread may be waiting for that thread to end).
bool GrabChannelThumbnail(const std::string& file, int width, int height,
                          const std::atomic<uint8_t>* stop = nullptr);

} // namespace vistrel::tuner
