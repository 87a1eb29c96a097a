/*
 * Checks that a help file can be read, loads it into one reusable text browser window and brings
 * that window to the front.
 */
#include "app/help_window.h"

#include "app/pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace vistrel::app {

bool ShowHelpWindow(const QString& file) {
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable()) return false;
    // Closing the window deletes it, and QPointer then turns null by itself, so the next call
    // builds a new window instead of using a dangling pointer. A window that is still open is
    // reused.
    static QPointer<QTextBrowser> window;
    if (!window) {
        window = new QTextBrowser();
        window->setObjectName("frmHelp");
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowIcon(ProgramIcon());
        // Links between the help pages stay in this window; links out of the help go to the desktop.
        window->setOpenLinks(true);
        window->setOpenExternalLinks(true);
        window->resize(720, 600);
    }
    window->setSearchPaths({info.absolutePath()});
    window->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    window->setWindowTitle(window->documentTitle().isEmpty() ? QStringLiteral("Vistrel Help")
                                                             : window->documentTitle());
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

} // namespace vistrel::app
