#pragma once

// What a topic's page holds, described by the topic without any toolkit: the
// texts, switches, pop-ups, colour choices, buttons, number fields, tables
// and groups of the page, each with its label, the settings key it writes
// (where it writes one) and the topic's functions that read and write its
// value. The
// platform's page renderer builds the widgets from this description and
// shows the values again whenever the topic tells of a changed property; a
// control writes only when the user uses it.
//
// Texts are English; the renderer hands them to the toolkit's translation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

class KVXDeviceRowList;

// A text, fixed or read from the topic.
struct KVXPageText {
    std::string objectName{};
    std::string text{};
    // When given, the text shown; read again on every change of the topic.
    std::function<std::string()> currentText{};
    bool wraps = false;
    int indent = 0;
    // A text read as empty takes no room.
    bool hiddenWhenEmpty = false;
};

// A check box.
struct KVXPageSwitch {
    std::string objectName{};
    std::string title{};
    // When given, the title shown instead of `title`, read again on every change.
    std::function<std::string()> currentTitle{};
    // The stored key the switch writes; empty when it writes through another
    // party (the host, another program's domain).
    std::string key{};
    std::function<bool()> get{};
    std::function<void(bool)> set{};
    std::string toolTip{};
};

// One entry of a pop-up: the value the topic reads and writes, its title, and
// whether the user may choose it.
struct KVXPageChoiceItem {
    std::int64_t value = 0;
    std::string title{};
    bool selectable = true;
};

// A pop-up with its label. A value no entry has shows no entry.
struct KVXPageChoice {
    std::string objectName{};
    std::string label{};
    std::vector<KVXPageChoiceItem> items{};
    std::string key{};
    std::function<std::int64_t()> get{};
    std::function<void(std::int64_t)> set{};
    // Whether the pop-up may be used; none: always.
    std::function<bool()> enabledWhen{};
    std::string toolTip{};
};

// A colour with its label: a pop-up of named choices, each stored as a text,
// whose last entry picks a colour of the user's own with the toolkit's colour
// chooser. A colour of one's own is stored as "#rrggbb" and shown in a swatch
// beside the pop-up, which opens the chooser again. A value that is neither
// an entry's nor such a colour shows the first entry.
struct KVXPageColorChoice {
    struct Item {
        std::string value{};
        std::string title{};
    };
    std::string objectName{};
    std::string label{};
    std::vector<Item> items{};
    // The last entry's title.
    std::string customTitle{};
    // The stored key; empty when the setting goes to another party (another
    // program's domain).
    std::string key{};
    std::function<std::string()> get{};
    std::function<void(const std::string&)> set{};
    std::string toolTip{};
};

struct KVXPageButton {
    std::string objectName{};
    std::string title{};
    std::function<void()> action{};
    // In a row, the button sits at the row's bottom rather than its middle.
    bool alignsBottom = false;
    std::string toolTip{};
};

// A whole number chosen with arrows or typed; every change is written.
struct KVXPageNumberField {
    std::string objectName{};
    std::string label{};
    std::string key{};
    std::int64_t minimum = 0;
    std::int64_t maximum = 100;
    std::int64_t step = 1;
    std::string suffix{};
    std::function<std::int64_t()> get{};
    std::function<void(std::int64_t)> set{};
    std::string toolTip{};
};

// A one-column table of rows the user ticks (a history graph per processor).
struct KVXPageCheckList {
    struct Row {
        std::string title{};
        bool checked = false;
    };
    std::string objectName{};
    std::string header{};
    std::string key{};
    std::function<std::vector<Row>()> rows{};
    std::function<void(std::size_t row, bool checked)> setChecked{};
    // The table's greatest height in points; 0: no limit.
    int maximumHeight = 0;
};

// A device table with its title above and its "Select All" and "Select
// None" buttons below (see KVXDeviceRowList): rows ticked, and dragged
// within the table into the order the agent shows them.
struct KVXPageDeviceTable {
    // The columns of the table's kind.
    enum class Columns { Disks, Interfaces, Volumes, ActivityDisks, ActivityInterfaces };
    std::string objectName{};
    std::string title{};
    KVXDeviceRowList* rows = nullptr;  // the topic's, outliving the page
    Columns columns = Columns::Disks;
    std::string key{};
    std::function<void(std::size_t row, bool selected)> setSelected{};
    // Activity lights only: the three-state tick.
    std::function<void(std::size_t row, bool threeState)> setThreeState{};
    // Moves the rows to the drop position (0 to the row count); false when refused.
    std::function<bool(const std::vector<std::size_t>& rows, std::size_t position)> moveRows{};
    // The select buttons: tag 0 selects every row, 1 none.
    std::function<void(int tag)> select{};
};

// The order of the agent's items: a list whose rows are dragged into place,
// with buttons that move the selected row up or down for keyboard users.
// Above the list its title and a notice; below the move buttons, at the end
// of the button column, further buttons.
struct KVXPageItemOrder {
    struct Row {
        std::string title{};
        std::string identifier{};
    };
    std::string objectName{};
    std::string title{};
    KVXPageText notice{};
    std::string key{};
    std::function<std::vector<Row>()> rows{};
    // The property the topic names when the rows change (reordered by the
    // topic itself); the list reads them again then.
    std::string rowsProperty{};
    // Moves the rows (in their relative order) to the gap before `row`;
    // false when refused.
    std::function<bool(const std::vector<std::size_t>& rows, std::size_t row)> moveRows{};
    std::vector<KVXPageButton> buttons{};
};

// Where the free width of a row goes; a row without one keeps its elements
// at the left.
struct KVXPageStretch {};

struct KVXPageElement;

// Elements laid out together.
struct KVXPageGroup {
    enum class Arrangement {
        Column,       // one below the other
        Row,          // side by side, labels before their controls
        Form,         // labels in a column before their controls, which grow to the form's width
        CompactForm,  // the same, the controls keeping their own width
        SideBySide,   // device tables, each under its title, sharing the width and the page's spare height
    };
    Arrangement arrangement = Arrangement::Column;
    std::vector<KVXPageElement> elements;  // no initializer: the element type is still incomplete here
};

struct KVXPageElement {
    using Item =
        std::variant<KVXPageText, KVXPageSwitch, KVXPageChoice, KVXPageColorChoice, KVXPageButton, KVXPageNumberField,
                     KVXPageCheckList, KVXPageDeviceTable, KVXPageItemOrder, KVXPageStretch, KVXPageGroup>;

    template <typename T>
    KVXPageElement(T element, int spacingBefore = 0) : item(std::move(element)), spacingBefore(spacingBefore) {}

    Item item;
    // Points of space above the element in a column.
    int spacingBefore = 0;
};

struct KVXPageContent {
    // A monitor page: sections between its "Show in menu bar" switch and its
    // cell strips (device tables, display options).
    std::vector<KVXPageElement> sections{};
    // A monitor page: the options below its strips. Any other page: its
    // elements from the top.
    std::vector<KVXPageElement> options{};
    // Whether a palette and a strip of sample cells follow the options, to
    // show the effect of the page's settings (the panel layout page).
    bool showsSampleStrips = false;

    bool empty() const { return sections.empty() && options.empty() && !showsSampleStrips; }
};

}  // namespace vantrel
