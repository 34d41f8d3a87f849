#include "startuppreload.h"

#include <QDBusConnection>

#include <fontconfig/fontconfig.h>

#include <vector>

namespace {

// The one preload of this program, for image(); set from the main thread
// before the window is built, and only read there.
StartupPreload *running = nullptr;

void join(std::thread &thread)
{
    if (thread.joinable())
        thread.join();
}

} // namespace

StartupPreload::StartupPreload()
{
    running = this;
    // Qt's font database starts from the same configuration: reading its
    // files and caches is most of what the first text's font costs.
    fonts = std::thread([] { FcInit(); });
}

void StartupPreload::wait()
{
    if (running == this)
        running = nullptr;
    join(fonts);
    join(bus);
    join(decoder);
}

void StartupPreload::startWithApplication(const std::vector<Picture> &pictures)
{
    // The connection is made once per process and kept; whoever asks for it
    // first waits for it, and the others find it made.
    bus = std::thread([] { QDBusConnection::sessionBus(); });

    std::vector<std::promise<QImage>> promises(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        images.emplace(pictures[i], promises[i].get_future());
    decoder = std::thread([pictures, promises = std::move(promises)]() mutable {
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            // Converted where it was decoded (in place when the depth is the
            // same), so that no buffer of this thread's is left to be freed
            // by another.
            promises[i].set_value(QImage(pictures[i].first).convertToFormat(pictures[i].second));
            promises[i] = std::promise<QImage>();
        }
    });

    // The window's first text asks Qt for fonts: a configuration still being
    // read then would be read a second time, on this thread, beside it.
    join(fonts);
}

QImage StartupPreload::image(const QString &resource, QImage::Format format)
{
    if (running) {
        const auto found = running->images.find({resource, format});
        if (found != running->images.end()) {
            QImage image = found->second.get();
            running->images.erase(found);
            return image;
        }
    }
    return QImage(resource).convertToFormat(format);
}
