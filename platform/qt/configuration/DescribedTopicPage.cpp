/*
 * Turns a described page content into a Qt widget page for a topic. Monitor pages get a panel
 * switch, the sections, a palette strip and a layout strip with a reset button, and then the
 * options; other pages lay out only their options, and layout pages add sample strips. The addTo
 * functions place each element in a column, row, form or side-by-side row, going through groups
 * recursively, while newWidget and its helpers make the single controls. Each control writes to
 * the topic only from user actions and records a refresher that reads the topic back. refresh runs
 * every refresher, once after building and again on each topic property change. The controls keep
 * references into content_, so that content has to stay unchanged for the page's whole life.
 */
#include "platform/qt/configuration/DescribedTopicPage.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QPixmap>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "configuration/ConfigurationTopic.h"
#include "platform/qt/configuration/DeviceTableBox.h"
#include "platform/qt/configuration/ItemOrderBox.h"
#include "platform/qt/configuration/MenuBarSimulatorWidget.h"

namespace vantrel {

namespace {

// The space between the parts of a monitor page and above sample strips.
constexpr int kFrameSpacing = 12;

// A described text as shown: through the toolkit's translation.
QString shown(const std::string& text) {
    // Empty text stays empty instead of going through translation. Translations are looked up
    // under the KVXPageContent context.
    return text.empty() ? QString() : QCoreApplication::translate("KVXPageContent", text.c_str());
}

QString nameOf(const std::string& objectName) { return QString::fromStdString(objectName); }

// Example: 5,000,000,000 becomes 2,147,483,647, and -5,000,000,000 becomes the smallest int,
// rather than wrapping around.
int clampedToInt(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::vector<DeviceRowTableModel::Column> columnsOf(KVXPageDeviceTable::Columns columns) {
    switch (columns) {
        case KVXPageDeviceTable::Columns::Disks:
            return DeviceRowTableModel::diskColumns();
        case KVXPageDeviceTable::Columns::Interfaces:
            return DeviceRowTableModel::interfaceColumns();
        case KVXPageDeviceTable::Columns::Volumes:
            return DeviceRowTableModel::volumeColumns();
        case KVXPageDeviceTable::Columns::ActivityDisks:
            return DeviceRowTableModel::activityDiskColumns();
        case KVXPageDeviceTable::Columns::ActivityInterfaces:
            return DeviceRowTableModel::activityInterfaceColumns();
    }
    // This is reached only by a value outside the listed enumerators, and it falls back to the
    // disk columns.
    return DeviceRowTableModel::diskColumns();
}

// "#rrggbb" exactly; an invalid colour for anything else.
QColor colorOfText(const std::string& text) {
    // Examples: "#1a2B3c" is accepted, since both cases of hex digit pass. "#abc" is refused for
    // its length, "1a2b3c4" for lacking a leading #, and "#12345g" for a non-hex digit.
    if (text.size() != 7 || text[0] != '#') return {};
    for (std::size_t i = 1; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return {};
    return QColor(QString::fromStdString(text));
}

template <typename Element>
const Element* as(const KVXPageElement& element) {
    // This is null when the element holds any other alternative of its variant, so callers can
    // test the kinds one after another.
    return std::get_if<Element>(&element.item);
}

}  // namespace

DescribedTopicPage::DescribedTopicPage(ConfigurationTopic& topic, Kind kind, KVXPageContent content, QWidget* parent)
    : QWidget(parent), topic_(topic), kind_(kind), content_(std::move(content)) {
    setObjectName(QString::fromStdString(topic.className()));
    auto* column = new QVBoxLayout(this);
    if (kind_ == Kind::Monitor) {
        buildMonitorFrame(*column);
    } else {
        for (const KVXPageElement& element : content_.options) addToColumn(*column, element);
        if (kind_ == Kind::Layout) buildSampleStrips(*column);
    }
    // The final stretch keeps all elements at the top when the page is taller than its contents.
    column->addStretch(1);

    // refresh runs after building, so every refresher is registered by then and each control
    // starts with the topic's current values.
    refresh();
    // The topic owns the page and outlives it; its observers go with it, so
    // the observer only checks that the page still exists.
    topic_.addPropertyObserver([page = QPointer<DescribedTopicPage>(this)](std::string_view) {
        if (page) page->refresh();
    });
}

void DescribedTopicPage::buildMonitorFrame(QVBoxLayout& column) {
    showInMenuBar_ = new QCheckBox(tr("Show in the panel"), this);
    // The strips must exist before the labels below name them as buddies.
    makeStrips();
    auto* reset = new QPushButton(tr("Reset to Default"), this);
    showInMenuBar_->setObjectName(QStringLiteral("showInMenuBar"));
    reset->setObjectName(QStringLiteral("resetToDefault"));

    // Top to bottom: switch, sections, palette, layout strip, reset button at the right, then the
    // options, with kFrameSpacing between the groups.
    auto* paletteLabel = new QLabel(tr("Available cells \u2014 drag them into the panel strip below"), this);
    paletteLabel->setBuddy(palette_);
    auto* layoutLabel = new QLabel(tr("Shown in the panel"), this);
    layoutLabel->setBuddy(layoutStrip_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(reset);

    column.addWidget(showInMenuBar_);
    for (const KVXPageElement& section : content_.sections) addToColumn(column, section);
    column.addSpacing(kFrameSpacing);
    column.addWidget(paletteLabel);
    column.addWidget(palette_, 0, Qt::AlignLeft);
    column.addSpacing(kFrameSpacing);
    column.addWidget(layoutLabel);
    column.addWidget(layoutStrip_, 0, Qt::AlignLeft);
    column.addLayout(buttons);
    column.addSpacing(kFrameSpacing);
    auto* options = new QVBoxLayout;
    for (const KVXPageElement& element : content_.options) addToColumn(*options, element);
    column.addLayout(options);

    // Only the user's clicks write the setting; showing the topic's value does not.
    connect(showInMenuBar_, &QCheckBox::clicked, this, [this](bool checked) { topic_.setIsFeatureActive(checked); });
    connect(reset, &QPushButton::clicked, this, [this] { topic_.setMenuBarCellsToDefault(); });
}

void DescribedTopicPage::makeStrips() {
    palette_ = new MenuBarSimulatorWidget(this);
    layoutStrip_ = new MenuBarSimulatorWidget(this);
    palette_->setObjectName(QStringLiteral("palette"));
    layoutStrip_->setObjectName(QStringLiteral("layoutStrip"));
    // From the keyboard, the palette adds its selected cell to the layout strip.
    palette_->setPartnerStrip(layoutStrip_);
}

// These strips go below the options and have no switch or reset button, unlike the monitor frame.
void DescribedTopicPage::buildSampleStrips(QVBoxLayout& column) {
    makeStrips();
    auto* paletteLabel = new QLabel(tr("Sample cells:"), this);
    paletteLabel->setBuddy(palette_);
    auto* layoutLabel = new QLabel(tr("Sample strip:"), this);
    layoutLabel->setBuddy(layoutStrip_);

    column.addSpacing(kFrameSpacing);
    column.addWidget(paletteLabel);
    column.addWidget(palette_, 0, Qt::AlignLeft);
    column.addWidget(layoutLabel);
    column.addWidget(layoutStrip_, 0, Qt::AlignLeft);
}

void DescribedTopicPage::addToColumn(QVBoxLayout& column, const KVXPageElement& element) {
    // Only column placement reads spacingBefore; rows, forms and side-by-side rows ignore it.
    if (element.spacingBefore > 0) column.addSpacing(element.spacingBefore);
    if (const auto* group = as<KVXPageGroup>(element)) {
        // Device tables take the page's spare height.
        column.addLayout(newGroupLayout(*group), group->arrangement == KVXPageGroup::Arrangement::SideBySide ? 1 : 0);
        return;
    }
    if (as<KVXPageStretch>(element)) {
        column.addStretch(1);
        return;
    }
    if (as<KVXPageDeviceTable>(element)) {
        // A lone device table is wrapped in a row with stretch 1, for the same reason as a
        // side-by-side group.
        auto* row = new QHBoxLayout;
        addToSideBySide(*row, element);
        column.addLayout(row, 1);
        return;
    }
    QLabel* label = nullptr;
    QWidget* widget = newWidget(element, &label);
    // An unlabelled widget takes the column's full width.
    if (!label) {
        column.addWidget(widget);
        return;
    }
    // A labelled control keeps its width, its label before it.
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(widget);
    row->addStretch(1);
    column.addLayout(row);
}

// Unlike a column, a row keeps a labelled widget as two separate items.
void DescribedTopicPage::addToRow(QHBoxLayout& row, const KVXPageElement& element) {
    if (const auto* group = as<KVXPageGroup>(element)) {
        row.addLayout(newGroupLayout(*group));
        return;
    }
    if (as<KVXPageStretch>(element)) {
        row.addStretch(1);
        return;
    }
    if (as<KVXPageDeviceTable>(element)) {
        addToSideBySide(row, element);
        return;
    }
    QLabel* label = nullptr;
    QWidget* widget = newWidget(element, &label);
    if (label) row.addWidget(label);
    const auto* button = as<KVXPageButton>(element);
    // Only a button marked alignsBottom sits at the row's bottom edge; every other widget uses the
    // layout's default alignment.
    row.addWidget(widget, 0, button && button->alignsBottom ? Qt::AlignBottom : Qt::Alignment());
}

void DescribedTopicPage::addToForm(QFormLayout& form, const KVXPageElement& element) {
    if (const auto* group = as<KVXPageGroup>(element)) {
        form.addRow(newGroupLayout(*group));
        return;
    }
    // A stretch is dropped in a form, since a form row cannot hold one.
    if (as<KVXPageStretch>(element)) return;
    if (as<KVXPageDeviceTable>(element)) {
        auto* row = new QHBoxLayout;
        addToSideBySide(*row, element);
        form.addRow(row);
        return;
    }
    QLabel* label = nullptr;
    QWidget* widget = newWidget(element, &label);
    // A labelled widget fills both form columns; an unlabelled one spans the whole row.
    if (label)
        form.addRow(label, widget);
    else
        form.addRow(widget);
}

void DescribedTopicPage::addToSideBySide(QHBoxLayout& row, const KVXPageElement& element) {
    const auto* table = as<KVXPageDeviceTable>(element);
    // Anything but a device table is placed as it would be in a row.
    if (!table) {
        addToRow(row, element);
        return;
    }
    DeviceTableBox* box = newDeviceTable(*table);
    // The title goes above the table, and its buddy is the table view inside the box rather than
    // the box itself.
    auto* label = new QLabel(shown(table->title), this);
    label->setBuddy(&box->table());
    auto* tableColumn = new QVBoxLayout;
    tableColumn->addWidget(label);
    tableColumn->addWidget(box, 1);
    // Each table column gets stretch 1 in both directions, so several tables in one row share its
    // width and height equally.
    row.addLayout(tableColumn, 1);
}

QLayout* DescribedTopicPage::newGroupLayout(const KVXPageGroup& group) {
    using Arrangement = KVXPageGroup::Arrangement;
    switch (group.arrangement) {
        case Arrangement::Row: {
            // Example: a row of [switch, button] gets a trailing stretch after the button, while
            // [text, stretch, button] gets none and keeps its button at the right edge.
            auto* row = new QHBoxLayout;
            bool stretches = false;
            for (const KVXPageElement& element : group.elements) {
                addToRow(*row, element);
                stretches = stretches || as<KVXPageStretch>(element);
            }
            // Without a stretch of its own, the row keeps its elements at the left.
            if (!stretches) row->addStretch(1);
            return row;
        }
        case Arrangement::Form:
        case Arrangement::CompactForm: {
            auto* form = new QFormLayout;
            if (group.arrangement == Arrangement::CompactForm)
                form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
            for (const KVXPageElement& element : group.elements) addToForm(*form, element);
            return form;
        }
        case Arrangement::SideBySide: {
            auto* row = new QHBoxLayout;
            for (const KVXPageElement& element : group.elements) addToSideBySide(*row, element);
            return row;
        }
        case Arrangement::Column:
            break;
    }
    // Column groups, and any arrangement value not listed, are laid out as a vertical column.
    auto* column = new QVBoxLayout;
    for (const KVXPageElement& element : group.elements) addToColumn(*column, element);
    return column;
}

QWidget* DescribedTopicPage::newWidget(const KVXPageElement& element, QLabel** label) {
    *label = nullptr;
    const auto labelFor = [this, label](const std::string& text, QWidget* widget) {
        if (text.empty()) return;
        *label = new QLabel(shown(text), this);
        (*label)->setBuddy(widget);
    };
    if (const auto* text = as<KVXPageText>(element)) return newText(*text);
    if (const auto* option = as<KVXPageSwitch>(element)) return newSwitch(*option);
    if (const auto* button = as<KVXPageButton>(element)) return newButton(*button);
    if (const auto* list = as<KVXPageCheckList>(element)) return newCheckList(*list);
    if (const auto* order = as<KVXPageItemOrder>(element)) return newItemOrder(*order);
    if (const auto* choice = as<KVXPageChoice>(element)) {
        QWidget* widget = newChoice(*choice);
        labelFor(choice->label, widget);
        return widget;
    }
    if (const auto* color = as<KVXPageColorChoice>(element)) {
        QWidget* widget = newColorChoice(*color);
        // The label's buddy is the pop-up inside the holder, not the holder itself.
        labelFor(color->label, widget->findChild<QComboBox*>());
        return widget;
    }
    if (const auto* field = as<KVXPageNumberField>(element)) {
        QWidget* widget = newNumberField(*field);
        labelFor(field->label, widget);
        return widget;
    }
    // Groups, stretches and device tables are laid out by the callers.
    throw std::logic_error("DescribedTopicPage: the element is no single widget");
}

QLabel* DescribedTopicPage::newText(const KVXPageText& text) {
    auto* label = new QLabel(shown(text.text), this);
    label->setObjectName(nameOf(text.objectName));
    label->setWordWrap(text.wraps);
    if (text.indent > 0) label->setIndent(text.indent);
    // A refresher is recorded only for text that changes or that can hide. currentText replaces
    // the text without translation, and the check for emptiness runs after that update, so an
    // empty current text hides the label.
    if (text.currentText || text.hiddenWhenEmpty)
        refreshers_.push_back([label, &text] {
            if (text.currentText) label->setText(QString::fromStdString(text.currentText()));
            if (text.hiddenWhenEmpty) label->setVisible(!label->text().isEmpty());
        });
    return label;
}

QCheckBox* DescribedTopicPage::newSwitch(const KVXPageSwitch& option) {
    auto* box = new QCheckBox(shown(option.title), this);
    box->setObjectName(nameOf(option.objectName));
    if (!option.toolTip.empty()) box->setToolTip(shown(option.toolTip));
    // clicked fires only for user toggles, not for setChecked, so refreshing the box never writes
    // the value back. The lambda holds a reference to the option inside content_.
    connect(box, &QCheckBox::clicked, this, [&option](bool checked) {
        if (option.set) option.set(checked);
    });
    refreshers_.push_back([box, &option] {
        if (option.currentTitle) box->setText(QString::fromStdString(option.currentTitle()));
        // Without a getter the box shows as unchecked. A currentTitle replaces the translated
        // title at every refresh.
        box->setChecked(option.get && option.get());
    });
    return box;
}

QWidget* DescribedTopicPage::newChoice(const KVXPageChoice& choice) {
    auto* box = new QComboBox(this);
    box->setObjectName(nameOf(choice.objectName));
    if (!choice.toolTip.empty()) box->setToolTip(shown(choice.toolTip));
    // Each entry's data is its value.
    for (const KVXPageChoiceItem& item : choice.items)
        box->addItem(shown(item.title), QVariant::fromValue<qlonglong>(item.value));
    // Entries whose item is not selectable are disabled in the model, when the model is a
    // QStandardItemModel, which it is by default for a QComboBox.
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        for (std::size_t i = 0; i < choice.items.size(); ++i)
            if (!choice.items[i].selectable) model->item(static_cast<int>(i))->setEnabled(false);
    // Only the user's choice writes the setting.
    connect(box, &QComboBox::activated, this, [box, &choice](int index) {
        // The index is checked against the items, and the selectable flag is checked again, before
        // the entry's value is written.
        if (index < 0 || static_cast<std::size_t>(index) >= choice.items.size() || !choice.set) return;
        if (choice.items[static_cast<std::size_t>(index)].selectable) choice.set(box->itemData(index).toLongLong());
    });
    refreshers_.push_back([box, &choice] {
        const QSignalBlocker block(box);
        // A stored value matching no entry, or a missing getter, gives -1 and leaves the box with
        // no current entry. The blocker keeps the box's own signals quiet while the index changes.
        box->setCurrentIndex(choice.get ? box->findData(QVariant::fromValue<qlonglong>(choice.get())) : -1);
        // Without an enabledWhen callback, the box is always enabled.
        box->setEnabled(!choice.enabledWhen || choice.enabledWhen());
    });
    return box;
}

QWidget* DescribedTopicPage::newColorChoice(const KVXPageColorChoice& choice) {
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* box = new QComboBox(holder);
    box->setObjectName(nameOf(choice.objectName));
    if (!choice.toolTip.empty()) box->setToolTip(shown(choice.toolTip));
    // Each named entry's data is its stored text; the last entry has none.
    for (const KVXPageColorChoice::Item& item : choice.items)
        box->addItem(shown(item.title), QString::fromStdString(item.value));
    box->addItem(shown(choice.customTitle));
    // Example: with three named items, the custom entry is at index 3 and is the only entry
    // without data.
    const int customIndex = box->count() - 1;
    auto* swatch = new QToolButton(holder);
    swatch->setObjectName(nameOf(choice.objectName + "Swatch"));
    swatch->setToolTip(shown(choice.customTitle));
    swatch->setAccessibleName(shown(choice.customTitle));
    row->addWidget(box);
    row->addWidget(swatch);

    // The chooser opens on the colour shown, and writes only what the user
    // picks; closed without a pick, the pop-up shows the stored value again.
    const auto choose = [this, &choice] {
        // The dialog deletes itself on close, and open makes it window-modal without blocking
        // here.
        auto* dialog = new QColorDialog(this);
        dialog->setObjectName(nameOf(choice.objectName + "Chooser"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        const QColor current = colorOfText(choice.get ? choice.get() : std::string());
        // Without a valid stored colour, the dialog starts on the palette's text colour.
        dialog->setCurrentColor(current.isValid() ? current : QWidget::palette().color(QPalette::WindowText));
        connect(dialog, &QColorDialog::colorSelected, this, [&choice](const QColor& color) {
            // Picked colours are written as lower-case "#rrggbb".
            if (choice.set && color.isValid()) choice.set(color.name(QColor::HexRgb).toStdString());
        });
        connect(dialog, &QDialog::rejected, this, [this] { refresh(); });
        dialog->open();
    };
    connect(box, &QComboBox::activated, this, [box, &choice, customIndex, choose](int index) {
        // Choosing the custom entry opens the chooser instead of writing anything.
        if (index == customIndex) {
            choose();
            return;
        }
        // A named entry writes its stored text, which is its item data.
        if (index >= 0 && choice.set) choice.set(box->itemData(index).toString().toStdString());
    });
    connect(swatch, &QToolButton::clicked, this, choose);
    refreshers_.push_back([box, swatch, &choice, customIndex] {
        const QSignalBlocker block(box);
        const std::string value = choice.get ? choice.get() : std::string();
        const QColor color = colorOfText(value);
        int index = box->findData(QString::fromStdString(value));
        // A valid "#rrggbb" value always selects the custom entry, even when a named item holds
        // the same text. A value that is neither a colour nor a named item's text shows the first
        // entry.
        if (color.isValid()) index = customIndex;
        box->setCurrentIndex(index >= 0 ? index : 0);
        // The swatch appears only for a custom colour, showing a pixmap filled with that colour
        // and its hex name.
        swatch->setVisible(color.isValid());
        if (color.isValid()) {
            QPixmap sample(swatch->iconSize());
            sample.fill(color);
            swatch->setIcon(QIcon(sample));
            swatch->setText(color.name(QColor::HexRgb));
        }
    });
    return holder;
}

QPushButton* DescribedTopicPage::newButton(const KVXPageButton& button) {
    auto* push = new QPushButton(shown(button.title), this);
    push->setObjectName(nameOf(button.objectName));
    if (!button.toolTip.empty()) push->setToolTip(shown(button.toolTip));
    connect(push, &QPushButton::clicked, this, [&button] {
        // A button without an action does nothing when clicked.
        if (button.action) button.action();
    });
    return push;
}

QWidget* DescribedTopicPage::newNumberField(const KVXPageNumberField& field) {
    auto* box = new QSpinBox(this);
    box->setObjectName(nameOf(field.objectName));
    if (!field.toolTip.empty()) box->setToolTip(shown(field.toolTip));
    // Limits and step outside the int range are clamped, because QSpinBox holds ints.
    box->setRange(clampedToInt(field.minimum), clampedToInt(field.maximum));
    box->setSingleStep(clampedToInt(field.step));
    box->setSuffix(QString::fromStdString(field.suffix));
    // valueChanged fires for every change the user makes, including each arrow step and typed
    // digit, so set is called for each of them.
    connect(box, &QSpinBox::valueChanged, this, [&field](int value) {
        if (field.set) field.set(value);
    });
    refreshers_.push_back([box, &field] {
        const QSignalBlocker block(box);
        // setValue clamps a stored value to the box's range. With signals blocked, that clamped
        // value is shown but not written back.
        if (field.get) box->setValue(clampedToInt(field.get()));
    });
    return box;
}

QWidget* DescribedTopicPage::newCheckList(const KVXPageCheckList& list) {
    auto* table = new QTableWidget(0, 1, this);
    table->setObjectName(nameOf(list.objectName));
    table->setHorizontalHeaderLabels({shown(list.header)});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A maximum height is applied only when it is positive.
    if (list.maximumHeight > 0) table->setMaximumHeight(list.maximumHeight);
    connect(table, &QTableWidget::itemChanged, this, [&list](QTableWidgetItem* item) {
        if (!item || item->row() < 0 || !list.setChecked) return;
        // Each change reports the item's row index and its new check state to setChecked.
        list.setChecked(static_cast<std::size_t>(item->row()), item->checkState() == Qt::Checked);
    });
    refreshers_.push_back([table, &list] {
        // Blocking the table's signals keeps the filling below from calling setChecked for every
        // row.
        const QSignalBlocker block(table);
        const std::vector<KVXPageCheckList::Row> rows = list.rows ? list.rows() : std::vector<KVXPageCheckList::Row>();
        // Setting the row count removes surplus rows and adds empty ones, which the loop fills
        // with new checkable items.
        table->setRowCount(static_cast<int>(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Items are kept: this runs also while the table reports a click on one.
            QTableWidgetItem* item = table->item(static_cast<int>(i), 0);
            if (!item) {
                item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                table->setItem(static_cast<int>(i), 0, item);
            }
            item->setText(QString::fromStdString(rows[i].title));
            item->setCheckState(rows[i].checked ? Qt::Checked : Qt::Unchecked);
        }
    });
    return table;
}

DeviceTableBox* DescribedTopicPage::newDeviceTable(const KVXPageDeviceTable& table) {
    // A table without a rows source throws before anything is built.
    if (!table.rows) throw std::logic_error("a device table needs its rows");
    DeviceRowTableModel::Actions actions;
    actions.setSelected = table.setSelected;
    actions.setThreeState = table.setThreeState;
    actions.moveRows = table.moveRows;
    auto* box = new DeviceTableBox(*table.rows, columnsOf(table.columns), std::move(actions), table.select, this);
    box->setObjectName(nameOf(table.objectName));
    // The box is recorded in deviceTables_; no refresher is added for it here.
    deviceTables_.push_back(box);
    return box;
}

QWidget* DescribedTopicPage::newItemOrder(const KVXPageItemOrder& order) {
    std::vector<QPushButton*> buttons;
    // The buttons and the notice are made by newButton and newText, so a notice that changes gets
    // its own refresher too.
    for (const KVXPageButton& button : order.buttons) buttons.push_back(newButton(button));
    auto* box = new ItemOrderBox(topic_, order, shown(order.title), newText(order.notice), std::move(buttons), this);
    // Each refresh updates the move buttons from the current order.
    refreshers_.push_back([box] { box->updateMoveButtons(); });
    return box;
}

void DescribedTopicPage::refresh() {
    // showInMenuBar_ exists only on monitor pages. The refreshers then run in the order their
    // controls were made.
    if (showInMenuBar_) showInMenuBar_->setChecked(topic_.isFeatureActive());
    for (const auto& refresher : refreshers_) refresher();
}

}  // namespace vantrel
