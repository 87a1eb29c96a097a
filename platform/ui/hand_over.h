// Work handed from a worker thread to the user-interface thread, queued on its event loop.
//
// Qt locks its event queue in its own code, which the thread checker cannot see into, so every plain queued
// call would look to it like a race between what the worker wrote (the call's captured state among it) and
// what the user-interface thread then reads. Work handed over here carries its own note of the hand-over:
// released by the worker once everything is written, taken by the receiving thread before anything is read.
// In other builds the notes cost nothing.
#pragma once

#include <QObject>

#include <functional>

namespace vistrel::ui {

// Runs `work` on the user-interface thread, queued behind what is already waiting there, unless `owner`
// (when given) is destroyed first; then the work is dropped, as a queued call to the owner would be. Called
// on the user-interface thread itself, the work is queued too. Returns false, running nothing, while no
// application object exists.
bool HandOver(QObject* owner, std::function<void()> work);

// Runs `work` at once when called on the user-interface thread or while no application object exists;
// hands it over as above from any other thread.
void RunOnInterfaceThread(QObject* owner, std::function<void()> work);

} // namespace vistrel::ui
