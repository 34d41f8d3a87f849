#pragma once

#include "framing.h"

#include <QObject>
#include <QSocketNotifier>

namespace kvc::lsp {

class Server;

// Carries a server's messages over standard input and output: reads what
// has arrived whenever input is ready, and writes each answer whole. The
// end of input, or output that can no longer be written, ends the server.
class StdioTransport : public QObject
{
    Q_OBJECT

public:
    StdioTransport(int input, int output, QObject *parent = nullptr);
    void attach(Server *server);
    void write(const QByteArray &body);

private:
    void readAvailable();

    int input;
    int output;
    Server *server = nullptr;
    QSocketNotifier notifier;
    FrameReader reader;
};

// Runs a server on standard input and output until it ends; gives the exit
// status.
int runStdioServer();

} // namespace kvc::lsp
