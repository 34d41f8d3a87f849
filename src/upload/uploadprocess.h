#pragma once

#include "uploadengine.h"

#include <QStringList>

class QProcess;

namespace kvc {

// Runs each upload in a process of its own (see uploadchild.h), so that what
// sends the datagrams outlives the window: killed, crashed or cut off from
// its display, the window leaves the devices in progress to be finished.
// run() waits in a local event loop, so the window stays alive meanwhile,
// and returns only once the process has ended.
class UploadProcess : public UploadEngine
{
public:
    // The real window passes "/proc/self/exe" and UploadChildArgument: the
    // very program the window runs, even after a newer version replaced it
    // on disk.
    UploadProcess(QString program, QStringList arguments);

    UploadOutcome run(const UploadJob &job, std::function<QString()> prefix,
                      const UploadListener &listener) override;
    void requestStop() override;

private:
    QString program;
    QStringList arguments;
    QProcess *process = nullptr; // while run() runs
    bool stopAsked = false;
};

} // namespace kvc
