#pragma once

#include <QDockWidget>
#include <QList>

class DeviceTableModel;
class QAction;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

// The "Devices" dock: every device of the last Verify with its address,
// records, upload state and the network's last verdict on it, live while an
// upload or a check runs. Devices selected in it can be programmed alone
// ("Upload Selected", also in its context menu).
class DevicesDock : public QDockWidget
{
    Q_OBJECT

public:
    explicit DevicesDock(QWidget *parent = nullptr);

    // The selected devices' IDs, ascending.
    QList<int> selectedIds() const;
    // Selects the devices `ids` alone, the first of them current.
    void selectIds(const QList<int> &ids);
    // Upload Selected is offered while no upload runs and devices are
    // selected.
    void setUploading(bool uploading);
    // Refreshes the line above the table, at most a few times a second.
    void updateSummary();

    DeviceTableModel *model = nullptr;
    QSortFilterProxyModel *sorted = nullptr;
    QTableView *view = nullptr;
    QLabel *summary = nullptr;
    QPushButton *uploadButton = nullptr;
    QAction *uploadSelectedAction = nullptr;

signals:
    void uploadSelected(const QList<int> &ids);

private:
    void updateActions();
    bool uploading = false;
};
