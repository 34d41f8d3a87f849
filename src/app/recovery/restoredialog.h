#pragma once

#include "journal.h"

#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;
class QTreeWidget;

// File > Restore Unsaved Text...: every entry of the journal, newest first,
// with its document's name, when it was kept, why, and its first lines.
// Entries of another window that still runs are shown but cannot be
// chosen. "&Discard" removes the chosen entry at once (through `discard`);
// "&Restore" ends the dialog with it chosen.
class RestoreDialog : public QDialog
{
    Q_OBJECT

public:
    RestoreDialog(std::vector<kvc::JournalEntry> entries,
                  std::function<bool(const kvc::JournalEntry &)> discard,
                  QWidget *parent = nullptr);

    // The entry chosen when the dialog was accepted.
    const kvc::JournalEntry *chosen() const;

    // How an entry is listed: document, time, why, first lines.
    static QStringList rowTexts(const kvc::JournalEntry &entry);

private:
    void selectionChanged();
    void discardChosen();

    std::vector<kvc::JournalEntry> entries;
    std::function<bool(const kvc::JournalEntry &)> discard;
    QTreeWidget *list = nullptr;
    QPushButton *restoreButton = nullptr;
    QPushButton *discardButton = nullptr;
};
