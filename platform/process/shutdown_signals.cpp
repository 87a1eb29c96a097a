/*
 * Carries SIGTERM and SIGINT from the signal handler to the event loop through a non-blocking
 * pipe, where a QSocketNotifier drains the bytes and runs the stored request, which may then do
 * what a signal handler must not.
 */
#include "platform/process/shutdown_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vistrel::process {

namespace {

int wakePipe[2] = {-1, -1};
std::atomic<int> signalsSeen{0};
std::function<void()>& Request() {
    static std::function<void()> request;
    return request;
}

// fetch_add returns the count before this signal: 0 for the first, which goes on to wake the loop.
// If SIGTERM comes second, the process exits with 128 + 15 = 143.
void OnSignal(int sig) {
    // Only async-signal-safe calls here.
    if (signalsSeen.fetch_add(1) > 0) ::_exit(SecondSignalExitStatus(sig));
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &c, 1);
}

} // namespace

int SecondSignalExitStatus(int signal) {
    return 128 + signal;
}

bool ShutdownRequestedBySignal() {
    return signalsSeen.load() > 0;
}

void InstallShutdownSignals(std::function<void()> requestShutdown) {
    Request() = std::move(requestShutdown);
    if (wakePipe[0] >= 0) return; // installed already: only the request changes
    // The pipe is made before sigaction, so OnSignal never meets the -1 in wakePipe; when it
    // fails, no handler is installed.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        while (::read(wakePipe[0], buf, sizeof buf) > 0) {}
        if (Request()) Request()();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace vistrel::process
