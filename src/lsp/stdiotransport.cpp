/*
 * Moves messages between two file descriptors and a Server on the event loop's thread. Readable
 * input wakes readAvailable, which feeds the bytes to the frame reader and passes complete frames
 * to the server; answers come back through write. runStdioServer ties the two together and runs
 * the event loop.
 */
#include "stdiotransport.h"

#include "framing.h"
#include "server.h"

#include <QCoreApplication>

#include <cerrno>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace kvc::lsp {

StdioTransport::StdioTransport(int input, int output, QObject *parent)
    : QObject(parent), input(input), output(output), notifier(input, QSocketNotifier::Read, this)
{
    connect(&notifier, &QSocketNotifier::activated, this, &StdioTransport::readAvailable);
}

void StdioTransport::attach(Server *attached)
{
    server = attached;
}

void StdioTransport::write(const QByteArray &body)
{
    const QByteArray bytes = framed(body);
    qint64 done = 0;
    while (done < bytes.size()) {
        // One call may take only part of the bytes, so done advances by what was accepted and the
        // rest is offered again.
        const ssize_t written = ::write(output, bytes.constData() + done,
                                        std::size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Nobody reads the answers any more.
            notifier.setEnabled(false);
            if (server)
                server->endOfInput();
            return;
        }
        done += written;
    }
}

void StdioTransport::readAvailable()
{
    // Everything that has arrived is read and handled before the event loop
    // runs again, so that a burst of changes is checked once.
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(input, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is the end of the input, a negative count a failed read. The notifier goes off
        // because a descriptor at its end stays readable and would keep firing.
        if (count <= 0) {
            notifier.setEnabled(false);
            if (server)
                server->endOfInput();
            return;
        }
        reader.feed(buffer, count);
        while (reader.hasFrame() && server && !server->hasEnded())
            server->receive(reader.takeFrame());
        if (!server || server->hasEnded())
            return;
        // The zero timeout only asks whether more has arrived, since another read could block.
        // POLLHUP counts too, so that the next read sees the end of the input.
        pollfd ready{input, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & (POLLIN | POLLHUP)))
            return;
    }
}

int runStdioServer()
{
    StdioTransport transport(STDIN_FILENO, STDOUT_FILENO);
    Server server([&transport](const QByteArray &body) { transport.write(body); });
    transport.attach(&server);
    int status = 1;
    QObject::connect(&server, &Server::finished, &server, [&status](int code) {
        status = code;
        QCoreApplication::exit(code);
    });
    QCoreApplication::exec();
    return status;
}

} // namespace kvc::lsp
