/*
 * Presents a borrowed tree of ConfigurationTopic lists as a single-column Qt item model. Each
 * index carries its topic as its internal pointer. Going down uses the topic's own children list,
 * while going up uses places_, a map from each topic to its parent and row that setTopics builds
 * in one pass. parent() therefore reflects the tree as it stood at the last setTopics call, so a
 * change to the tree needs setTopics again. Paths of row numbers convert to and from indexes.
 */
#include "platform/qt/configuration/QtTopicTreeModel.h"

#include <QString>

namespace vantrel {

QtTopicTreeModel::QtTopicTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void QtTopicTreeModel::setTopics(const ConfigurationTopic::TopicList* topics) {
    // Between beginResetModel and endResetModel, views drop every index they hold, so no old
    // internal pointer outlives the swap.
    beginResetModel();
    topics_ = topics;
    places_.clear();
    if (topics_) recordPlaces(*topics_, nullptr);
    endResetModel();
}

// Works depth first. Each topic's place is stored before its children are visited, so every parent
// is already in the map when its children record it.
void QtTopicTreeModel::recordPlaces(const ConfigurationTopic::TopicList& list, const ConfigurationTopic* parent) {
    for (std::size_t row = 0; row < list.size(); ++row) {
        places_[list[row].get()] = Place{parent, static_cast<int>(row)};
        recordPlaces(list[row]->children(), list[row].get());
    }
}

ConfigurationTopic* QtTopicTreeModel::topicAtIndex(const QModelIndex& index) const {
    // An index from another model carries a different kind of internal pointer, so it is refused
    // rather than cast.
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<ConfigurationTopic*>(index.internalPointer());
}

const ConfigurationTopic::TopicList* QtTopicTreeModel::childrenOf(const QModelIndex& parent) const {
    if (!parent.isValid()) return topics_;
    // Only column 0 has children, matching the single column.
    if (parent.column() != 0) return nullptr;
    const ConfigurationTopic* topic = topicAtIndex(parent);
    return topic ? &topic->children() : nullptr;
}

// Each step descends one level. For the path {1, 0}: the second top-level topic, then its first
// child. An empty path leaves current as the invalid root index.
QModelIndex QtTopicTreeModel::indexAtPath(const KVXConfigurationWindow::IndexPath& path) const {
    QModelIndex current;
    for (const std::size_t row : path) {
        if (row >= static_cast<std::size_t>(rowCount(current))) return {};
        current = index(static_cast<int>(row), 0, current);
    }
    return current;
}

KVXConfigurationWindow::IndexPath QtTopicTreeModel::pathOfIndex(const QModelIndex& index) const {
    KVXConfigurationWindow::IndexPath path;
    // Rows are prepended while walking up, so the top-level row ends up first. For example, the
    // first child of the second top-level topic gives {1, 0}.
    for (QModelIndex at = index; at.isValid(); at = at.parent()) path.insert(path.begin(), at.row());
    return path;
}

QModelIndex QtTopicTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const ConfigurationTopic::TopicList* list = childrenOf(parent);
    if (!list || column != 0 || row < 0 || static_cast<std::size_t>(row) >= list->size()) return {};
    // The stored pointer belongs to the list; the model never owns or deletes it.
    return createIndex(row, column, (*list)[row].get());
}

QModelIndex QtTopicTreeModel::parent(const QModelIndex& child) const {
    const ConfigurationTopic* topic = topicAtIndex(child);
    if (!topic) return {};
    const auto place = places_.find(topic);
    // A top-level topic has the invalid root index as its parent.
    if (place == places_.end() || !place->second.parent) return {};
    const ConfigurationTopic* parentTopic = place->second.parent;
    // at() finds the parent because recordPlaces stored it as an entry of its own list.
    const int parentRow = places_.at(parentTopic).row;
    return createIndex(parentRow, 0, const_cast<ConfigurationTopic*>(parentTopic));
}

int QtTopicTreeModel::rowCount(const QModelIndex& parent) const {
    const ConfigurationTopic::TopicList* list = childrenOf(parent);
    return list ? static_cast<int>(list->size()) : 0;
}

int QtTopicTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant QtTopicTreeModel::data(const QModelIndex& index, int role) const {
    const ConfigurationTopic* topic = topicAtIndex(index);
    if (!topic) return {};
    // The title also serves as the tooltip, so a title cut off by a narrow view can still be read
    // in full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromStdString(topic->displayTitle());
    return {};
}

Qt::ItemFlags QtTopicTreeModel::flags(const QModelIndex& index) const {
    if (!topicAtIndex(index)) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // ItemNeverHasChildren lets views skip the expand indicator for leaves.
    if (topicAtIndex(index)->isLeafNode()) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

}  // namespace vantrel
