#include "platform/ui/hand_over.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define VISTREL_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VISTREL_THREAD_CHECKER 1
#endif
#endif

#ifdef VISTREL_THREAD_CHECKER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace vistrel::ui {

namespace {

QEvent::Type WorkType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

struct WorkEvent final : QEvent {
    WorkEvent(QObject* o, std::function<void()> w)
        : QEvent(WorkType()), owner(o), hasOwner(o), work(std::move(w)) {}
    QPointer<QObject> owner;
    bool hasOwner;
    std::function<void()> work;
};

// Receives the work on the user-interface thread. It lives as long as the process: posted work still
// waiting when the application object goes is deleted with the thread's event queue.
class Receiver final : public QObject {
protected:
    bool event(QEvent* e) override {
#ifdef VISTREL_THREAD_CHECKER
        __tsan_acquire(e);
#endif
        if (e->type() != WorkType()) return QObject::event(e);
        auto* w = static_cast<WorkEvent*>(e);
        if (!w->hasOwner || w->owner) w->work();
        return true;
    }
};

Receiver* TheReceiver(QCoreApplication* app) {
    static Receiver* receiver = nullptr;
    static std::once_flag once;
    std::call_once(once, [app] {
        receiver = new Receiver;
        receiver->moveToThread(app->thread());
    });
    return receiver;
}

} // namespace

bool HandOver(QObject* owner, std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
#ifdef VISTREL_THREAD_CHECKER
    // The event is made unwatched: filters of the whole application look at every event (its type) before
    // the receiver takes the note, and what the event holds was written before the note is released.
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    auto* e = new WorkEvent(owner, std::move(work));
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    __tsan_release(e);
#else
    auto* e = new WorkEvent(owner, std::move(work));
#endif
    QCoreApplication::postEvent(TheReceiver(app), e);
    return true;
}

void RunOnInterfaceThread(QObject* owner, std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        work();
    else
        HandOver(owner, std::move(work));
}

} // namespace vistrel::ui
