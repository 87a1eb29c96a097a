// Message frames between processes on any bytes, written into a window's socket as another process
// would: each whole frame with an application message number arrives as it decodes, in order; other
// numbers and a cut-off frame at the end are dropped.
#include "fuzz/fuzz_support.h"
#include "platform/messages/messages.h"
#include "platform/prefix/prefix.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QObject>

#include <cstring>
#include <filesystem>
#include <vector>

using namespace vistrel;

namespace {

class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (auto* m = messages::AsAppMessage(e)) {
            got.push_back({m->msg, uint32_t(m->wParam), uint32_t(m->lParam)});
            return true;
        }
        return QObject::event(e);
    }
    std::vector<messages::Frame> got;
};

// The socket of this process's window, found as another process finds it.
QString SocketOfOurWindow() {
    const std::string mine = "w" + std::to_string(::getpid()) + "-";
    for (const auto& e : std::filesystem::directory_iterator(prefix::RuntimeDir()))
        if (e.path().extension() == ".sock" && e.path().filename().string().rfind(mine, 0) == 0)
            return QString::fromStdString(e.path().string());
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "message_frame_fuzz";
    static char* argv[] = {name, nullptr};
    static Receiver* receiver = nullptr;
    static QString socket;
    if (!receiver) {
        fuzz::OwnPrefix("message-frame");
        new QCoreApplication(argc, argv);
        receiver = new Receiver;
        if (!messages::RegisterWindow("TFuzzTarget", "fuzz", receiver)) __builtin_trap();
        socket = SocketOfOurWindow();
        if (socket.isEmpty()) __builtin_trap();
    }
    // At most the frames one connection may carry.
    size = std::min<size_t>(size, 64 * messages::kFrameSize);
    std::vector<messages::Frame> expected;
    for (size_t at = 0; at + messages::kFrameSize <= size; at += messages::kFrameSize) {
        const messages::Frame f = messages::DecodeFrame(data + at);
        unsigned char again[messages::kFrameSize];
        messages::EncodeFrame(f, again);
        if (std::memcmp(again, data + at, messages::kFrameSize) != 0) __builtin_trap();
        if (f.msg >= messages::kFirstAppMessage && f.msg <= messages::kLastAppMessage) expected.push_back(f);
    }
    receiver->got.clear();
    QLocalSocket s;
    s.connectToServer(socket);
    if (!s.waitForConnected(2000)) __builtin_trap();
    s.write(reinterpret_cast<const char*>(data), qint64(size));
    s.flush();
    QElapsedTimer t;
    t.start();
    // Everything expected, and a moment more for anything that should not come.
    while (t.elapsed() < 10000 && (receiver->got.size() < expected.size() || t.elapsed() < 5)) {
        s.flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    s.abort();
    QCoreApplication::processEvents();
    if (receiver->got.size() != expected.size()) __builtin_trap();
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& g = receiver->got[i];
        if (g.msg != expected[i].msg || g.wParam != expected[i].wParam || g.lParam != expected[i].lParam)
            __builtin_trap();
    }
    return 0;
}
