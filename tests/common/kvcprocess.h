#pragma once

// Runs the kvc command as a process in a scratch folder of its own.

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class KvcProcess
{
public:
    struct Run {
        int status; // -1 when it crashed or hung
        QString out;
        QString err;
    };

    bool isValid() const { return dir.isValid() && QFile::exists(QStringLiteral(KVC_PATH)); }

    Run run(const QStringList &args, const QByteArray &input = {}) const
    {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(KVC_PATH), args);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            return {-1, {}, {}};
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // The scratch folder the process runs in.
    QString path() const { return dir.path(); }

    // Writes a file into the scratch folder and gives its name there.
    QString file(const QString &name, const QByteArray &bytes) const
    {
        QFile out(dir.filePath(name));
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return name;
    }

private:
    QTemporaryDir dir;
};
