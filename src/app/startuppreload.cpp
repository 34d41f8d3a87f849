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

void StartupPreload::startWithApplication(const QStringList &resources)
{
    // The connection is made once per process and kept; whoever asks for it
    // first waits for it, and the others find it made.
    bus = std::thread([] { QDBusConnection::sessionBus(); });

    std::vector<std::promise<QImage>> promises(std::size_t(resources.size()));
    for (int i = 0; i < resources.size(); ++i)
        images.emplace(resources.at(i), promises[std::size_t(i)].get_future().share());
    decoder = std::thread([resources, promises = std::move(promises)]() mutable {
        for (int i = 0; i < resources.size(); ++i)
            promises[std::size_t(i)].set_value(QImage(resources.at(i)));
    });

    // The window's first text asks Qt for fonts: a configuration still being
    // read then would be read a second time, on this thread, beside it.
    join(fonts);
}

QImage StartupPreload::image(const QString &resource)
{
    if (running) {
        const auto found = running->images.find(resource);
        if (found != running->images.end()) {
            const QImage image = found->second.get();
            running->images.erase(found);
            return image;
        }
    }
    return QImage(resource);
}
