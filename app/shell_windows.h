// Minimal shells of the two application windows: the video window (the main form) and the main window.
// They carry the window-creation order and the messages start-up relies on (0x8012, 0x0464, 0x801C) and
// close the application through ExitApplication. The full windows replace this file: keep the
// constructor and the message handling order when doing so.
#pragma once

#include <QWidget>
#include <memory>

class QLabel;

namespace vistrel::app {
inline constexpr uint32_t kMsgVideoWindowReady = 0x0464;
inline constexpr uint32_t kMsgInitializeMainWindow = 0x8012;
inline constexpr uint32_t kMsgStartTimerRecording = 0x801C;
// The window class outside programs address the video window by.
inline constexpr const char* kVideoWindowClass = "VISTREL";
} // namespace vistrel::app

class TfrmMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMainWindow(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

class TfrmShowVideo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmShowVideo(QWidget* parent = nullptr);
    ~TfrmShowVideo() override;

    QWidget* panelShow;
    QLabel* labelVideoStatus;
    TfrmMainWindow* MainWindow() const { return mainWindow_.get(); }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::unique_ptr<TfrmMainWindow> mainWindow_;
};
