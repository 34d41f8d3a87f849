/*
 * Lists journal entries in a tree and lets the user pick one to restore or discard. Each row
 * stores the index of its entry in the dialog's vector, and chosen() turns the selected row back
 * into an entry through it. The selection enables the two buttons. Accepting the dialog restores
 * nothing by itself: the caller reads chosen() afterwards.
 */
#include "restoredialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int EntryRole = Qt::UserRole;

QString why(const kvc::JournalEntry &entry)
{
    switch (entry.kind) {
    case kvc::JournalKind::PutAside:
        return QStringLiteral("put aside");
    case kvc::JournalKind::OnDisk:
        return QStringLiteral("on disk before a save");
    case kvc::JournalKind::Editing:
        break;
    }
    return QStringLiteral("unsaved");
}

} // namespace

RestoreDialog::RestoreDialog(std::vector<kvc::JournalEntry> entries,
                             std::function<bool(const kvc::JournalEntry &)> discard,
                             QWidget *parent)
    : QDialog(parent), entries(std::move(entries)), discard(std::move(discard))
{
    setWindowTitle(QStringLiteral("Restore Unsaved Text"));
    auto *layout = new QVBoxLayout(this);
    // The parameters hide the members of the same name and have been moved from, so the body has
    // to read this->entries.
    layout->addWidget(
        new QLabel(this->entries.empty()
                       ? QStringLiteral("No unsaved text is kept.")
                       : QStringLiteral("Unsaved text kept by this and earlier runs:"),
                   this));
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("entries"));
    list->setHeaderLabels({QStringLiteral("Document"), QStringLiteral("Kept"),
                           QStringLiteral("Why"), QStringLiteral("Text")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    for (std::size_t i = 0; i < this->entries.size(); ++i) {
        const kvc::JournalEntry &entry = this->entries[i];
        auto *item = new QTreeWidgetItem(list, rowTexts(entry));
        item->setData(0, EntryRole, int(i));
        item->setToolTip(0, entry.documentPath.isEmpty() ? QStringLiteral("Untitled")
                                                         : entry.documentPath);
        item->setToolTip(3, entry.firstLines);
        // An entry whose other owner is still alive stays visible, but without these flags its row
        // cannot be selected, so chosen() cannot return it.
        if (entry.owner != kvc::JournalOwner::self() && entry.owner.alive())
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list);

    auto *buttons = new QDialogButtonBox(this);
    restoreButton = buttons->addButton(QStringLiteral("&Restore"), QDialogButtonBox::AcceptRole);
    discardButton = buttons->addButton(QStringLiteral("&Discard"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(discardButton, &QPushButton::clicked, this, &RestoreDialog::discardChosen);
    connect(list, &QTreeWidget::itemSelectionChanged, this, &RestoreDialog::selectionChanged);
    connect(list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    // No selection signal has come yet, so this call sets the first state of the buttons: both
    // disabled.
    selectionChanged();
    resize(720, 360);
}

QStringList RestoreDialog::rowTexts(const kvc::JournalEntry &entry)
{
    QString text = entry.firstLines;
    // The mark keeps a row to one line, as uniform row heights expect. The cut to 80 comes later,
    // so each line feed uses up three of those characters.
    text.replace(QLatin1Char('\n'), QStringLiteral(" \u21b5 "));
    QString document = entry.documentName();
    if (entry.owner != kvc::JournalOwner::self() && entry.owner.alive())
        document += QStringLiteral(" (open in another window)");
    return {document, entry.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
            why(entry), text.left(80)};
}

// Null when no row is selected. The pointer leads into the dialog's own vector, so it must not be
// used after the dialog is gone.
const kvc::JournalEntry *RestoreDialog::chosen() const
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    return &entries[std::size_t(selected.first()->data(0, EntryRole).toInt())];
}

void RestoreDialog::selectionChanged()
{
    const bool any = chosen() != nullptr;
    restoreButton->setEnabled(any);
    discardButton->setEnabled(any);
}

void RestoreDialog::discardChosen()
{
    const kvc::JournalEntry *entry = chosen();
    // When the callback returns false the row stays, still selected.
    if (!entry || !discard(*entry))
        return;
    // Only the row goes. Erasing the entry too would shift the indexes stored in later rows.
    delete list->selectedItems().first();
    selectionChanged();
}
