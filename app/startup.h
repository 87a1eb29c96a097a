// Start-up and shutdown of the application.
#pragma once

#include <QSize>
#include <QStringList>

class QWidget;

namespace vistrel::app {

// Everything before the message loop. False: the process ends at once (the user has been told why).
bool InitializeApplication();

// The one shutdown sequence, reached from every way of closing the application. Runs once; later calls
// do nothing. Ends with the framework's terminate request.
void ExitApplication();
// True once ExitApplication has started.
bool ExitingApplication();

// The program's start routine after the framework object exists: single instance, InitializeApplication,
// the video window as the main form, the message loop; the start-up guard around all of it. Returns the
// process's exit status.
int RunApplication();

// The screen test of start-up: at least 800 x 600 pixels.
bool ScreenLargeEnough(const QSize& screen);

// True when the command line marks a start by the schedule agent: the first argument (after the program)
// equals "zova_auto_rec" without regard to case.
bool IsAutoRecordStart(const QStringList& arguments);

// The application's main form while it exists (the video window), else nullptr.
QWidget* MainForm();

} // namespace vistrel::app
