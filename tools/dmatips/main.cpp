// dmatips.exe — a short help text on the card's frame copy, shown when the display driver refused it.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

// Shows one modal window with fixed advice for the case that the display driver refuses to copy
// captured pictures, and ends when the user closes it.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("frmDmaTips"));
    dialog.setWindowTitle(QStringLiteral("Vistrel - capture tips"));
    // The layout and the widgets have the dialog as parent, so they are destroyed with it and need
    // no delete.
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(
        QStringLiteral(
            "<p><b>The display driver did not copy the captured pictures.</b></p>"
            "<p>Captures and time shifting copy each picture from the card's video port into memory. "
            "When the display driver refuses that copy, no frame reaches the capture file.</p>"
            "<ul><li>Close other programs that show video or use 3D acceleration, then start Vistrel "
            "again.</li>"
            "<li>Make sure the display driver of the card is installed and up to date.</li>"
            "<li>Choose a smaller capture size or a lower frame rate in the setup dialog.</li>"
            "<li>Free space on the capture drive: captures need several megabytes per second.</li></ul>"),
        &dialog);
    // A QLabel doesn't wrap by default, and the long paragraphs would force the window far beyond
    // its 420 pixels.
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(420, 260);
    // Blocks until the window is closed. The result is ignored, so closing it in another way than
    // with OK also gives exit status 0.
    dialog.exec();
    return 0;
}
