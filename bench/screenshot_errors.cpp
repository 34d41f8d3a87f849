// Draws the window with a configuration that holds an error, after Verify,
// into a PNG, for a look at the gutter, the mark, the colours and the status
// bar. Run it through scripts/screenshot-errors.sh (under Xvfb).
//
//     screenshot_errors OUT.png [dark]

#include "mainwindow.h"
#include "sender.h"

#include <QApplication>
#include <QPalette>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The window shows a made-up office network for the picture; it must never
// send there, so its sender refuses every destination.
class NoSender : public kvc::OscSender
{
public:
    std::unique_ptr<kvc::OscClient> client(const QString &address, int, QString *reason) override
    {
        if (reason)
            *reason = QStringLiteral("a screenshot sends nothing (asked for %1)").arg(address);
        return nullptr;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString out = args.value(1, QStringLiteral("errors.png"));
    if (args.value(2) == QLatin1String("dark")) {
        app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
        dark.setColor(QPalette::WindowText, QColor(0xdd, 0xdd, 0xdd));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(QPalette::Text, QColor(0xdd, 0xdd, 0xdd));
        dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::ButtonText, QColor(0xdd, 0xdd, 0xdd));
        app.setPalette(dark);
    }

    QTemporaryDir dir;
    MainWindow::Seams seams;
    // Verify saves first; the file goes to a scratch folder.
    seams.saveFileName = [&dir](QWidget *) { return dir.filePath(QStringLiteral("gallery.kvc")); };
    seams.interfaces = [] {
        return std::vector<std::pair<QString, QStringList>>{
            {QStringLiteral("eth0"), {QStringLiteral("192.168.1.37")}}};
    };
    seams.oscSender = [] { return std::make_unique<NoSender>(); };
    // Its network is made up: nothing may probe it either.
    seams.reachProbe = [](kvc::ReachWatch &, int, const QString &, QString *reason) {
        *reason = QStringLiteral("a picture sends nothing");
        return false;
    };
    MainWindow window(seams);
    window.editor->setPlainText(
        QStringLiteral("# Gallery: two motion sensors drive the sound of the east wing.\n"
                       "#\n"
                       "# Device 2 sends its first touch sensor and its x acceleration\n"
                       "# to device 3, to devices 4 to 5, and to device 9.\n"
                       "2->t1,ax:3,4-5,9\n"
                       "# Device 4 sends its z rotation rate to device 3.\n"
                       "4->gz,rq:3\n"
                       "\n"
                       "# Device 3 plays when it receives t1 from device 2, mapped to 0..127,\n"
                       "3<-t1:2@Play[0,127]\n"
                       "# and follows the x acceleration of device 2 with its volume.\n"
                       "3<-ax:2@Vol   # no mapping: the device's own range\n"
                       "5<-gz:4@Freq1[20,100]\n"
                       "5<-ry:4@Wave\n"));
    window.verify();
    // The cursor back on a line below, to show the current line's number.
    QTextCursor cursor = window.editor->textCursor();
    cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 3);
    cursor.movePosition(QTextCursor::EndOfBlock);
    window.editor->setTextCursor(cursor);
    QTimer::singleShot(300, &app, [&] {
        window.grab().save(out);
        app.quit();
    });
    return app.exec();
}
