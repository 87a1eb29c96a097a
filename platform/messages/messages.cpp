/*
 * Carries small numbered messages to windows, as Qt events inside one process and as fixed-size
 * frames over Unix sockets between processes. Registration puts a window in a mutex-guarded list
 * and, if the runtime folder is private, gives it a listener that owns a ".sock" and ".win" pair
 * there. A search tries the list first, then the ".win" files, and yields either an object or a
 * socket path, which decides how a later post travels. Frames that arrive are posted as events
 * too, so both routes end in the target's event handling. Receiving from other processes therefore
 * needs a running event loop.
 */
#include "messages.h"

#include "platform/prefix/prefix.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <atomic>
#include <limits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace vistrel::messages {

namespace {

// How long a post to another process may hold the caller (connect, then write).
constexpr int kPeerTimeoutMs = 250;
// A connection that sends nothing for this long is dropped, so idle peers cannot pile up.
constexpr int kIdleTimeoutMs = 2000;
// Frames one connection may carry; a peer that wants to say more connects again.
constexpr int kMaxFramesPerConnection = 64;

constexpr char kInfoMagic[] = "VISTRELWIN1";

// Folds case byte by byte, so in a UTF-8 locale letters outside ASCII must match exactly. The
// casts matter because tolower is undefined for a negative char.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool Matches(std::string_view cls, std::string_view title, std::string_view wantCls,
             std::string_view wantTitle) {
    // An empty wanted title accepts every title. An empty wanted class is no wildcard: it equals
    // only an empty class, which RegisterWindow refuses.
    return EqualNoCase(cls, wantCls) && (wantTitle.empty() || EqualNoCase(title, wantTitle));
}

// The runtime folder, when it is ours alone. Sockets in a folder other users can enter or change would
// let them listen in place of our windows.
bool SafeRuntimeDir(fs::path& dir) {
    dir = prefix::RuntimeDir();
    struct stat st {};
    // Any permission bit for group or others fails the test: mode 0700 passes, while 0750 leaves
    // 050 and is refused.
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            std::fprintf(stderr, "messages: %s is not private to this user; no messages between processes\n",
                         dir.c_str());
        return false;
    }
    return true;
}

// ---- Client side: plain sockets, so that programs without an event loop can post ---------------------

bool WaitFd(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    // An error or hang-up reported without the wanted event counts as failure. A signal restarts
    // the wait with the full timeout.
    return r > 0 && (p.revents & events);
}

// Connects to a window's socket. -1 on failure; refused is set when nobody listens there any more.
int ConnectTo(const std::string& path, bool& refused) {
    refused = false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must fit with its terminating zero. Leaving here keeps refused false, so the caller
    // does not take the entry for a dead one and delete it.
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A full listen queue answers EAGAIN at once (nothing is in progress then): try again for a while.
    for (int waited = 0;; waited += 10) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        if (errno == EINTR) continue;
        // With steps of 10 ms and a limit of 250, a full queue is retried after at most 25 pauses
        // (waited 0 to 240) before the attempt is given up.
        if (errno == EAGAIN && waited < kPeerTimeoutMs) {
            ::usleep(10000);
            continue;
        }
        break;
    }
    // errno has to be judged here, before the wait or the close below can change it. ENOENT means
    // that the socket file itself is gone.
    if (errno == ECONNREFUSED || errno == ENOENT) refused = true;
    if (errno != EINPROGRESS || !WaitFd(fd, POLLOUT, kPeerTimeoutMs)) {
        ::close(fd);
        return -1;
    }
    // Becoming writable only says that the connection attempt has ended; SO_ERROR tells whether it
    // succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a peer that has hung up into an EPIPE error; otherwise SIGPIPE could
        // end the process. The timeout below applies to each wait, not to the whole write.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFd(fd, POLLOUT, kPeerTimeoutMs)) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// ---- The ".win" description of a registered window -------------------------------------------------

struct Info {
    pid_t pid = 0;
    std::string className, title;
};

// Encoding keeps each text on one line of the description: a title "A", newline, "B" becomes
// "A%0AB", and a literal percent sign becomes "%25".
std::string Encode(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size())).toPercentEncoding().toStdString();
}

std::string Decode(const QByteArray& s) {
    return QByteArray::fromPercentEncoding(s).toStdString();
}

bool ParseInfo(const std::string& text, Info& info) {
    QList<QByteArray> lines = QByteArray::fromStdString(text).split('\n');
    // WriteInfo ends its last line with a newline, so a complete file splits into five parts, the
    // fifth empty. Four are enough to read all the fields.
    if (lines.size() < 4 || lines[0] != kInfoMagic) return false;
    bool ok = false;
    long pid = lines[1].toLong(&ok);
    // A number beyond a process number's range would wrap to another (or, negative, to a group).
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    info.pid = static_cast<pid_t>(pid);
    info.className = Decode(lines[2]);
    info.title = Decode(lines[3]);
    return true;
}

bool WriteInfo(const fs::path& file, std::string_view cls, std::string_view title) {
    std::string text = std::string(kInfoMagic) + "\n" + std::to_string(::getpid()) + "\n" + Encode(cls) +
                       "\n" + Encode(title) + "\n";
    return prefix::AtomicWriteFile(file, text);
}

void RemoveEntry(const fs::path& base) {
    // Errors are dropped on purpose: several processes may clear the same stale entry, and a file
    // already gone is the wanted result.
    std::error_code ec;
    fs::remove(fs::path(base.string() + ".win"), ec);
    fs::remove(fs::path(base.string() + ".sock"), ec);
}

// ---- Server side -----------------------------------------------------------------------------------

bool PeerIsSameUser(qintptr fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // If the peer's identity cannot be read, it is treated as another user.
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

// Listens for one registered window and hands every frame to it as a posted message.
class Listener {
public:
    Listener(QObject* target, fs::path base) : target_(target), base_(std::move(base)) {}
    ~Listener() {
        if (server_) {
            server_->close();
            // Accepted sockets are children of the server and die with it, so their handlers,
            // which hold this listener's pointer, cannot run after the listener is gone.
            delete server_;
        }
        if (listening_) RemoveEntry(base_);
    }

    bool Start(std::string_view cls, std::string_view title) {
        server_ = new QLocalServer;
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        const QString path = QString::fromStdString(base_.string() + ".sock");
        // A socket file left by an ended process with the same number would make listen fail, so
        // it is cleared first.
        QLocalServer::removeServer(path);
        if (!server_->listen(path)) {
            std::fprintf(stderr, "messages: cannot listen on %s: %s\n", qPrintable(path),
                         qPrintable(server_->errorString()));
            return false;
        }
        // Set before the description is written, so that if WriteInfo fails the destructor still
        // removes the socket file.
        listening_ = true;
        QObject::connect(server_, &QLocalServer::newConnection, server_, [this] { Accept(); });
        // The description comes last: a searcher that read it before the socket was listening
        // would be refused and would delete the entry.
        return WriteInfo(base_.string() + ".win", cls, title);
    }

    void Retitle(std::string_view cls, std::string_view title) {
        if (listening_) WriteInfo(base_.string() + ".win", cls, title);
    }

private:
    void Accept() {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            if (!PeerIsSameUser(s->socketDescriptor())) {
                std::fprintf(stderr, "messages: refused a peer of another user\n");
                s->abort();
                s->deleteLater();
                continue;
            }
            // The timer is the socket's child and goes with it. On timeout, abort leads to the
            // disconnected signal, which schedules the socket's deletion.
            auto* idle = new QTimer(s);
            idle->setSingleShot(true);
            idle->start(kIdleTimeoutMs);
            auto frames = std::make_shared<int>(0);
            QObject::connect(idle, &QTimer::timeout, s, [s] { s->abort(); });
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s, idle, frames] {
                idle->start(kIdleTimeoutMs);
                // Part of a frame stays in the socket's buffer until the rest arrives, so frames
                // may come split or several at once.
                while (s->bytesAvailable() >= static_cast<qint64>(kFrameSize)) {
                    unsigned char buf[kFrameSize];
                    if (s->read(reinterpret_cast<char*>(buf), kFrameSize) != static_cast<qint64>(kFrameSize))
                        break;
                    Deliver(DecodeFrame(buf));
                    // The 64th frame is still delivered; whatever follows it on this connection is
                    // dropped.
                    if (++*frames >= kMaxFramesPerConnection) {
                        s->abort();
                        return;
                    }
                }
            });
        }
    }

    void Deliver(const Frame& f) {
        // Only application messages may come in from another process. Posts within the process do
        // not pass this check.
        if (f.msg < kFirstAppMessage || f.msg > kLastAppMessage) return;
        if (target_.isNull()) return;
        // The frame holds 32-bit values. lParam is sign-extended, so a sent -1 travels as
        // 0xFFFFFFFF and arrives as -1 again, while wParam is widened with zeros.
        QCoreApplication::postEvent(
            target_,
            new AppMessageEvent(f.msg, f.wParam, static_cast<intptr_t>(static_cast<int32_t>(f.lParam))));
    }

    QPointer<QObject> target_;
    fs::path base_;
    QLocalServer* server_ = nullptr;
    bool listening_ = false;
};

// ---- Windows of this process -------------------------------------------------------------------------

struct LocalWindow {
    // Only compared, never dereferenced: when the destroyed signal arrives, the QPointer is
    // already null, and this address is what still finds the entry.
    QObject* key;
    QPointer<QObject> object;
    std::string className, title;
    std::unique_ptr<Listener> listener;
};

std::mutex windowsMutex;
std::vector<LocalWindow>& Windows() {
    static std::vector<LocalWindow> windows;
    return windows;
}
std::atomic<unsigned> nextWindowNumber{1};

} // namespace

QEvent::Type AppMessageEvent::Type() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool AppMessageSink::event(QEvent* e) {
    if (AppMessageEvent* m = AsAppMessage(e)) {
        if (handler_) handler_(*m);
        return true;
    }
    return QObject::event(e);
}

void EncodeFrame(const Frame& f, unsigned char out[kFrameSize]) {
    // Each value goes out lowest byte first whatever the host's byte order: 0x0401 becomes 01 04
    // 00 00.
    const uint32_t v[3] = {f.msg, f.wParam, f.lParam};
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<unsigned char>(v[i] >> (8 * b));
}

Frame DecodeFrame(const unsigned char in[kFrameSize]) {
    uint32_t v[3] = {};
    // The widening must precede the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b) v[i] |= static_cast<uint32_t>(in[i * 4 + b]) << (8 * b);
    return Frame{v[0], v[1], v[2]};
}

bool RegisterWindow(std::string_view className, std::string_view title, QObject* target) {
    if (className.empty() || !target) return false;
    // Registering a target again replaces its entry, so the list holds at most one per object when
    // calls for it do not overlap.
    UnregisterWindow(target);
    std::unique_ptr<Listener> listener;
    fs::path dir;
    // The result says whether other processes can reach the window. With valid arguments it is
    // listed for this process even when the answer is false.
    bool reachable = false;
    if (SafeRuntimeDir(dir)) {
        // Process number and counter keep names apart, for example "w4321-1" and "w4321-2" for two
        // windows of process 4321.
        fs::path base = dir / ("w" + std::to_string(::getpid()) + "-" + std::to_string(nextWindowNumber++));
        listener = std::make_unique<Listener>(target, base);
        reachable = listener->Start(className, title);
        if (!reachable) listener.reset();
    }
    {
        std::lock_guard lock(windowsMutex);
        Windows().push_back(LocalWindow{target, QPointer<QObject>(target), std::string(className),
                                        std::string(title), std::move(listener)});
    }
    QObject::connect(target, &QObject::destroyed, [target] { UnregisterWindow(target); });
    return reachable;
}

void UnregisterWindow(QObject* target) {
    std::unique_ptr<Listener> gone;
    {
        std::lock_guard lock(windowsMutex);
        auto& w = Windows();
        for (auto it = w.begin(); it != w.end(); ++it) {
            if (it->key == target) {
                gone = std::move(it->listener);
                w.erase(it);
                break;
            }
        }
    }
    // gone (and its socket) ends here, outside the lock.
}

void SetWindowTitle(QObject* target, std::string_view title) {
    // The description is rewritten under the lock too, so the listener cannot be taken away by
    // UnregisterWindow meanwhile.
    std::lock_guard lock(windowsMutex);
    for (auto& w : Windows()) {
        if (w.key == target) {
            w.title = std::string(title);
            if (w.listener) w.listener->Retitle(w.className, w.title);
        }
    }
}

Window FindWindow(std::string_view className, std::string_view title) {
    Window found;
    {
        std::lock_guard lock(windowsMutex);
        for (const auto& w : Windows()) {
            if (!w.object.isNull() && Matches(w.className, w.title, className, title)) {
                found.local = w.object;
                found.className = w.className;
                found.title = w.title;
                return found;
            }
        }
    }
    fs::path dir;
    if (!SafeRuntimeDir(dir)) return found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".win") continue;
        std::string text;
        Info info;
        if (!prefix::ReadWholeFile(p, text) || !ParseInfo(text, info)) continue;
        fs::path base = p;
        base.replace_extension();
        if (info.pid == ::getpid()) continue; // ours are in the list above
        // Signal 0 only tests whether the process exists. Other errors, such as EPERM, mean it
        // does, so its entry stays.
        if (::kill(info.pid, 0) != 0 && errno == ESRCH) {
            RemoveEntry(base); // left by a process that ended
            continue;
        }
        if (!Matches(info.className, info.title, className, title)) continue;
        const std::string sock = base.string() + ".sock";
        bool refused = false;
        // A trial connection proves that somebody listens; it is closed without a frame, and each
        // later post connects anew.
        int fd = ConnectTo(sock, refused);
        if (fd < 0) {
            if (refused)
                RemoveEntry(base); // the process lives on (or its number was reused) but nobody listens
            continue;
        }
        ::close(fd);
        found.socketPath = sock;
        found.className = info.className;
        found.title = info.title;
        return found;
    }
    return found;
}

bool PostAppMessage(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!target) return false;
    // The queue takes ownership of the event. True means queued, not handled.
    QCoreApplication::postEvent(target, new AppMessageEvent(msg, wParam, lParam));
    return true;
}

bool PostAppMessage(const Window& target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!target.local.isNull()) return PostAppMessage(target.local.data(), msg, wParam, lParam);
    if (target.socketPath.empty()) return false;
    bool refused = false;
    int fd = ConnectTo(target.socketPath, refused);
    if (fd < 0) return false;
    unsigned char buf[kFrameSize];
    EncodeFrame(Frame{msg, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)}, buf);
    // Success means the bytes were handed to the socket; the receiver may still drop the message.
    bool ok = WriteAll(fd, buf, sizeof buf);
    ::close(fd);
    return ok;
}

intptr_t SendAppMessage(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!target) return 0;
    // sendEvent runs the handler before it returns and does not take ownership, so the event can
    // live on the stack and its result be read afterwards. The target must belong to the calling
    // thread.
    AppMessageEvent e(msg, wParam, lParam);
    QCoreApplication::sendEvent(target, &e);
    return e.result;
}

} // namespace vistrel::messages
