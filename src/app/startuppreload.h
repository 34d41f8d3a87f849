#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <future>
#include <map>
#include <thread>
#include <utility>
#include <vector>

// Work that the window's first paint waits for but that no widget has to do
// itself, begun on threads of their own while the main thread connects to
// the display and builds the window: reading the font configuration,
// joining the session bus (Qt's accessibility bridge and menu bar wait for
// it on the main thread) and decoding the window's images. Whatever the
// window asks for before it is ready is waited for; without a preload (in
// the tests) the window does the same work itself when it gets there.
class StartupPreload
{
public:
    // Starts reading the font configuration, which needs no application.
    StartupPreload();
    ~StartupPreload() { wait(); }
    StartupPreload(const StartupPreload &) = delete;
    StartupPreload &operator=(const StartupPreload &) = delete;

    // An image resource and the form its user draws it in.
    using Picture = std::pair<QString, QImage::Format>;

    // Once the QApplication exists: the session bus, and `pictures`
    // decoded one after another in the order given. Returns once the font
    // configuration has been read.
    void startWithApplication(const std::vector<Picture> &pictures);

    // Waits for the threads; called before the application ends, so that
    // none outlives it.
    void wait();

    // QImage(resource) in `format`: the preloaded one when the running
    // preload has it so. It is handed over, not kept (the preload holds no
    // copy that would make its user's first change copy the pixels): a
    // second call reads the resource again.
    static QImage image(const QString &resource, QImage::Format format);

private:
    std::thread fonts;
    std::thread bus;
    std::thread decoder;
    std::map<Picture, std::future<QImage>> images;
};
