/*
 * Lets a second copy of the program reach the first, starts other programs and keeps the wallpaper
 * setting. InstanceMutex tells the copies apart; BringFirstInstanceToFront then posts a message
 * that arrives in the first copy's FrontRequestHandler::event() and leads to BringToFront.
 * ShellOpen goes through StartProgram, and both turn stored paths into real ones with
 * prefix::MapPath. The wallpaper functions only read and write a registry value.
 */
#include "process.h"

#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"

#include <QApplication>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vistrel::process {

namespace {

constexpr char kDesktopKey[] = "Control Panel\\Desktop";
constexpr char kWallpaperValue[] = "WallPaper";

// Replacing other characters, separators included, keeps the result a single file name inside the
// runtime folder: "a/b" becomes "a_b.lock".
std::string LockFileName(std::string_view name) {
    std::string out;
    for (char c : name)
        out.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_');
    return out + ".lock";
}

bool IsUrl(std::string_view s) {
    size_t colon = s.find("://");
    if (colon == std::string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalpha(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

} // namespace

InstanceMutex::InstanceMutex(std::string_view name) {
    const auto file = prefix::RuntimeDir() / LockFileName(name);
    // Close-on-exec: a program we start must not keep the mutex after we end.
    // Not through a link: whoever planted one would choose which file we lock (or create).
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "process: cannot open %s\n", file.c_str());
        return;
    }
    // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK. After any other error, as after a
    // failed open, Held() and AlreadyExisted() are both false, so callers have three outcomes to
    // tell apart.
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        alreadyExisted_ = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceMutex::~InstanceMutex() {
    if (fd_ >= 0) ::close(fd_); // closing the last descriptor releases the lock
}

bool BringFirstInstanceToFront() {
    messages::Window w = messages::FindWindow(kApplicationClass, kApplicationTitle);
    return w && messages::PostAppMessage(w, kComeToFrontMessage, 0, 0);
}

FrontRequestHandler::FrontRequestHandler(QObject* parent) : QObject(parent) {}

FrontRequestHandler::~FrontRequestHandler() {
    messages::UnregisterWindow(this);
}

// BringFirstInstanceToFront searches for kApplicationTitle, so a handler registered under a
// different title is not found by it.
bool FrontRequestHandler::Register(std::string_view title) {
    return messages::RegisterWindow(kApplicationClass, title, this);
}

bool FrontRequestHandler::event(QEvent* e) {
    if (auto* m = messages::AsAppMessage(e)) {
        if (m->msg == kComeToFrontMessage) {
            BringToFront();
            emit frontRequested();
        }
        // Application messages count as handled whatever their number; other events, such as
        // timers and deferred deletion, must still reach QObject.
        return true;
    }
    return QObject::event(e);
}

void FrontRequestHandler::BringToFront() {
    QWidget* w = mainWindow_.data();
    if (!w) return;
    // Only the minimised bit is cleared, so a window that was maximised before comes back
    // maximised.
    if (w->isMinimized()) w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!w->isVisible()) w->show();
    w->raise();
    w->activateWindow();
    // A dialog open above the main window stays above it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != w) {
        modal->raise();
        modal->activateWindow();
    }
}

bool StartProgram(std::string_view program, const std::vector<std::string>& args, std::string_view workingDir,
                  int64_t* pid) {
    if (program.empty()) return false;
    // A bare name ("xdg-open") is looked up in PATH; anything with a folder or drive is a stored path.
    const bool bare = program.find_first_of("\\/:") == std::string_view::npos;
    const QString exe = bare ? QString::fromUtf8(program.data(), static_cast<qsizetype>(program.size()))
                             : QString::fromStdString(prefix::MapPath(program).string());
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    const QString dir =
        workingDir.empty() ? QString() : QString::fromStdString(prefix::MapPath(workingDir).string());
    qint64 started = 0;
    if (!QProcess::startDetached(exe, list, dir, &started)) return false;
    if (pid) *pid = started;
    return true;
}

bool ShellOpen(std::string_view pathOrUrl) {
    if (pathOrUrl.empty()) return false;
    std::string target = IsUrl(pathOrUrl) ? std::string(pathOrUrl) : prefix::MapPath(pathOrUrl).string();
    // A relative name starting with '-' would read as an option of the opener.
    if (target.front() == '-') target = "./" + target;
    // True means that the opener was started, not that it managed to open the target.
    return StartProgram("xdg-open", {target});
}

std::string GetWallpaper() {
    auto key = registry::Open(registry::Root::Hkcu, kDesktopKey, false);
    return key.ReadString(kWallpaperValue).ValueOr({});
}

bool SetWallpaper(std::string_view file) {
    auto key = registry::Open(registry::Root::Hkcu, kDesktopKey, true);
    // Success needs both steps; when the write fails, Close is not called here.
    return key.WriteString(kWallpaperValue, file) && key.Close();
}

} // namespace vistrel::process
