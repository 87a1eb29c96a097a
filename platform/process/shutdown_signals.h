// SIGTERM and SIGINT end the program the orderly way first and the hard way second.
//
// The first signal asks for an orderly shutdown: the handler only writes a byte into a pipe, and the
// event loop runs the request. From then on nobody is there to answer a dialog, so the program must
// not wait for one (ShutdownRequestedBySignal). A second signal ends the process at once from the
// handler itself, whatever the event loop is doing.
#pragma once

#include <functional>

namespace vistrel::process {

// Installs the handlers; requestShutdown runs on the thread of the calling event loop, once per
// first signal. Must be called on the thread that owns the application object.
void InstallShutdownSignals(std::function<void()> requestShutdown);

// True once a first signal has arrived.
bool ShutdownRequestedBySignal();

// The exit status after a second signal: 128 + its number, as a shell reports a killed program.
int SecondSignalExitStatus(int signal);

} // namespace vistrel::process
