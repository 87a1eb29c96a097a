#include "tuner/tuner_panel_host.h"

#include <atomic>

namespace vistrel::tuner {
namespace {
std::atomic<PanelHost*> installedHost{nullptr};
} // namespace

PanelHost& Host() {
    static PanelHost none;
    PanelHost* h = installedHost.load();
    return h ? *h : none;
}

void SetPanelHost(PanelHost* host) {
    installedHost.store(host);
}

} // namespace vistrel::tuner
