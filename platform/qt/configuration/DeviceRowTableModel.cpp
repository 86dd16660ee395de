/*
 * Presents a device row list as a Qt table model in which each column's kind decides which row
 * flag or text a cell shows. Check-box edits and drag moves are handed to the actions and are
 * never written to the list here. The list's observer calls listChanged once before and once after
 * each change, which brackets the change in the model's begin and end notices. Drag data carries
 * the process id, this model's address and the dragged row numbers; draggedRows decodes and checks
 * them, so only drops from this same model in this process are accepted.
 */
#include "platform/qt/configuration/DeviceRowTableModel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <algorithm>
#include <set>

#include "configuration/KVXBoolToAPFSMarkerTransformer.h"
#include "foundation/KVXValue.h"

namespace vantrel {

namespace {

// Upper bound on the row count read back from drag data, so a malformed count is refused before
// any row is read.
constexpr int kMaximumDraggedRows = 100000;

// The marker text of the file system flag of a row, as the transformer
// gives it; nothing for a row without the flag.
QString fileSystemMarker(const KVXDictionary& row) {
    // The transformer decides from the row's flag whether there is marker text; an empty optional
    // becomes an empty string, so the cell is blank.
    const std::optional<std::string> marker =
        KVXBoolToAPFSMarkerTransformer::transformedValue(KVXFind(row, KVXDeviceRowList::kIsAPFSKey));
    return marker ? QString::fromStdString(*marker) : QString();
}

}  // namespace

DeviceRowTableModel::DeviceRowTableModel(KVXDeviceRowList& rows, std::vector<Column> columns, Actions actions,
                                         QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), columns_(std::move(columns)), actions_(std::move(actions)) {
    // The topic that owns the list destroys its page (and this model) after
    // the list: the observation is never removed, and only checks that the
    // model still exists.
    rows_.addObserver(
        [model = QPointer<DeviceRowTableModel>(this)](const KVXDeviceRowList::Change& change, bool after) {
            // The QPointer becomes null once the model is destroyed, so notices that arrive after
            // that are dropped.
            if (model) model->listChanged(change, after);
        });
}

DeviceRowTableModel::~DeviceRowTableModel() = default;

// Each factory fixes the column order, with the Selected column first; only Name columns carry a
// row key, which data() passes to textAt.
std::vector<DeviceRowTableModel::Column> DeviceRowTableModel::diskColumns() {
    return {{ColumnKind::Selected, tr("Show"), {}},
            {ColumnKind::Name, tr("Disk"), std::string(KVXDeviceRowList::kDiskIdentificationKey)},
            {ColumnKind::Status, tr("Status"), {}}};
}

std::vector<DeviceRowTableModel::Column> DeviceRowTableModel::interfaceColumns() {
    return {{ColumnKind::Selected, tr("Show"), {}},
            {ColumnKind::Name, tr("Interface"), std::string(KVXDeviceRowList::kDisplayNameKey)},
            {ColumnKind::Name, tr("Device"), std::string(KVXDeviceRowList::kDeviceNameKey)},
            {ColumnKind::Status, tr("Status"), {}}};
}

std::vector<DeviceRowTableModel::Column> DeviceRowTableModel::volumeColumns() {
    return {{ColumnKind::Selected, tr("Show"), {}},
            {ColumnKind::Name, tr("Volume"), std::string(KVXDeviceRowList::kVolumeNameKey)},
            {ColumnKind::FileSystemMarker, tr("Type"), {}},
            {ColumnKind::Name, tr("Mount point"), std::string(KVXDeviceRowList::kMountPathKey)},
            {ColumnKind::Status, tr("Status"), {}}};
}

// Activity tables put a ThreeState column second, bound to the row's three-state flag.
std::vector<DeviceRowTableModel::Column> DeviceRowTableModel::activityDiskColumns() {
    return {{ColumnKind::Selected, tr("Show"), {}},
            {ColumnKind::ThreeState, tr("Read/write"), {}},
            {ColumnKind::Name, tr("Disk"), std::string(KVXDeviceRowList::kDiskIdentificationKey)},
            {ColumnKind::Status, tr("Status"), {}}};
}

std::vector<DeviceRowTableModel::Column> DeviceRowTableModel::activityInterfaceColumns() {
    return {{ColumnKind::Selected, tr("Show"), {}},
            {ColumnKind::ThreeState, tr("In/out"), {}},
            {ColumnKind::Name, tr("Interface"), std::string(KVXDeviceRowList::kDisplayNameKey)},
            {ColumnKind::Status, tr("Status"), {}}};
}

QString DeviceRowTableModel::notConnectedText() { return tr("not connected"); }

// Linear search that returns the first matching column, so in interfaceColumns, which has two Name
// columns, it finds the interface name.
int DeviceRowTableModel::columnOfKind(ColumnKind kind) const {
    for (std::size_t column = 0; column < columns_.size(); ++column)
        if (columns_[column].kind == kind) return static_cast<int>(column);
    return -1;
}

bool DeviceRowTableModel::needsFileSystemMarkerColumn() const {
    return rows_.anyRowHasFlag(KVXDeviceRowList::kIsAPFSKey);
}

// A fixed prefix plus the list's drag type, so draggedRows rejects data whose format names another
// drag type.
QString DeviceRowTableModel::dragFormat() const {
    return QStringLiteral("application/x-vantrel-") + QString::fromStdString(rows_.dragType());
}

int DeviceRowTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no rows and no columns.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceRowTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DeviceRowTableModel::data(const QModelIndex& index, int role) const {
    // Indexes outside the table give an empty variant for every role.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const Column& column = columns_[static_cast<std::size_t>(index.column())];
    // Read once, because both the greyed foreground and the status text depend on it.
    const bool online = rows_.flagAt(row, KVXDeviceRowList::kIsOnlineKey);
    // Absent devices keep their rows, greyed, so that they can still be deselected.
    if (role == Qt::ForegroundRole && !online)
        return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    // The foreground check above runs before this switch, so offline rows are greyed in every
    // column kind.
    switch (column.kind) {
        case ColumnKind::Selected:
        case ColumnKind::ThreeState: {
            if (role != Qt::CheckStateRole) return {};
            const std::string_view key =
                column.kind == ColumnKind::Selected ? KVXDeviceRowList::kIsSelectedKey : KVXDeviceRowList::kIs3StateKey;
            // Both check-box kinds show two states; a ThreeState column shows the three-state flag
            // as checked or unchecked.
            return rows_.flagAt(row, key) ? Qt::Checked : Qt::Unchecked;
        }
        case ColumnKind::Name:
            // The tooltip gives the same text as the cell.
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return QString::fromStdString(rows_.textAt(row, column.key));
            return {};
        case ColumnKind::FileSystemMarker:
            if (role == Qt::DisplayRole) return fileSystemMarker(rows_.row(row));
            return {};
        case ColumnKind::Status:
            // An online device shows an empty status.
            if (role == Qt::DisplayRole) return online ? QString() : notConnectedText();
            return {};
    }
    return {};
}

QVariant DeviceRowTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display headers have text; vertical headers and other roles get nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
    return columns_[static_cast<std::size_t>(section)].title;
}

Qt::ItemFlags DeviceRowTableModel::flags(const QModelIndex& index) const {
    // Rows are dragged; drops land between rows, never onto one.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (index.column() < columnCount()) {
        const ColumnKind kind = columns_[static_cast<std::size_t>(index.column())].kind;
        // Only check-box columns are user-checkable, which lets the view toggle them through
        // setData with the check-state role.
        if (kind == ColumnKind::Selected || kind == ColumnKind::ThreeState) flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

bool DeviceRowTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= columnCount() || !value.isValid())
        return false;
    const auto row = static_cast<std::size_t>(index.row());
    // Any value other than Qt::Checked, including partially checked, counts as unchecked.
    const bool checked = value.toInt() == Qt::Checked;
    switch (columns_[static_cast<std::size_t>(index.column())].kind) {
        case ColumnKind::Selected:
            if (!actions_.setSelected) return false;
            actions_.setSelected(row, checked);
            // Nothing is emitted here; the cell updates when the list reports the change and
            // listChanged emits dataChanged.
            return true;
        case ColumnKind::ThreeState:
            if (!actions_.setThreeState) return false;
            actions_.setThreeState(row, checked);
            return true;
        default:
            return false;
    }
}

Qt::DropActions DeviceRowTableModel::supportedDragActions() const { return Qt::MoveAction; }

Qt::DropActions DeviceRowTableModel::supportedDropActions() const { return Qt::MoveAction; }

QStringList DeviceRowTableModel::mimeTypes() const { return {dragFormat()}; }

QMimeData* DeviceRowTableModel::mimeData(const QModelIndexList& indexes) const {
    // The set removes the repeated indexes of one row, one per column, and sorts the rows. For
    // example, rows 3 and 1 selected across four columns give eight indexes and the set {1, 3}.
    std::set<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.model() == this && index.row() < rowCount()) rows.insert(index.row());
    if (rows.empty()) return nullptr;
    // The process and the model name the table the rows came from.
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    // Layout: a qint64 process id, a quint64 model address, a qint32 count, then count qint32
    // rows. draggedRows reads them back in the same order.
    stream << static_cast<qint64>(QCoreApplication::applicationPid()) << reinterpret_cast<quint64>(this)
           << static_cast<qint32>(rows.size());
    for (const int row : rows) stream << static_cast<qint32>(row);
    // The returned object is owned by the caller, as Qt's drag handling expects.
    auto* data = new QMimeData;
    data->setData(dragFormat(), encoded);
    return data;
}

std::optional<std::vector<std::size_t>> DeviceRowTableModel::draggedRows(const QMimeData* data) const {
    if (!data || !data->hasFormat(dragFormat())) return std::nullopt;
    const QByteArray encoded = data->data(dragFormat());
    QDataStream stream(encoded);
    qint64 process = 0;
    quint64 model = 0;
    qint32 count = 0;
    stream >> process >> model >> count;
    // A bad stream status catches data that is too short, and the process and address comparison
    // rejects drags from any other model or process.
    if (stream.status() != QDataStream::Ok || process != QCoreApplication::applicationPid() ||
        model != reinterpret_cast<quint64>(this) || count <= 0 || count > kMaximumDraggedRows)
        return std::nullopt;
    std::vector<std::size_t> rows;
    for (qint32 i = 0; i < count; ++i) {
        qint32 row = -1;
        stream >> row;
        // A single bad row refuses the whole drop; no row is skipped.
        if (stream.status() != QDataStream::Ok || row < 0 || row >= rowCount()) return std::nullopt;
        rows.push_back(static_cast<std::size_t>(row));
    }
    return rows;
}

// Qt passes a valid parent for a drop onto an item and row -1 for a drop below the rows. In a
// five-row table, row -1 gives 5, row 7 is clamped to 5, and row 2 stays 2.
int DeviceRowTableModel::dropPosition(int row, const QModelIndex& parent) const {
    if (parent.isValid()) return -1;
    if (row < 0) return rowCount();
    return std::min(row, rowCount());
}

bool DeviceRowTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int /*column*/,
                                          const QModelIndex& parent) const {
    // The cheap checks come before the drag data is decoded.
    return action == Qt::MoveAction && actions_.moveRows && dropPosition(row, parent) >= 0 &&
           draggedRows(data).has_value();
}

bool DeviceRowTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                       const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    const std::optional<std::vector<std::size_t>> rows = draggedRows(data);
    // canDropMimeData has proven that rows holds a value and that the position is not negative, so
    // the dereference and the cast hold.
    return actions_.moveRows(*rows, static_cast<std::size_t>(dropPosition(row, parent)));
}

void DeviceRowTableModel::listChanged(const KVXDeviceRowList::Change& change, bool after) {
    using Kind = KVXDeviceRowList::ChangeKind;
    // An insert or change of zero rows is ignored, since it would give last below first; a reset
    // always passes.
    if (change.count == 0 && change.kind != Kind::Reset) return;
    const int first = static_cast<int>(change.first);
    // For example, first 2 and count 3 give rows 2 to 4.
    const int last = static_cast<int>(change.first + change.count) - 1;
    switch (change.kind) {
        case Kind::Reset:
            // The before notice begins and the after notice ends, so the list changes in between.
            if (after)
                endResetModel();
            else
                beginResetModel();
            break;
        case Kind::Inserted:
            if (after)
                endInsertRows();
            else
                beginInsertRows(QModelIndex(), first, last);
            break;
        case Kind::Changed:
            // A change acts only after the list has changed and covers every column of the
            // affected rows.
            if (after) emit dataChanged(index(first, 0), index(last, columnCount() - 1));
            break;
    }
}

}  // namespace vantrel
