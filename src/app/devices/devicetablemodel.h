#pragma once

#include "reach.h"
#include "records.h"
#include "runner.h"

#include <QAbstractTableModel>
#include <QTime>

#include <vector>

// One row per device of the last Verify: its ID, its address on the chosen
// network, its number of records, how it fared in the current or last upload
// that included it, the network's verdict on it at that upload or at a later
// Check Devices, and the time it finished.
class DeviceTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Id, Address, Records, State, Network, Finished, ColumnCount };
    // Where the verdict in the Network column comes from.
    enum class ReachSource { None, Upload, Check };
    // Numbers sort as numbers under this role.
    static constexpr int SortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    // The devices of a Verify. A device that was there before keeps what
    // its last upload left it.
    void setDevices(const kvc::DeviceList &keylist, const kvc::SendTable &send,
                    const kvc::ReceiveTable &receive);
    void setPrefix(const QString &prefix);

    // An upload of `ids` begins: they wait; the others keep their state.
    void beginUpload(const kvc::DeviceList &ids);
    void report(const kvc::DeviceReport &report, const QTime &at);
    // The upload ended: devices of it still waiting were not programmed.
    void endUpload();
    // The network's verdict on device `id` at an upload or a check, heard at
    // `at`. Pending from a check shows as "checking"; from an upload, as
    // nothing until the verdict comes.
    void setReach(int id, kvc::Reach reach, ReachSource source, const QTime &at);

    int rowOf(int id) const; // -1 when the device is not listed
    int idAt(int row) const;
    // "253 devices: 200 done, 1 programming, 52 waiting".
    QString summary() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The state column's text: "waiting", "programming 3 of 23", "done",
    // "failed: <the send error>", "skipped: ID outside 2-254",
    // "not programmed: the upload was stopped", "waiting: another upload is
    // programming 192.168.1.5 (kvc upload, process 4242)"; empty before any
    // upload.
    static QString stateText(const kvc::DeviceReport &report, bool uploaded);
    // The Network column's text: "reached", "no answer", "refused",
    // "unknown", "checking", or nothing before any verdict.
    static QString reachText(kvc::Reach reach, ReachSource source);
    // Its tooltip, what the verdict means: "no answer at the upload of
    // 14:02:11: switched off, absent or wrong address? It cannot have
    // received its configuration."
    static QString reachToolTip(kvc::Reach reach, ReachSource source, const QTime &at);
    // The column header's tooltip.
    static QString reachHeaderToolTip();

private:
    struct Row {
        int id = 0;
        int records = 0;
        bool uploaded = false; // in an upload since it was listed
        bool inUpload = false; // in the current or last upload
        kvc::DeviceReport report;
        QTime finished;
        kvc::Reach reach = kvc::Reach::Pending;
        ReachSource reachSource = ReachSource::None;
        QTime reachAt;
    };
    void changed(int row, int firstColumn, int lastColumn);

    std::vector<Row> rows;
    std::vector<int> rowById; // device ID 0-999 -> row, -1
    QString prefix;
};
