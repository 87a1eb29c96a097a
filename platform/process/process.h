// Process-level services: the single-instance mutex and the request that brings the first copy to the
// front, starting programs, the shell's "open" action, and the desktop wallpaper setting.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::process {

inline constexpr char kInstanceMutexName[] = "VISTREL2000Mutex";
// The framework's hidden application window the second copy looks for.
inline constexpr char kApplicationClass[] = "TApplication";
inline constexpr char kApplicationTitle[] = "Vistrel";
// The request to come to the front, from the registered-message range so that it meets none of the
// system's own numbers.
inline constexpr uint32_t kComeToFrontMessage = 0xC0F1;

// A named mutex held for the life of the object (or of the process): a lock file in the runtime
// folder, locked with flock. The lock is not inherited by programs this process starts.
class InstanceMutex {
public:
    explicit InstanceMutex(std::string_view name = kInstanceMutexName);
    ~InstanceMutex();
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;
    // True when another process held the mutex already (this object then holds nothing).
    bool AlreadyExisted() const { return alreadyExisted_; }
    // True when this object holds the mutex.
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool alreadyExisted_ = false;
};

// The second copy's half: finds the first copy's application window and asks it to come to the front.
// False when no such window exists (the first copy is still starting, or is ending).
bool BringFirstInstanceToFront();

// The first copy's half: registered as the application window (class "TApplication", title "Vistrel"
// unless changed); on the request it restores the main window when minimised, raises and activates it,
// and raises the window that is active above it (a modal dialog) as well.
class FrontRequestHandler : public QObject {
    Q_OBJECT
public:
    explicit FrontRequestHandler(QObject* parent = nullptr);
    ~FrontRequestHandler() override;
    // Registers the application window; false when other processes cannot reach it.
    bool Register(std::string_view title = kApplicationTitle);
    // The window to bring to the front (the application's main form).
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }
    bool event(QEvent* e) override;

signals:
    void frontRequested();

private:
    void BringToFront();
    QPointer<QWidget> mainWindow_;
};

// Starts program with the arguments as they are (no shell is involved) in workingDir (empty: the
// current folder), without waiting for it. Stored paths ("c:\x.exe", "sub\x") are mapped into the
// prefix. False when it cannot be started.
bool StartProgram(std::string_view program, const std::vector<std::string>& args = {},
                  std::string_view workingDir = {}, int64_t* pid = nullptr);

// The shell's "open" action: the user's opener (xdg-open) with the file or URL as its one argument.
bool ShellOpen(std::string_view pathOrUrl);

// The desktop wallpaper file as stored in HKEY_CURRENT_USER "Control Panel\Desktop" "WallPaper"
// (empty when none is set).
std::string GetWallpaper();
bool SetWallpaper(std::string_view file);

} // namespace vistrel::process
