#include "app/capture_window_adapter.h"

namespace vistrel::app {

TVfwCaptureWindow::TVfwCaptureWindow(QWidget* videoPanel)
    : window_(std::make_unique<vfw::CaptureWindow>(videoPanel)) {}

TVfwCaptureWindow::~TVfwCaptureWindow() {
    // A sequence still running ends and the driver is let go before the window goes.
    window_->Destroy();
}

} // namespace vistrel::app
