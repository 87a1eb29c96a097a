// Application window messages, named windows, and messages between processes.
//
// Inside the process a message is an AppMessageEvent posted to (or sent to) the window's QObject; the
// window handles it in event() or through an AppMessageSink. A window registered under a class name and
// a title can be found by FindWindow from this process and from others: each registered window listens
// on a local socket in prefix::RuntimeDir() (folder mode 0700), described by a small ".win" file beside
// it. Between processes a message is one 12-byte frame: msg, wParam, lParam, each a little-endian
// uint32. The receiving side refuses peers of another user (SO_PEERCRED), accepts only application
// message numbers (0x0400-0xFFFF: the system's own messages never come from outside), and ignores a
// trailing partial frame.
//
// Threads: RegisterWindow/UnregisterWindow/SetWindowTitle on the thread that owns the window (the UI
// thread, which must run an event loop to receive from other processes). PostAppMessage, FindWindow
// may be called from any thread; SendAppMessage only on the window's own thread.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vistrel::messages {

// The range of message numbers another process may post.
inline constexpr uint32_t kFirstAppMessage = 0x0400;
inline constexpr uint32_t kLastAppMessage = 0xFFFF;

class AppMessageEvent final : public QEvent {
public:
    AppMessageEvent(uint32_t msg, uintptr_t wParam, intptr_t lParam)
        : QEvent(Type()), msg(msg), wParam(wParam), lParam(lParam) {}
    // The event type all application messages share.
    static QEvent::Type Type();

    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    // What the handler answers to SendAppMessage.
    intptr_t result = 0;
};

// The message of an event, or nullptr when the event is no application message.
inline AppMessageEvent* AsAppMessage(QEvent* e) {
    return e && e->type() == AppMessageEvent::Type() ? static_cast<AppMessageEvent*>(e) : nullptr;
}

// A plain receiver for objects that do not override event(): calls the handler for every message.
class AppMessageSink : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(AppMessageEvent&)>;
    explicit AppMessageSink(Handler handler, QObject* parent = nullptr)
        : QObject(parent), handler_(std::move(handler)) {}
    bool event(QEvent* e) override;

private:
    Handler handler_;
};

// A window found by FindWindow: one of this process, or one of another process reached by its socket.
struct Window {
    QPointer<QObject> local;
    std::string socketPath; // another process's window
    std::string className;
    std::string title;
    bool IsValid() const { return !local.isNull() || !socketPath.empty(); }
    explicit operator bool() const { return IsValid(); }
};

// Registers target as a top-level window of the class and title; it stays registered until it is
// destroyed or unregistered. False when the class name is empty or the socket cannot be set up (the
// window is then still found inside this process).
bool RegisterWindow(std::string_view className, std::string_view title, QObject* target);
void UnregisterWindow(QObject* target);
// Changes the title under which a registered window is found.
void SetWindowTitle(QObject* target, std::string_view title);

// Finds a window by class name and title, without regard to case; an empty title matches any title.
// Windows of this process come first. Entries left by processes that ended are removed on the way.
Window FindWindow(std::string_view className, std::string_view title = {});

// Queues a message for the window and returns at once. False when the window is gone (or, for another
// process, could not be reached within a short timeout). wParam and lParam cross to another process as
// 32-bit values; lParam arrives sign-extended.
bool PostAppMessage(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam);
bool PostAppMessage(const Window& target, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Delivers a message synchronously to a window of this process (on its thread) and returns the
// handler's result; 0 when there is no target.
intptr_t SendAppMessage(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// The 12-byte frame between processes.
struct Frame {
    uint32_t msg = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
};
inline constexpr size_t kFrameSize = 12;
void EncodeFrame(const Frame& f, unsigned char out[kFrameSize]);
Frame DecodeFrame(const unsigned char in[kFrameSize]);

} // namespace vistrel::messages
