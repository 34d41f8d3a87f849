#pragma once

#include <QString>

#include <map>

// One programmer per device. Two uploads that reach the same device at once
// (two windows, a window and `kvc upload`, two `kvc upload`s, one after the
// other or in parallel) would mix their sequences into one that no device
// can follow. What holds:
// 1. Before a device's "/initprog" an upload takes the device's lock, a file
//    per device address locked with flock(2), and lets it go only once the
//    pause after its "/endprog" is over: another upload of the same user on
//    this machine sends that device nothing in between.
// 2. An upload that finds the lock taken waits for it, says so, and programs
//    its other devices meanwhile when they go in parallel; a stop ends the
//    wait at once, the device not begun.
// 3. The kernel lets a lock go with the process that held it: a killed
//    upload never leaves a device locked.
// 4. The lock files live in $XDG_RUNTIME_DIR/korvane-configurator, or, where
//    there is no such folder, in the state folder's "locks": a folder that
//    belongs to the user, with mode 0700, never a symlink. Where neither can
//    be had, uploads go on unguarded and say so once.
namespace kvc {

// The locks one upload holds, and its way of asking for them.
class DeviceLocks
{
public:
    enum class Attempt {
        Taken,    // held now (or already)
        Busy,     // another upload holds it; `detail` names it when known
        Unguarded // no lock can be had for it; `detail` says why
    };
    virtual ~DeviceLocks() = default;

    // Takes the lock of the device at `address` without waiting.
    virtual Attempt tryTake(const QString &address, QString *detail) = 0;
    // Lets it go; nothing happens when it is not held.
    virtual void release(const QString &address) = 0;
};

// How often a waiting upload asks again for a lock, in seconds.
constexpr double LockPollSeconds = 0.05;

// The locks as files under lockFolder(). Every lock still held goes when
// this goes.
class FileDeviceLocks : public DeviceLocks
{
public:
    // `holderName` is what another upload that must wait is told about this
    // one: "kvc upload", "korvane-configurator".
    explicit FileDeviceLocks(const QString &holderName);
    ~FileDeviceLocks() override;
    FileDeviceLocks(const FileDeviceLocks &) = delete;
    FileDeviceLocks &operator=(const FileDeviceLocks &) = delete;

    Attempt tryTake(const QString &address, QString *detail) override;
    void release(const QString &address) override;

    // The folder of the lock files, empty when none could be had; then
    // problem() says why.
    QString folder() const { return lockFolder; }
    QString problem() const { return folderProblem; }

private:
    QString holderLine;
    QString lockFolder;
    QString folderProblem;
    std::map<QString, int> held; // address -> descriptor of its locked file
};

// The folder for the lock files (see 4 above), made when missing; empty with
// `why` set when no folder can be trusted with them.
QString deviceLockFolder(QString *why);

// The lock file of a device address inside `folder`.
QString deviceLockPath(const QString &folder, const QString &address);

// "another upload is programming 192.168.1.5 (kvc upload, process 4242)";
// `holder` may be empty.
QString busyText(const QString &address, const QString &holder);

// "waiting for device 5: another upload is programming ...".
QString waitingText(int id, const QString &busy);

} // namespace kvc
