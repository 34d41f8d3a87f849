/*
 * Keeps the rows behind the device table and turns each device's upload and network state into the
 * texts a view shows. setDevices builds the rows together with rowById, the index by which report,
 * beginUpload and setReach find a device's row. An upload runs through beginUpload, then report
 * for its progress, then endUpload, which settles the devices that never began. data works out its
 * texts from the rows at each call, so a change needs only the stored field and a dataChanged over
 * the columns that show it.
 */
#include "devicetablemodel.h"

#include "address.h"

#include <map>

void DeviceTableModel::setDevices(const kvc::DeviceList &keylist, const kvc::SendTable &send,
                                  const kvc::ReceiveTable &receive)
{
    // The old rows are set aside by ID, because the rebuilt table follows the order of the new
    // keylist. A device that is not in the new keylist loses its state here.
    std::map<int, Row> before;
    for (const Row &row : rows)
        before[row.id] = row;
    beginResetModel();
    rows.clear();
    // Slots for IDs 0 to 999, where -1 means not listed. Without the refill, devices gone from the
    // keylist would still point at old rows.
    rowById.assign(1000, -1);
    for (int id : keylist) {
        Row row;
        const auto kept = before.find(id);
        if (kept != before.end())
            row = kept->second;
        row.id = id;
        // The count starts anew even for a kept row, whose number is from the earlier Verify: 3
        // send and 2 receive records give 5, not 5 on top of the old count.
        row.records = 0;
        if (const auto entry = send.find(id); entry != send.end())
            row.records += int(entry->second.size());
        if (const auto entry = receive.find(id); entry != receive.end())
            row.records += int(entry->second.size());
        // An ID outside the index still gets its row, but rowOf answers -1 for it, so updates by
        // ID pass it by.
        if (id >= 0 && id < int(rowById.size()))
            rowById[std::size_t(id)] = int(rows.size());
        rows.push_back(row);
    }
    endResetModel();
}

void DeviceTableModel::setPrefix(const QString &newPrefix)
{
    // MainWindow passes the network again after each good Verify; without this return, that alone
    // would wipe the verdicts setDevices has just kept.
    if (newPrefix == prefix)
        return;
    prefix = newPrefix;
    // A verdict was on the device's address on the old network, which it no
    // longer has.
    for (Row &row : rows) {
        row.reach = kvc::Reach::Pending;
        row.reachSource = ReachSource::None;
        row.reachAt = QTime();
    }
    // The range runs from Address to Network and so takes in the columns between them. With no
    // rows the last row would be -1, which makes no valid index.
    if (!rows.empty())
        emit dataChanged(index(0, Address), index(int(rows.size()) - 1, Network));
}

void DeviceTableModel::beginUpload(const kvc::DeviceList &ids)
{
    // The mark of the previous upload goes from all rows first, so that summary and endUpload deal
    // with this upload alone. The reports of devices outside it stay.
    for (Row &row : rows)
        row.inUpload = false;
    for (int id : ids) {
        const int at = rowOf(id);
        if (at < 0)
            continue;
        Row &row = rows[std::size_t(at)];
        row.inUpload = true;
        row.uploaded = true;
        row.report = kvc::DeviceReport();
        row.report.id = id;
        // A null time shows as an empty Finished cell until report sets one.
        row.finished = QTime();
        // The verdict of an earlier upload or check says nothing of this one.
        row.reach = kvc::Reach::Pending;
        row.reachSource = ReachSource::Upload;
        row.reachAt = QTime();
    }
    if (!rows.empty())
        emit dataChanged(index(0, State), index(int(rows.size()) - 1, Finished));
}

void DeviceTableModel::report(const kvc::DeviceReport &report, const QTime &at)
{
    const int found = rowOf(report.id);
    if (found < 0)
        return;
    Row &row = rows[std::size_t(found)];
    row.uploaded = true;
    row.report = report;
    // Only a final state stamps the time: a device that goes from Busy through Programming to Done
    // gets the time of Done.
    if (report.state != kvc::DeviceReport::State::Programming
        && report.state != kvc::DeviceReport::State::Waiting
        && report.state != kvc::DeviceReport::State::Busy) {
        row.finished = at;
    }
    changed(found, State, Finished);
}

void DeviceTableModel::endUpload()
{
    for (std::size_t at = 0; at < rows.size(); ++at) {
        Row &row = rows[at];
        const bool unbegun = row.report.state == kvc::DeviceReport::State::Waiting
                             || row.report.state == kvc::DeviceReport::State::Busy;
        // A device already in Programming keeps its last report, as does an ID that isDeviceId
        // rejects. The finish time is not set here, so a device that never began shows none.
        if (row.inUpload && unbegun && kvc::isDeviceId(row.id)) {
            row.report.state = kvc::DeviceReport::State::NotProgrammed;
            changed(int(at), State, Finished);
        }
        // Nothing went out to it, or the network said nothing of it.
        const bool unjudged = row.reachSource == ReachSource::Upload
                              && row.reach == kvc::Reach::Pending;
        // No dataChanged is needed: a pending verdict from an upload and no verdict at all both
        // give an empty text and an empty tooltip.
        if (row.inUpload && unjudged)
            row.reachSource = ReachSource::None;
    }
}

void DeviceTableModel::setReach(int id, kvc::Reach reach, ReachSource source, const QTime &at)
{
    const int found = rowOf(id);
    if (found < 0)
        return;
    Row &row = rows[std::size_t(found)];
    // The latest call wins whatever its source, so a check's verdict replaces an upload's and the
    // other way round.
    row.reach = reach;
    row.reachSource = source;
    row.reachAt = at;
    changed(found, Network, Network);
}

int DeviceTableModel::rowOf(int id) const
{
    // This also covers the time before the first setDevices, when the index is empty and each ID
    // is out of range.
    if (id < 0 || id >= int(rowById.size()))
        return -1;
    return rowById[std::size_t(id)];
}

// The row is one of this model, not of a sorting proxy: a proxy's index must be mapped to its
// source first. Rows out of range give -1.
int DeviceTableModel::idAt(int row) const
{
    return row >= 0 && row < int(rows.size()) ? rows[std::size_t(row)].id : -1;
}

QString DeviceTableModel::stateText(const kvc::DeviceReport &report, bool uploaded)
{
    // A row that was never in an upload holds a default report, whose state must not be shown as
    // news.
    if (!uploaded)
        return QString();
    switch (report.state) {
    case kvc::DeviceReport::State::Waiting:
        return QStringLiteral("waiting");
    case kvc::DeviceReport::State::Programming:
        return QStringLiteral("programming %1 of %2").arg(report.sent).arg(report.messages);
    case kvc::DeviceReport::State::Done:
        return QStringLiteral("done");
    case kvc::DeviceReport::State::Failed:
        return QStringLiteral("failed: %1").arg(report.reason);
    case kvc::DeviceReport::State::Skipped:
        return QStringLiteral("skipped: ID outside 2-254");
    case kvc::DeviceReport::State::NotProgrammed:
        return QStringLiteral("not programmed: the upload was stopped");
    case kvc::DeviceReport::State::Busy:
        return QStringLiteral("waiting: %1").arg(report.reason);
    }
    return QString();
}

QString DeviceTableModel::reachText(kvc::Reach reach, ReachSource source)
{
    // The source is asked before the verdict, since Pending is also what a row holds before any
    // verdict.
    if (source == ReachSource::None)
        return QString();
    if (reach == kvc::Reach::Pending)
        return source == ReachSource::Check ? QStringLiteral("checking") : QString();
    return kvc::reachWord(reach);
}

QString DeviceTableModel::reachToolTip(kvc::Reach reach, ReachSource source, const QTime &at)
{
    // Pending is dealt with by this return and the next one, so its case in the switch below only
    // completes the list.
    if (source == ReachSource::None
        || (reach == kvc::Reach::Pending && source == ReachSource::Upload))
        return QString();
    const bool upload = source == ReachSource::Upload;
    if (reach == kvc::Reach::Pending)
        return QStringLiteral("Check Devices is waiting for the network's answer.");
    // Gives, for example, "no answer at the upload of 14:02:11", which begins each of the tooltips
    // below.
    const QString when = QStringLiteral("%1 %2 of %3")
                             .arg(kvc::reachWord(reach),
                                  upload ? QStringLiteral("at the upload")
                                         : QStringLiteral("at the check"),
                                  at.toString(QStringLiteral("HH:mm:ss")));
    switch (reach) {
    case kvc::Reach::Reached:
        return upload ? QStringLiteral("%1: the device's network answered. This does not say that "
                                       "its program accepted the records: nothing is read back "
                                       "from it.")
                            .arg(when)
                      : QStringLiteral("%1: the device's network answered. This does not say that "
                                       "its program runs: a check sends nothing to port %2.")
                            .arg(when)
                            .arg(kvc::UploadPort);
    case kvc::Reach::NoAnswer:
    case kvc::Reach::Refused:
    case kvc::Reach::Unknown:
    case kvc::Reach::Pending:
        break;
    }
    // A meaning that asks ends with its question mark, any other with a stop.
    QString meaning = kvc::reachMeaning(reach, kvc::UploadPort);
    if (!meaning.endsWith(QLatin1Char('?')))
        meaning += QLatin1Char('.');
    // Only an upload sends records, so this conclusion would be wrong after a check. It follows
    // the closing mark added above, as a sentence of its own.
    if (upload && kvc::isUnreached(reach))
        meaning += QStringLiteral(" It cannot have received its configuration.");
    return QStringLiteral("%1: %2").arg(when, meaning);
}

QString DeviceTableModel::reachHeaderToolTip()
{
    return QStringLiteral("The network's verdict on the device at the last upload or Check "
                          "Devices. \"reached\": the device's network answered, which does not "
                          "say that its program accepted the records (nothing is read back from "
                          "it). \"no answer\": switched off, absent or wrong address? "
                          "\"refused\": the device is there, but nothing listens on port %1. "
                          "\"unknown\": the network gave no verdict.")
        .arg(kvc::UploadPort);
}

// The total counts all rows, the parts only those of the current or last upload: 253 rows and an
// upload of three, two done and one failed, give "253 devices: 2 done, 1 failed".
QString DeviceTableModel::summary() const
{
    int done = 0, programming = 0, waiting = 0, busy = 0, failed = 0, other = 0;
    for (const Row &row : rows) {
        if (!row.inUpload)
            continue;
        switch (row.report.state) {
        case kvc::DeviceReport::State::Done:
            ++done;
            break;
        case kvc::DeviceReport::State::Programming:
            ++programming;
            break;
        case kvc::DeviceReport::State::Waiting:
            ++waiting;
            break;
        case kvc::DeviceReport::State::Busy:
            ++busy;
            break;
        case kvc::DeviceReport::State::Failed:
            ++failed;
            break;
        // Skipped and NotProgrammed land here and are counted together as "not programmed".
        default:
            ++other;
            break;
        }
    }
    QString text = QStringLiteral("%1 devices").arg(rows.size());
    QStringList parts;
    if (done > 0)
        parts << QStringLiteral("%1 done").arg(done);
    if (programming > 0)
        parts << QStringLiteral("%1 programming").arg(programming);
    if (waiting > 0)
        parts << QStringLiteral("%1 waiting").arg(waiting);
    if (busy > 0)
        parts << QStringLiteral("%1 waiting for another upload").arg(busy);
    if (failed > 0)
        parts << QStringLiteral("%1 failed").arg(failed);
    if (other > 0)
        parts << QStringLiteral("%1 not programmed").arg(other);
    if (!parts.isEmpty())
        text += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    return text;
}

int DeviceTableModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent must give 0, here and in columnCount.
    return parent.isValid() ? 0 : int(rows.size());
}

int DeviceTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows.size()))
        return QVariant();
    const Row &row = rows[std::size_t(index.row())];
    // Answered before the role check below, which would turn the alignment away.
    if (role == Qt::TextAlignmentRole && (index.column() == Id || index.column() == Records))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Columns without a tooltip of their own answer that role with their display text.
    if (role != Qt::DisplayRole && role != SortRole && role != Qt::ToolTipRole)
        return QVariant();
    switch (index.column()) {
    case Id:
        // As a number, 9 sorts before 10; as text, "10" would come first.
        return role == SortRole ? QVariant(row.id) : QVariant(QString::number(row.id));
    case Address: {
        // Built from the current prefix at each call, so setPrefix has no addresses to update in
        // the rows.
        const QString address = kvc::checkedDeviceAddress(prefix, row.id);
        return address.isEmpty() ? QStringLiteral("none") : address;
    }
    case Records:
        return role == SortRole ? QVariant(row.records) : QVariant(QString::number(row.records));
    case State:
        return stateText(row.report, row.uploaded);
    case Network:
        return role == Qt::ToolTipRole ? reachToolTip(row.reach, row.reachSource, row.reachAt)
                                       : reachText(row.reach, row.reachSource);
    case Finished:
        // With two digits for each part, the text sorts in order of time within a day.
        return row.finished.isValid() ? row.finished.toString(QStringLiteral("HH:mm:ss"))
                                      : QString();
    }
    return QVariant();
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::ToolTipRole)
        return section == Network ? QVariant(reachHeaderToolTip()) : QVariant();
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Id:
        return QStringLiteral("ID");
    case Address:
        return QStringLiteral("Address");
    case Records:
        return QStringLiteral("Records");
    case State:
        return QStringLiteral("State");
    case Network:
        return QStringLiteral("Network");
    case Finished:
        return QStringLiteral("Finished");
    }
    return QVariant();
}

// Both columns are included, and firstColumn must not come after lastColumn in the order of
// Column, because dataChanged takes the top left and bottom right cells.
void DeviceTableModel::changed(int row, int firstColumn, int lastColumn)
{
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}
