#pragma once

// Two private network namespaces joined by a veth pair, made for one test
// program and removed when it ends: "upload", where kvc runs, and "devices",
// which holds the device addresses. Only 198.51.100.0/24, a documentation
// range, is used, on the two ends of the pair; nothing here touches the
// machine's own network.
//
//   upload:  v0 198.51.100.1/25, and 198.51.100.128/25 routed through
//            198.51.100.2 (a router that forwards nothing)
//   devices: v1 with the addresses the test adds, 198.51.100.N/25

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUdpSocket>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

class NetworkNamespaces
{
public:
    static QString prefix() { return QStringLiteral("198.51.100."); }
    static QString address(int id) { return prefix() + QString::number(id); }

    NetworkNamespaces()
        : upload(QStringLiteral("kvct-%1-u").arg(::getpid())),
          devices(QStringLiteral("kvct-%1-d").arg(::getpid()))
    {
    }
    ~NetworkNamespaces() { remove(); }
    NetworkNamespaces(const NetworkNamespaces &) = delete;
    NetworkNamespaces &operator=(const NetworkNamespaces &) = delete;

    // Makes both namespaces and the pair between them. Returns why the tests
    // cannot run here, or nothing when they can. Without the router the whole
    // 198.51.100.0/24 is on the pair.
    QString create(bool withRouter = true)
    {
        mask = withRouter ? QStringLiteral("/25") : QStringLiteral("/24");
        if (::geteuid() != 0)
            return QStringLiteral("making network namespaces and a veth pair needs root");
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            return QStringLiteral("iproute2's ip is not installed");
        removeLeftovers();
        QString error;
        if (!ip({"netns", "add", upload}, &error))
            return QStringLiteral("ip netns add is not available here: ") + error;
        created = true;
        const bool made = ip({"netns", "add", devices}, &error)
                          && ip({"-n", upload, "link", "add", "v0", "type", "veth", "peer", "name",
                                 "v1", "netns", devices},
                                &error)
                          && ip({"-n", upload, "link", "set", "lo", "up"}, &error)
                          && ip({"-n", devices, "link", "set", "lo", "up"}, &error)
                          && ip({"-n", upload, "addr", "add", "198.51.100.1" + mask, "dev", "v0"},
                                &error)
                          && ip({"-n", upload, "link", "set", "v0", "up"}, &error)
                          && ip({"-n", devices, "link", "set", "v1", "up"}, &error)
                          // The router must be there for the route through it to be taken.
                          && (!withRouter
                              || (addDevice(2, &error)
                                  && ip({"-n", upload, "route", "add", "198.51.100.128/25", "via",
                                         "198.51.100.2"},
                                        &error)))
                          // One port unreachable per datagram: the kernel would otherwise
                          // hold back answers to a burst, as a real device's would not
                          // for one datagram every 0.25 s; and all these devices share
                          // one kernel, where each real device has its own.
                          && ip({"netns", "exec", devices, "sysctl", "-qw",
                                 "net.ipv4.icmp_ratelimit=0", "net.ipv4.icmp_msgs_per_sec=100000",
                                 "net.ipv4.icmp_msgs_burst=100000"},
                                &error);
        if (!made)
            return QStringLiteral("the namespaces could not be set up: ") + error;
        return QString();
    }

    void remove()
    {
        if (!created)
            return;
        ip({"netns", "del", upload});
        ip({"netns", "del", devices});
        created = false;
    }

    bool addDevice(int id, QString *error = nullptr)
    {
        return ip({"-n", devices, "addr", "add", address(id) + mask, "dev", "v1"}, error);
    }
    bool removeDevice(int id, QString *error = nullptr)
    {
        return ip({"-n", devices, "addr", "del", address(id) + mask, "dev", "v1"}, error);
    }

    // Runs `ip ARGS` and waits for it.
    static bool ip(const QStringList &args, QString *error = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral("ip"), args);
        const bool ok = process.waitForFinished(10000)
                        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok && error)
            *error = QStringLiteral("ip %1: %2")
                         .arg(args.join(' '),
                              QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return ok;
    }

    // The program and arguments that run COMMAND in a namespace, for QProcess.
    QStringList in(const QString &name, const QStringList &command) const
    {
        return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), name} + command;
    }

    // A UDP socket bound in the devices namespace: it receives what the
    // device at `id` would.
    std::unique_ptr<QUdpSocket> deviceSocket(int id, quint16 port) const
    {
        auto socket = std::make_unique<QUdpSocket>();
        if (!entered(devices, [&] {
                return socket->bind(QHostAddress(address(id)), port, QUdpSocket::DontShareAddress);
            }))
            return nullptr;
        return socket;
    }

    // Runs `work` with the calling thread in namespace `name`; sockets it
    // makes stay there.
    template <typename Work>
    static bool entered(const QString &name, Work work)
    {
        const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there = ::open(QFile::encodeName("/run/netns/" + name).constData(),
                                 O_RDONLY | O_CLOEXEC);
        bool ok = home >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
        if (ok) {
            ok = work();
            if (::setns(home, CLONE_NEWNET) != 0)
                qFatal("cannot return to the test's own network namespace");
        }
        if (home >= 0)
            ::close(home);
        if (there >= 0)
            ::close(there);
        return ok;
    }

    const QString upload;
    const QString devices;

private:
    // Namespaces of an earlier run of a test that could not clean up.
    static void removeLeftovers()
    {
        const QStringList names = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files);
        for (const QString &name : names) {
            const QStringList parts = name.split('-');
            if (parts.size() != 3 || parts[0] != QLatin1String("kvct"))
                continue;
            const pid_t owner = pid_t(parts[1].toInt());
            if (owner > 0 && ::kill(owner, 0) != 0)
                ip({"netns", "del", name});
        }
    }

    bool created = false;
    QString mask = QStringLiteral("/25");
};
