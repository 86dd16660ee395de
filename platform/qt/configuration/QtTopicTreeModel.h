#pragma once

// The topic list of the configuration window as an item model: one row per
// topic, groups holding their children, one column showing each topic's
// display title. Every topic can be selected; only a leaf has a page of its
// own. The topics stay their owner's and must outlive the model's use of them.

#include <QAbstractItemModel>
#include <optional>
#include <unordered_map>

#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXConfigurationWindow.h"

namespace vantrel {

class QtTopicTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit QtTopicTreeModel(QObject* parent = nullptr);

    // Shows the topics of the list (none: an empty model).
    void setTopics(const ConfigurationTopic::TopicList* topics);

    // The topic of an index; null for the root or an index of another model.
    ConfigurationTopic* topicAtIndex(const QModelIndex& index) const;
    // The index of a path of row numbers; invalid for an empty path or a row out of range.
    QModelIndex indexAtPath(const KVXConfigurationWindow::IndexPath& path) const;
    // The row numbers from the top level down to the index.
    KVXConfigurationWindow::IndexPath pathOfIndex(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Place {
        const ConfigurationTopic* parent = nullptr;  // null: the top level
        int row = 0;
    };

    const ConfigurationTopic::TopicList* childrenOf(const QModelIndex& parent) const;
    void recordPlaces(const ConfigurationTopic::TopicList& list, const ConfigurationTopic* parent);

    const ConfigurationTopic::TopicList* topics_ = nullptr;
    std::unordered_map<const ConfigurationTopic*, Place> places_;
};

}  // namespace vantrel
