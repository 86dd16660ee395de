// The device tables of the configuration pages, offscreen: what the model
// shows of each row, which cells take ticks, ticks and drops handed to the
// topic, drags refused from other tables or with rows out of range, the
// file system marker column and the select buttons' tags.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QHeaderView>
#include <QIODevice>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "configuration/KVXDeviceRowList.h"
#include "platform/qt/configuration/DeviceRowTableModel.h"
#include "platform/qt/configuration/DeviceTableBox.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

using List = KVXDeviceRowList;
using Kind = DeviceRowTableModel::ColumnKind;

// Checks the device table model and its box offscreen over a real KVXDeviceRowList whose rows are
// dictionaries keyed by the list's constants. The fixture's actions write back into that same list
// and count every write. A test can therefore tell an accepted tick or drop from a refused one
// both by the list and by the counter. Drags come either from the model itself or forged as a
// process id, a model address, a claimed count and rows, so each part can be broken on its own.
// The DeviceTableBox tests add column hiding in the view and the select buttons' tags.
KVXDictionary interfaceRow(const std::string& device, const std::string& name, bool online, bool selected,
                           bool threeState = false) {
    return {{std::string(List::kDeviceNameKey), KVXValue(device)},
            {std::string(List::kDisplayNameKey), KVXValue(name)},
            {std::string(List::kIsOnlineKey), KVXValue(online)},
            {std::string(List::kIsSelectedKey), KVXValue(selected)},
            {std::string(List::kIs3StateKey), KVXValue(threeState)}};
}

// Volume rows are always online and unselected. Only the path, name and APFS flag vary.
KVXDictionary volumeRow(const std::string& path, const std::string& name, bool apfs) {
    return {{std::string(List::kMountPathKey), KVXValue(path)},
            {std::string(List::kVolumeNameKey), KVXValue(name)},
            {std::string(List::kIsOnlineKey), KVXValue(true)},
            {std::string(List::kIsSelectedKey), KVXValue(false)},
            {std::string(List::kIsAPFSKey), KVXValue(apfs)}};
}

// A table whose actions change the list as a topic would, and count the calls.
class DeviceRowTableModelTest : public ::testing::Test {
protected:
    // Creates the shared Qt test application, which the models and views below need.
    DeviceRowTableModelTest() { test::qtTestApplication(); }

    // The actions hold the list by reference, so it must outlive the model. The two tick actions
    // always count a write. moveRows counts one only when the list accepts the move, and passes
    // that result back to the model.
    std::unique_ptr<DeviceRowTableModel> modelOver(List& list, std::vector<DeviceRowTableModel::Column> columns) {
        DeviceRowTableModel::Actions actions;
        actions.setSelected = [&list, this](std::size_t row, bool selected) {
            ++writes;
            list.setFlagAt(row, List::kIsSelectedKey, selected);
        };
        actions.setThreeState = [&list, this](std::size_t row, bool threeState) {
            ++writes;
            list.setFlagAt(row, List::kIs3StateKey, threeState);
        };
        actions.moveRows = [&list, this](const std::vector<std::size_t>& rows, std::size_t position) {
            if (!list.moveRowsToRow(rows, position)) return false;
            ++writes;
            return true;
        };
        return std::make_unique<DeviceRowTableModel>(list, std::move(columns), std::move(actions));
    }
    static std::string order(const List& list) {
        // Joins each row's identification value. With one-character device names, the order reads
        // as a string such as "01234".
        std::string text;
        for (std::size_t row = 0; row < list.size(); ++row) text += list.identificationAt(row);
        return text;
    }
    // Drag data as a model writes it, with the process, the model and the rows given.
    static std::unique_ptr<QMimeData> forgedDrag(const DeviceRowTableModel& model, qint64 process, quint64 source,
                                                 const std::vector<qint32>& rows, qint32 count) {
        // The count is written apart from the rows, so a drag can claim 3 rows while carrying 1,
        // or claim 1 << 30.
        QByteArray encoded;
        QDataStream stream(&encoded, QIODevice::WriteOnly);
        stream << process << source << count;
        for (const qint32 row : rows) stream << row;
        auto data = std::make_unique<QMimeData>();
        data->setData(model.dragFormat(), encoded);
        return data;
    }

    // Total writes reaching the list through the actions, across every model made by modelOver.
    int writes = 0;
};

TEST_F(DeviceRowTableModelTest, RowsShowTheirTicksNamesAndAbsence) {
    // The first argument is the key that identifies a row. The second is the set's name, which
    // also shows up in the drag format.
    List list(std::string(List::kDeviceNameKey), "ActivityIndexSet");
    list.resetRows({interfaceRow("eth0", "Ethernet", true, true, true), interfaceRow("wlan0", "Wi-Fi", false, false)});
    const auto model = modelOver(list, DeviceRowTableModel::activityInterfaceColumns());
    // columnOfKind gives -1 for a kind the column set lacks, which is why each index is asserted
    // non-negative before use.
    const int show = model->columnOfKind(Kind::Selected);
    const int threeState = model->columnOfKind(Kind::ThreeState);
    const int name = model->columnOfKind(Kind::Name);
    const int status = model->columnOfKind(Kind::Status);
    ASSERT_GE(show, 0);
    ASSERT_GE(threeState, 0);
    ASSERT_GE(name, 0);
    ASSERT_GE(status, 0);
    EXPECT_EQ(model->columnOfKind(Kind::FileSystemMarker), -1);
    ASSERT_EQ(model->rowCount(), 2);

    struct Cell {
        int row;
        int column;
        int role;
        QVariant expected;
    };
    // Ethernet is online, selected and three-state. Wi-Fi is offline and neither, so only its
    // status cell shows the not-connected text.
    const Cell cells[] = {
        {0, show, Qt::CheckStateRole, Qt::Checked},
        {1, show, Qt::CheckStateRole, Qt::Unchecked},
        {0, threeState, Qt::CheckStateRole, Qt::Checked},
        {1, threeState, Qt::CheckStateRole, Qt::Unchecked},
        {0, name, Qt::DisplayRole, QStringLiteral("Ethernet")},
        {1, name, Qt::DisplayRole, QStringLiteral("Wi-Fi")},
        {0, status, Qt::DisplayRole, QString()},
        {1, status, Qt::DisplayRole, DeviceRowTableModel::notConnectedText()},
        {0, name, Qt::CheckStateRole, QVariant()},  // names carry no tick
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(::testing::Message() << "row " << cell.row << " column " << cell.column << " role " << cell.role);
        const QVariant shown = model->index(cell.row, cell.column).data(cell.role);
        // Check states are compared as ints, so the variant's stored type does not matter.
        // Expected invalid variants are compared whole.
        if (cell.role == Qt::CheckStateRole && cell.expected.isValid())
            EXPECT_EQ(shown.toInt(), cell.expected.toInt());
        else
            EXPECT_EQ(shown, cell.expected);
    }
    EXPECT_EQ(DeviceRowTableModel::notConnectedText(), QStringLiteral("not connected"));
    // Only the absent device's row is greyed, in every column.
    for (int column = 0; column < model->columnCount(); ++column) {
        EXPECT_FALSE(model->index(0, column).data(Qt::ForegroundRole).isValid());
        EXPECT_TRUE(model->index(1, column).data(Qt::ForegroundRole).isValid());
    }
    EXPECT_FALSE(model->index(2, name).isValid()) << "no row beyond the end";
    // A sibling at row 5 is an invalid index, and data for it is an empty variant.
    EXPECT_FALSE(model->data(model->index(0, name).siblingAtRow(5)).isValid());
    EXPECT_EQ(model->headerData(name, Qt::Horizontal).toString(), QStringLiteral("Interface"));
}

TEST_F(DeviceRowTableModelTest, OnlyTheTickColumnsTakeTicksAndTheyGoToTheTopic) {
    List list(std::string(List::kDeviceNameKey), "ActivityIndexSet");
    list.resetRows({interfaceRow("eth0", "Ethernet", true, false), interfaceRow("wlan0", "Wi-Fi", false, true)});
    const auto model = modelOver(list, DeviceRowTableModel::activityInterfaceColumns());
    const int show = model->columnOfKind(Kind::Selected);
    const int threeState = model->columnOfKind(Kind::ThreeState);
    const int name = model->columnOfKind(Kind::Name);

    for (int column = 0; column < model->columnCount(); ++column) {
        // Only the two tick columns are checkable. Every cell, even one in an offline row, stays
        // enabled and draggable.
        const bool checkable = model->flags(model->index(0, column)) & Qt::ItemIsUserCheckable;
        EXPECT_EQ(checkable, column == show || column == threeState) << "column " << column;
        EXPECT_TRUE(model->flags(model->index(1, column)) & Qt::ItemIsEnabled) << "absent rows can be unticked";
        EXPECT_TRUE(model->flags(model->index(0, column)) & Qt::ItemIsDragEnabled);
        EXPECT_FALSE(model->flags(model->index(0, column)) & Qt::ItemIsDropEnabled) << "no drop onto a row";
    }
    // Only the invalid root index takes drops, so rows land between rows and never onto one.
    EXPECT_TRUE(model->flags(QModelIndex()) & Qt::ItemIsDropEnabled) << "drops land between rows";

    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    struct Tick {
        int row;
        int column;
        QVariant value;
        int role;
        bool accepted;
        std::string_view key;
        bool expected;
    };
    // The first three ticks are accepted: selecting row 0, unselecting the offline row 1, and
    // setting three-state on row 0. The last three are refused: a tick on a name, the edit role
    // and an empty variant. Each refusal leaves row 0 selected.
    const Tick ticks[] = {
        {0, show, Qt::Checked, Qt::CheckStateRole, true, List::kIsSelectedKey, true},
        {1, show, Qt::Unchecked, Qt::CheckStateRole, true, List::kIsSelectedKey, false},  // the absent one
        {0, threeState, Qt::Checked, Qt::CheckStateRole, true, List::kIs3StateKey, true},
        {0, name, Qt::Unchecked, Qt::CheckStateRole, false, List::kIsSelectedKey, true},  // a name takes none
        {0, show, Qt::Unchecked, Qt::EditRole, false, List::kIsSelectedKey, true},        // only ticks count
        {0, show, QVariant(), Qt::CheckStateRole, false, List::kIsSelectedKey, true},     // a cleared cell
    };
    int expectedWrites = 0;
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(::testing::Message() << "row " << tick.row << " column " << tick.column);
        // The expected count grows only for accepted ticks, so a refused setData must not reach
        // any action.
        EXPECT_EQ(model->setData(model->index(tick.row, tick.column), tick.value, tick.role), tick.accepted);
        if (tick.accepted) ++expectedWrites;
        EXPECT_EQ(list.flagAt(static_cast<std::size_t>(tick.row), tick.key), tick.expected);
        EXPECT_EQ(writes, expectedWrites);
    }
    // Three accepted ticks give three dataChanged signals, and refusals emit none.
    EXPECT_EQ(changed.count(), 3) << "the view hears of each changed row";
    EXPECT_EQ(model->index(0, show).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // A table without the three-state action refuses that tick.
    List other(std::string(List::kDeviceNameKey), "ActivityIndexSet");
    other.resetRows({interfaceRow("eth0", "Ethernet", true, false)});
    // This uses the same column set as above, so the threeState index found on the first model
    // applies here too.
    DeviceRowTableModel bare(other, DeviceRowTableModel::activityInterfaceColumns(), {});
    EXPECT_FALSE(bare.setData(bare.index(0, threeState), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(other.flagAt(0, List::kIs3StateKey));
}

TEST_F(DeviceRowTableModelTest, RowsDraggedWithinTheTableMoveAndOthersAreRefused) {
    List list(std::string(List::kDeviceNameKey), "InterfaceIndexSet");
    std::vector<KVXDictionary> rows;
    for (const char* device : {"0", "1", "2", "3", "4"}) rows.push_back(interfaceRow(device, device, true, true));
    list.resetRows(rows);
    const auto model = modelOver(list, DeviceRowTableModel::interfaceColumns());
    // This model shares the list but is a different object, so its drags carry a different source
    // address.
    const auto twin = modelOver(list, DeviceRowTableModel::interfaceColumns());  // another table, same list
    ASSERT_EQ(model->mimeTypes(), QStringList{QStringLiteral("application/x-vantrel-InterfaceIndexSet")});
    EXPECT_EQ(model->supportedDropActions(), Qt::MoveAction);

    // Rows 0 and 2, picked in every column, dropped in the gap before row 4.
    QModelIndexList picked;
    // Every column of rows 2 and 0 is picked, in reverse order. The model must reduce them to rows
    // 0 and 2, once each.
    for (int column = 0; column < model->columnCount(); ++column)
        picked << model->index(2, column) << model->index(0, column);
    const std::unique_ptr<QMimeData> drag(model->mimeData(picked));
    ASSERT_TRUE(drag);
    const std::unique_ptr<QMimeData> otherTable(twin->mimeData({twin->index(0, 0)}));
    const qint64 process = QCoreApplication::applicationPid();
    // The model's address is the source identity in its drags, so forged data naming it passes
    // that check.
    const auto self = reinterpret_cast<quint64>(model.get());
    // Each forgery breaks one check: row 5 in a five-row list, row -1, a process id one higher, a
    // claimed count of 3 with one row, and a count of 2^30.
    const auto outOfRange = forgedDrag(*model, process, self, {1, 5}, 2);
    const auto negative = forgedDrag(*model, process, self, {-1}, 1);
    const auto otherProcess = forgedDrag(*model, process + 1, self, {1}, 1);
    const auto truncated = forgedDrag(*model, process, self, {1}, 3);
    const auto hugeCount = forgedDrag(*model, process, self, {1}, 1 << 30);
    QMimeData plainText;
    plainText.setText(QStringLiteral("0,2"));

    struct Drop {
        const char* what;
        const QMimeData* data;
        Qt::DropAction action;
        int row;
        QModelIndex parent;
        bool accepted;
    };
    // Beyond the forgeries, plain text, a copy instead of a move, and a drop onto row 3 itself
    // (row -1 with a valid parent) are refused.
    const Drop refused[] = {
        {"from another table", otherTable.get(), Qt::MoveAction, 4, {}, false},
        {"a row out of range", outOfRange.get(), Qt::MoveAction, 4, {}, false},
        {"a negative row", negative.get(), Qt::MoveAction, 4, {}, false},
        {"from another program", otherProcess.get(), Qt::MoveAction, 4, {}, false},
        {"cut short", truncated.get(), Qt::MoveAction, 4, {}, false},
        {"an absurd count", hugeCount.get(), Qt::MoveAction, 4, {}, false},
        {"of another kind", &plainText, Qt::MoveAction, 4, {}, false},
        {"copied", drag.get(), Qt::CopyAction, 4, {}, false},
        {"onto a row", drag.get(), Qt::MoveAction, -1, model->index(3, 1), false},
    };
    for (const Drop& drop : refused) {
        SCOPED_TRACE(drop.what);
        EXPECT_FALSE(model->canDropMimeData(drop.data, drop.action, drop.row, 0, drop.parent));
        EXPECT_FALSE(model->dropMimeData(drop.data, drop.action, drop.row, 0, drop.parent));
        EXPECT_EQ(order(list), "01234");
    }
    // No refused drop reached the move action, so both the query and the drop itself must reject
    // them.
    EXPECT_EQ(writes, 0);

    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(model->canDropMimeData(drag.get(), Qt::MoveAction, 4, 0, {}));
    // Removing rows 0 and 2 leaves 1, 3, 4. Inserting them in order before the old row 4 gives 1 3
    // 0 2 4.
    EXPECT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, 4, 0, {}));
    EXPECT_EQ(order(list), "13024");
    EXPECT_EQ(writes, 1) << "a drop writes once";
    // The move is reported as one model reset rather than as row moves.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model->index(2, model->columnOfKind(Kind::Name)).data().toString(), QStringLiteral("0"));

    // A drop below the last row puts the rows at the end.
    const std::unique_ptr<QMimeData> first(model->mimeData({model->index(0, 0)}));
    EXPECT_TRUE(model->dropMimeData(first.get(), Qt::MoveAction, -1, -1, {}));
    EXPECT_EQ(order(list), "30241");
}

TEST_F(DeviceRowTableModelTest, TheMarkerColumnShowsOnlyWhileARowNeedsIt) {
    List list(std::string(List::kMountPathKey), "FileSystemIndexSet");
    list.resetRows({volumeRow("/", "System", false), volumeRow("/home", "Home", false)});
    const auto model = modelOver(list, DeviceRowTableModel::volumeColumns());
    const int marker = model->columnOfKind(Kind::FileSystemMarker);
    ASSERT_GE(marker, 0);
    // No volume is APFS yet, so the marker column is not needed and its cells are empty.
    EXPECT_FALSE(model->needsFileSystemMarkerColumn());
    EXPECT_EQ(model->index(0, marker).data().toString(), QString());

    // The box builds its own model over the same list and hides the marker column while no row
    // needs it.
    DeviceTableBox box(list, DeviceRowTableModel::volumeColumns(), {}, {});
    EXPECT_TRUE(box.table().isColumnHidden(marker));
    // Appending to the list alone updates the box's model and unhides the column, with no call on
    // the box.
    list.appendRow(volumeRow("/media/usb", "Stick", true));  // a volume mounted while the page is open
    EXPECT_TRUE(model->needsFileSystemMarkerColumn());
    EXPECT_FALSE(box.table().isColumnHidden(marker));
    EXPECT_EQ(box.model().rowCount(), 3);
    EXPECT_EQ(box.model().index(2, marker).data().toString(), QStringLiteral("APFS"));
    EXPECT_EQ(box.model().index(0, marker).data().toString(), QString());
    // A flag of the wrong type shows no marker.
    KVXDictionary odd = volumeRow("/mnt/odd", "Odd", false);
    // A string in place of a bool counts as not APFS. Resetting to these rows therefore hides the
    // column again.
    odd[std::string(List::kIsAPFSKey)] = KVXValue("yes");
    list.resetRows({volumeRow("/", "System", false), odd});
    EXPECT_EQ(box.model().index(1, marker).data().toString(), QString());
    EXPECT_TRUE(box.table().isColumnHidden(marker));
}

TEST_F(DeviceRowTableModelTest, TheSelectButtonsHandTheirTagsOn) {
    List list(std::string(List::kDiskIdentificationKey), "DiskIndexSet");
    std::vector<int> tags;
    // The last argument receives each button's tag. The list can stay empty, since the buttons
    // only report tags.
    DeviceTableBox box(list, DeviceRowTableModel::diskColumns(), {}, [&](int tag) { tags.push_back(tag); });
    box.selectAllButton().click();
    box.selectNoneButton().click();
    EXPECT_EQ(tags, (std::vector<int>{DeviceTableBox::kSelectAllTag, DeviceTableBox::kSelectNoneTag}));
    // Pins the two tags to 0 and 1 as well as to their names.
    EXPECT_EQ(tags, (std::vector<int>{0, 1}));
    // The view allows only moves inside itself, in line with the model refusing drags from other
    // tables.
    EXPECT_EQ(box.table().dragDropMode(), QAbstractItemView::InternalMove);
}

}  // namespace
