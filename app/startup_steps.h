// The start-up and shutdown sequences as tables of the functions that carry them out, in their fixed
// order. InitializeApplication and ExitApplication (startup.h) run them; a step observer may watch.
#pragma once

#include <span>
#include <string>

class QWidget;

namespace vistrel::app {

// A start-up step returns 0 to go on, the number of the error text the start fails with, or
// kEndSilently when the step's part has already told the user (or must not) and the start ends.
// A step that fails cleans up what it made before it returns.
inline constexpr int kEndSilently = -1;
struct TStartupStep {
    const char* name;
    int (*run)();
};
struct TShutdownStep {
    const char* name;
    void (*run)();
};

std::span<const TStartupStep> StartupSequence();
std::span<const TShutdownStep> ShutdownSequence();

// Told the name of each step before it runs (a trace; the tests watch the order through it).
class IStepObserver {
public:
    virtual ~IStepObserver() = default;
    virtual void StepStarting(const char* name) = 0;
};
void SetStepObserver(IStepObserver* observer);
void NotifyStep(const char* name);

// The capture parts' steps (capture_wiring.cpp): the engine's per-file size limit by the extended format;
// the capture window made for the video panel (window creation); the end of the capture at shutdown.
int SetCaptureFileLimit();
QWidget* CreateCaptureWindow(QWidget* videoPanel);
void DestroyCaptureWindow();
void DisconnectCaptureAtExit();

// Deletes a time-shift buffer file and its ".vdx", ".adx" and ".zov" companions (the name with its last
// four characters replaced). True when the file itself was deleted.
bool DeleteBufferFiles(const std::string& name);

} // namespace vistrel::app
