#include "mainwindow.h"

#include "diskstamp.h"
#include "document.h"
#include "editor/codeeditor.h"
#include "editor/livecheck.h"
#include "journalkeeper.h"
#include "leftbackups.h"
#include "messagebar.h"
#include "restoredialog.h"
#include "statefolder.h"
#include "textmirror.h"

#include <QAction>
#include <QCryptographicHash>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The bars' buttons. All four bars can show at once, below the menu bar's
// titles (&File, &Edit, &Configure, &Sensors, &Actions, &About): each button
// has an Alt+letter that no other button and no title has, so the key always
// does what its underlined letter says.
constexpr char RecoveryRestoreButton[] = "&Restore";
constexpr char RecoveryDiscardButton[] = "&Discard";
constexpr char PutAsideRestoreButton[] = "Res&tore";
constexpr char ReloadButton[] = "Re&load";
constexpr char BackupRestoreButton[] = "Rest&ore";
constexpr char BackupDiscardButton[] = "D&iscard";

} // namespace

// The window's side of the journal of unsaved text (journal.h says what it
// promises): it tells the keeper what happens to the document, shows the
// message bars that offer kept text back, and watches the document's file
// for changes made by other programs.
class UnsavedText : public QObject
{
public:
    explicit UnsavedText(MainWindow *window);

    // The bars' keys.
    static inline const QString PutAsideBar = QStringLiteral("putaside");
    static inline const QString RecoveryBar = QStringLiteral("recovery");
    static inline const QString DiskBar = QStringLiteral("diskchange");
    static inline const QString BackupBar = QStringLiteral("leftbackup");

    kvc::Journal &journal() { return keeper->journal(); }
    void edited();
    // The document now holds `text`, restored from entry `name` (this
    // process's own) with `path`. With `keepDisk`, the file's version on
    // disk goes into the journal first: another program wrote it after the
    // text was kept, and a save of the restored text would replace it.
    void restore(const QString &name, const QString &path, const QString &text,
                 bool keepDisk = false);
    // Puts the version of `path` on disk into the journal, unless the
    // journal holds that very text of it already.
    void keepOnDisk(const QString &path);
    // Takes an entry another run left, then restores it; false when it
    // could not be taken or read (a critical box says why).
    bool restoreEntry(const kvc::JournalEntry &entry);
    bool discardEntry(const kvc::JournalEntry &entry);
    void showPutAside();
    void watch(const QString &path);
    void checkDisk();
    // A save of the file just opened was cut off and left the file's old
    // text in a backup: offer it.
    void offerLeftBackup(const QString &path);
    void restoreLeftBackup(const kvc::LeftBackup &backup);

    MainWindow *window;
    kvc::JournalKeeper *keeper = nullptr;
    QLabel *failure = nullptr;
    QFileSystemWatcher *watcher = nullptr;
    kvc::JournalKeeper::Aside aside; // what the command running now put aside
    int revision = 0;
    QString watched;
    kvc::DiskStamp stamp;    // the file when the window last read or wrote it
    kvc::DiskStamp reported; // the change the bar shows
    // A backup whose text the editor took: it goes once that text is saved.
    std::vector<kvc::LeftBackup> restoredBackups;
};

UnsavedText::UnsavedText(MainWindow *window) : QObject(window), window(window)
{
    // The keeper takes the text on the window's thread: from the mirror,
    // at no cost, rather than from the editor.
    auto *mirror = new TextMirror(window->editor->document());
    keeper = new kvc::JournalKeeper(
        kvc::Journal(), [mirror] { return mirror->text(); }, this);
    // The live check takes the same text, shared, rather than a copy of its own.
    window->livecheck->setTextSource([mirror = QPointer<TextMirror>(mirror)](QString &text) {
        return mirror && mirror->blockText(text);
    });
    failure = new QLabel;
    failure->setObjectName(QStringLiteral("journalfailure"));
    window->status->addPermanentWidget(failure);
    failure->hide();
    connect(keeper, &kvc::JournalKeeper::writeFailed, this, [this](const QString &error) {
        // One line, and editing goes on.
        failure->setText(QStringLiteral("Unsaved text cannot be kept: ") + error);
        failure->show();
    });
    connect(keeper, &kvc::JournalKeeper::writeWorks, failure, &QLabel::hide);
    // A state folder that others could have written to is not used: say so
    // at once, not only at the first write.
    const QString problem = kvc::stateFolderProblem();
    if (!problem.isEmpty()) {
        failure->setText(QStringLiteral("Unsaved text and backups are not kept: ") + problem);
        failure->show();
    }

    watcher = new QFileSystemWatcher(this);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &UnsavedText::checkDisk);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    checkDisk();
            });
}

void UnsavedText::edited()
{
    // Formatting (highlighting, error marks) changes the contents too, but
    // not the revision.
    QTextDocument *document = window->editor->document();
    if (document->revision() == revision)
        return;
    revision = document->revision();
    keeper->edited(document->isModified());
}

void UnsavedText::restore(const QString &name, const QString &path, const QString &text,
                          bool keepDisk)
{
    if (keepDisk)
        keepOnDisk(path);
    window->putTextAside();
    window->path = path;
    window->codeEditor()->setDocumentText(text);
    window->update_title();
    // Restored text is unsaved text: it stays in the journal until saved.
    QTextDocument *document = window->editor->document();
    document->setModified(true);
    revision = document->revision();
    // What the file is now goes with the restored text: the version that a
    // save would replace, and which is in the journal if it differed.
    watch(path);
    keeper->adopt(name, path);
    window->messagebars->hideBar(RecoveryBar);
    showPutAside();
}

bool UnsavedText::restoreEntry(const kvc::JournalEntry &entry)
{
    QString error;
    const QString name = journal().take(entry, &error);
    if (name.isEmpty()) {
        window->dialog_critical(error);
        return false;
    }
    const kvc::JournalText read = journal().read(name);
    if (!read.ok) {
        window->dialog_critical(read.error);
        return false;
    }
    // An entry of an older run does not say what the file was: its version
    // on disk is kept too, to be safe.
    const kvc::DiskChange change = kvc::diskChangeSince(entry.disk, entry.documentPath);
    const bool keepDisk = change == kvc::DiskChange::Changed
                          || (change == kvc::DiskChange::Unknown && !entry.documentPath.isEmpty()
                              && kvc::DiskStamp::of(entry.documentPath).exists);
    restore(name, entry.documentPath, read.text, keepDisk);
    return true;
}

void UnsavedText::keepOnDisk(const QString &path)
{
    const kvc::ReadResult read = kvc::readDocument(path);
    if (!read.ok)
        return;
    const QByteArray sha256 =
        QCryptographicHash::hash(read.text.toUtf8(), QCryptographicHash::Sha256).toHex();
    for (const kvc::JournalEntry &entry : journal().entries()) {
        if (entry.kind == kvc::JournalKind::OnDisk && entry.documentPath == path
            && entry.sha256 == sha256)
            return;
    }
    const kvc::JournalWrite written = journal().write(journal().newName(), path,
                                                      kvc::JournalKind::OnDisk, read.text,
                                                      QDateTime::currentDateTimeUtc(),
                                                      kvc::DiskVersion::of(path));
    if (written.ok) {
        window->status->showMessage(
            QStringLiteral("The version of %1 on disk is kept: File > Restore Unsaved Text...")
                .arg(kvc::baseName(path)),
            10000);
    } else {
        failure->setText(QStringLiteral("Unsaved text cannot be kept: ") + written.error);
        failure->show();
    }
}

bool UnsavedText::discardEntry(const kvc::JournalEntry &entry)
{
    if (entry.owner != journal().owner() && entry.owner.alive())
        return false;
    QString error;
    if (!journal().remove(entry.name, &error)) {
        window->dialog_critical(error);
        return false;
    }
    return true;
}

void UnsavedText::showPutAside()
{
    if (aside.name.isEmpty())
        return;
    const kvc::JournalKeeper::Aside kept = aside;
    aside = {};
    const QString name = kept.path.isEmpty() ? QStringLiteral("Untitled")
                                             : kvc::baseName(kept.path);
    window->messagebars->showBar(PutAsideBar,
                                 QStringLiteral("The unsaved text of %1 was put aside.").arg(name),
                                 KMessageWidget::Information,
                                 {{QLatin1String(PutAsideRestoreButton), [this, kept] {
                                       restore(kept.name, kept.path, kept.text,
                                               kvc::diskChangeSince(kept.disk, kept.path)
                                                   == kvc::DiskChange::Changed);
                                   }}});
}

void UnsavedText::watch(const QString &path)
{
    if (!watcher->files().isEmpty())
        watcher->removePaths(watcher->files());
    watched = path;
    // Hashing the file's bytes takes a third of a second for 25 MB: it is
    // done on a worker thread, and the journal has the stamp meanwhile.
    kvc::DiskVersion version;
    version.known = !path.isEmpty();
    version.stamp = kvc::DiskStamp::of(path);
    keeper->setDisk(version);
    stamp = version.stamp;
    if (stamp.exists) {
        auto *hashing = new QFutureWatcher<kvc::DiskVersion>(this);
        connect(hashing, &QFutureWatcher<kvc::DiskVersion>::finished, this, [this, hashing, path] {
            const kvc::DiskVersion hashed = hashing->result();
            hashing->deleteLater();
            // Only for the file still watched, as it was when the window took it.
            if (watched == path && hashed.stamp == stamp)
                keeper->setDisk(hashed);
        });
        hashing->setFuture(QtConcurrent::run([path] { return kvc::DiskVersion::of(path); }));
    }
    reported = stamp;
    if (stamp.exists)
        watcher->addPath(path);
    window->messagebars->hideBar(DiskBar);
}

void UnsavedText::checkDisk()
{
    if (watched.isEmpty())
        return;
    // A file renamed over the old one is a new file: watch that one.
    const kvc::DiskStamp now = kvc::DiskStamp::of(watched);
    if (now.exists && !watcher->files().contains(watched))
        watcher->addPath(watched);
    if (!now.exists || now == stamp || now == reported)
        return;
    // Written again with the same text (a checkout, a touch): nothing to say
    // while the editor holds that text.
    if (!window->editor->document()->isModified()) {
        const kvc::ReadResult read = kvc::readDocument(watched);
        if (read.ok && read.text == window->editor->toPlainText()) {
            stamp = now;
            return;
        }
    }
    reported = now;
    const QString path = watched;
    window->messagebars->showBar(DiskBar,
                                 QStringLiteral("%1 changed on disk").arg(kvc::baseName(path)),
                                 KMessageWidget::Warning,
                                 {{QLatin1String(ReloadButton),
                                   [this, path] { window->_open_from_path(path); }}});
}

void UnsavedText::offerLeftBackup(const QString &path)
{
    window->messagebars->hideBar(BackupBar);
    if (path.isEmpty())
        return;
    const std::vector<kvc::LeftBackup> backups = kvc::findLeftBackups(path);
    if (backups.empty())
        return;
    const kvc::LeftBackup backup = backups.front();
    QString text = QStringLiteral(
                       "A save of %1 was cut off on %2: the file may hold neither its old "
                       "text nor the new one. Its old text (%3 bytes) was kept in %4.")
                       .arg(kvc::baseName(path),
                            backup.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")))
                       .arg(backup.size)
                       .arg(backup.backupPath);
    if (backups.size() > 1)
        text += QStringLiteral(" %1 older backups are kept beside it.").arg(backups.size() - 1);
    window->messagebars->showBar(BackupBar, text, KMessageWidget::Warning,
                                 {{QLatin1String(BackupRestoreButton),
                                   [this, backup] { restoreLeftBackup(backup); }},
                                  {QLatin1String(BackupDiscardButton), [this, backup, path] {
                                       QString error;
                                       if (!kvc::discardLeftBackup(backup, &error))
                                           window->dialog_critical(error);
                                       // The next one, if a save was cut more than once.
                                       offerLeftBackup(path);
                                   }}});
}

void UnsavedText::restoreLeftBackup(const kvc::LeftBackup &backup)
{
    QString error;
    const QByteArray bytes = kvc::readLeftBackup(backup, &error);
    if (!error.isEmpty()) {
        window->dialog_critical(error);
        return;
    }
    const kvc::ReadResult decoded = kvc::decodeDocument(bytes);
    if (!decoded.ok) {
        window->dialog_critical(decoded.error);
        return;
    }
    // The backup's text as unsaved text of the document: the journal keeps
    // it from now on, and the backup goes once it is saved.
    restore(journal().newName(), backup.documentPath, decoded.text);
    restoredBackups.push_back(backup);
}

void MainWindow::createJournal()
{
    unsaved = new UnsavedText(this);

    messagebars = new MessageBars;
    messagebars->setObjectName(QStringLiteral("messagebars"));
    if (auto *layout = qobject_cast<QVBoxLayout *>(centralWidget()->layout()))
        layout->insertWidget(0, messagebars);

    QTextDocument *document = editor->document();
    connect(document, &QTextDocument::contentsChanged, unsaved, [this] { unsaved->edited(); });
    connect(document, &QTextDocument::modificationChanged, unsaved,
            [this](bool modified) { unsaved->keeper->edited(modified); });

    // Beside Open, the other way text comes into the editor.
    auto *restore = new QAction(QStringLiteral("Restore Unsaved Text..."), this);
    restore->setObjectName(QStringLiteral("restoreunsaved"));
    const QList<QAction *> entries = file_menu->actions();
    file_menu->insertAction(entries.size() > 2 ? entries.at(2) : nullptr, restore);
    connect(restore, &QAction::triggered, this, &MainWindow::file_restore_unsaved);

    connect(qApp, &QGuiApplication::commitDataRequest, this, &MainWindow::keep_unsaved_text);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::keep_unsaved_text);
}

void MainWindow::putTextAside()
{
    unsaved->aside = unsaved->keeper->putAside();
}

void MainWindow::textReplaced()
{
    QTextDocument *document = editor->document();
    document->setModified(false);
    unsaved->revision = document->revision();
    unsaved->keeper->startDocument(path);
    unsaved->watch(path);
    unsaved->showPutAside();
    unsaved->offerLeftBackup(path);
}

void MainWindow::keepDiskVersion(const QString &target)
{
    if (unsaved->watched.isEmpty() || kvc::withKvcExtension(target) != unsaved->watched)
        return;
    const kvc::DiskStamp now = kvc::DiskStamp::of(unsaved->watched);
    if (!now.exists || now == unsaved->stamp)
        return;
    // Another program wrote the file since: keep its version before the
    // save replaces it.
    unsaved->keepOnDisk(unsaved->watched);
}

void MainWindow::textSaved()
{
    // A backup whose text was restored and is now saved is no longer needed.
    auto &restored = unsaved->restoredBackups;
    for (auto backup = restored.begin(); backup != restored.end();) {
        if (kvc::withKvcExtension(backup->documentPath) == path) {
            kvc::discardLeftBackup(*backup);
            backup = restored.erase(backup);
        } else {
            ++backup;
        }
    }
    unsaved->keeper->saved(path);
    QTextDocument *document = editor->document();
    document->setModified(false);
    unsaved->revision = document->revision();
    unsaved->watch(path);
}

void MainWindow::keep_unsaved_text()
{
    unsaved->keeper->flush();
}

void MainWindow::offer_unsaved_text(const QString &opened)
{
    // After the pruning the keeper started: the count is of what the list
    // still holds.
    unsaved->keeper->wait();
    std::vector<kvc::JournalEntry> restorable;
    for (kvc::JournalEntry &entry : unsaved->journal().entries()) {
        // Another window's text is listed but cannot be chosen, and the
        // editor's own is not listed.
        if ((entry.owner != unsaved->journal().owner() && entry.owner.alive())
            || entry.name == unsaved->keeper->currentEntry())
            continue;
        restorable.push_back(std::move(entry));
    }
    const kvc::JournalEntry *offered = nullptr;
    for (const kvc::JournalEntry &entry : restorable) {
        // What a run was editing when it ended; what it put aside it said so
        // at the time, and the list holds it.
        if (entry.kind != kvc::JournalKind::Editing || entry.owner == unsaved->journal().owner())
            continue;
        if (!offered
            || (!opened.isEmpty() && entry.documentPath == opened
                && offered->documentPath != opened))
            offered = &entry;
    }
    if (!offered)
        return;
    const int others = int(restorable.size()) - 1;
    QString text = QStringLiteral("The unsaved text of %1 from %2 was kept when the program ended.")
                       .arg(offered->documentName(), offered->time.toLocalTime().toString(
                                                         QStringLiteral("yyyy-MM-dd hh:mm")));
    // Restored and saved, the text would replace what another program
    // wrote since: say so before the choice.
    switch (kvc::diskChangeSince(offered->disk, offered->documentPath)) {
    case kvc::DiskChange::Changed:
        text += QStringLiteral(" %1 was changed on disk since this text was kept.")
                    .arg(offered->documentName());
        break;
    case kvc::DiskChange::Deleted:
        text += QStringLiteral(" %1 was deleted from disk since this text was kept.")
                    .arg(offered->documentName());
        break;
    case kvc::DiskChange::Same:
    case kvc::DiskChange::Unknown:
        break;
    }
    if (others > 0)
        text += QStringLiteral(" File > Restore Unsaved Text... lists %1 more.").arg(others);
    const kvc::JournalEntry entry = *offered;
    messagebars->showBar(UnsavedText::RecoveryBar, text, KMessageWidget::Information,
                         {{QLatin1String(RecoveryRestoreButton),
                           [this, entry] { unsaved->restoreEntry(entry); }},
                          {QLatin1String(RecoveryDiscardButton),
                           [this, entry] { unsaved->discardEntry(entry); }}});
}

void MainWindow::file_restore_unsaved()
{
    // Its dialog waits in an event loop of its own, which would hold a
    // running upload in the middle of a device.
    if (refuseWhileRunning())
        return;
    std::vector<kvc::JournalEntry> entries;
    for (kvc::JournalEntry &entry : unsaved->journal().entries()) {
        // The editor holds that one already.
        if (entry.name != unsaved->keeper->currentEntry())
            entries.push_back(std::move(entry));
    }
    RestoreDialog dialog(
        std::move(entries),
        [this](const kvc::JournalEntry &entry) { return unsaved->discardEntry(entry); }, this);
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen())
        return;
    unsaved->restoreEntry(*dialog.chosen());
}
