/*
 * Holds one unowned host pointer in an atomic, so threads can fetch it without a lock; fetching
 * while it is null ends the program.
 */
#include "tuner/tuner_panel_host.h"

#include <QtGlobal>
#include <atomic>

namespace vistrel::tuner {
namespace {
std::atomic<PanelHost*> installedHost{nullptr};
} // namespace

PanelHost& Host() {
    PanelHost* h = installedHost.load();
    if (!h) qFatal("tuner: no application connected to the tuner's forms");
    return *h;
}

void SetPanelHost(PanelHost* host) {
    installedHost.store(host);
}

} // namespace vistrel::tuner
