/*
 * Checks the resource files of the configuration application against the code that reads them. The
 * first test loads the configuration description into a topic tree and compares its order and
 * titles with the topic catalogue and the agent's topic table. The second checks each topic's cell
 * lists against the detail tables of the cell classes and a width limit. The third checks the
 * English string tables of both programs for Linux desktop wording. Each test captures the log and
 * expects it to stay empty.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <span>

#include "agent/KVXTopicTable.h"
#include "foundation/KVXTopicCatalogue.h"
#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXSpacerMenuBarCell.h"
#include "menubar/KVXStateMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "instruments/KVXSources.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/SimulatedSystemManagementController.h"
#include "tests/support/TestServices.h"
#include "tests/support/ValueLists.h"

// The topic resources the configuration application ships.

using namespace vantrel;
using vantrel::test::texts;

namespace {

// Both paths climb from the fixtures directory to the Vantrel and VantrelMenu resource folders.
const std::string kResources = std::string(VANTREL_FIXTURES_DIR) + "/../../resources/Vantrel/";
const std::string kMenuResources = std::string(VANTREL_FIXTURES_DIR) + "/../../resources/VantrelMenu/";

// Every detail each cell kind takes, in its table's order.
const std::map<std::string, std::vector<std::string>>& detailsByKind() {
    // Built on first call only; each cell class's name maps to the detail of every entry of its
    // kDetailCodes, so the order is that table's order.
    static const auto kinds = [] {
        std::map<std::string, std::vector<std::string>> out;
        auto add = [&out](std::string_view kind, std::span<const KVXCellDetailCode> codes) {
            for (const auto& code : codes) out[std::string(kind)].emplace_back(code.detail);
        };
        add(KVXTextMenuBarCell::kClassName, KVXTextMenuBarCell::kDetailCodes);
        add(KVXNumericMenuBarCell::kClassName, KVXNumericMenuBarCell::kDetailCodes);
        add(KVXStateMenuBarCell::kClassName, KVXStateMenuBarCell::kDetailCodes);
        add(KVXGraphMenuBarCell::kClassName, KVXGraphMenuBarCell::kDetailCodes);
        add(KVXTemperatureMenuBarCell::kClassName, KVXTemperatureMenuBarCell::kDetailCodes);
        add(KVXSpacerMenuBarCell::kClassName, KVXSpacerMenuBarCell::kDetailCodes);
        return out;
    }();
    return kinds;
}

// The width of a strip of the codes as the agent shows it at the usual
// thickness: labels of three letters, two-line cells as wide as the widest
// amount the agent writes into them.
double stripWidth(const std::vector<std::string>& codes) {
    double width = 0;
    for (const std::string& code : codes) {
        auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(code);
        // A code that makes no cell gets a huge width, so the width check below fails for any
        // default that is not a valid code.
        if (!cell) return 1e9;
        // Text cells take their width from their content: two-line cells are sized for the widest
        // string written into them, one-line cells get a three-letter label.
        if (auto* text = dynamic_cast<KVXTextMenuBarCell*>(cell.get())) {
            if (text->textStyle() == KVXTextMenuBarCell::TwoLines)
                text->setFixedWidthBasedOnMaximumString("W: 999.9 WW/s");
            else
                text->setStringValue("MEM");
        }
        width += cell->width();
    }
    return width;
}

}  // namespace

TEST(TopicResources, ConfigurationListsTheMonitorsInTheAgentsOrderThenLayoutAndGeneral) {
    test::TestServices services;
    // The sensor topic counts the fans: a machine with a controller and none.
    KVXSources sources;
    sources.sensorTransport = std::make_shared<test::SimulatedSystemManagementController>();
    KVXSources::install(sources);
    KVXLogCapture log;
    const auto description = KVXPropertyList::fromFile(kResources + "Configuration.plist");
    ASSERT_TRUE(description.has_value());
    auto topics = KVXTopicClassRegistry::shared().topicHierarchyForConfigurationDescription(&*description);
    ASSERT_TRUE(topics.has_value());
    // Expected roots: the monitor group, then MenuBarLayoutTopic, then PreferencesTopic.
    ASSERT_EQ(topics->size(), 3u);

    // The catalogue's topics in its order and with its titles: the monitors
    // in the first group, then the others at the top level.
    std::vector<const ConfigurationTopic*> listed;
    // Flattens the tree to match the catalogue's flat list: the monitor group's children first,
    // then the remaining roots in order.
    for (const auto& t : (*topics)[0]->children()) listed.push_back(t.get());
    for (std::size_t i = 1; i < topics->size(); ++i) listed.push_back((*topics)[i].get());
    std::vector<std::string> names, monitors;
    for (const ConfigurationTopic* t : listed) {
        names.push_back(t->className());
        const KVXTopicCatalogue::Row* row = KVXTopicCatalogue::rowNamed(t->className());
        ASSERT_NE(row, nullptr) << t->className();
        EXPECT_EQ(t->displayTitle(), row->title);
        if (row->isMonitor) monitors.push_back(t->className());
    }
    EXPECT_EQ(names, KVXTopicCatalogue::topicNames());
    // The monitors must be exactly the leading names that came from the first group, so every
    // child of that group is a monitor and no monitor sits among the other roots.
    EXPECT_EQ(monitors, std::vector<std::string>(names.begin(), names.begin() + (*topics)[0]->children().size()));
    // The same monitors must also match the agent's topic table, in order.
    EXPECT_EQ(monitors, KVXTopicTable::topicNames());
    EXPECT_EQ((*topics)[1]->className(), "MenuBarLayoutTopic");
    EXPECT_EQ((*topics)[2]->className(), "PreferencesTopic");
    EXPECT_EQ((*topics)[2]->displayTitle(), "General");
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST(TopicResources, CellListsOfferEveryCodeOfTheirKindsAndSmallDefaults) {
    // Keeps text measurement fixed for the test, so the width limit below does not depend on the
    // machine.
    test::FixedTextMeasurerScope measurer;
    KVXLogCapture log;
    const auto configurations = KVXPropertyList::fromFile(kResources + "MenuBarCellConfigurations.plist");
    ASSERT_TRUE(configurations.has_value() && configurations->isDictionary());

    std::vector<std::string> topicsWithStrips = KVXTopicTable::topicNames();
    // The layout topic has a cell list too, though it is not in the agent's topic table.
    topicsWithStrips.push_back("MenuBarLayoutTopic");
    for (const std::string& topic : topicsWithStrips) {
        SCOPED_TRACE(topic);
        const KVXValue* entry = configurations->find(topic);
        ASSERT_NE(entry, nullptr);
        const auto defaults = texts(entry->find("Default"));
        const auto available = texts(entry->find("Available"));
        const auto descriptions = texts(entry->find("Descriptions"));

        EXPECT_LE(defaults.size(), 3u);
        // The defaults together must stay under 100 wide; an invalid code counts as 1e9 and fails
        // here.
        EXPECT_LT(stripWidth(defaults), 100.0);
        for (const auto& code : defaults)
            EXPECT_NE(std::find(available.begin(), available.end(), code), available.end()) << code;

        // Grouped by kind, each kind with all its details in table order.
        std::map<std::string, std::vector<std::string>> offered;
        std::vector<std::string> kindOrder;
        // Each code is kind:detail, and a kind may form only one run: for A:x, B:y, A:z the third
        // code finds A already seen, kindOrder stays A, B, and its back is B, so the grouping
        // check fails.
        for (const auto& code : available) {
            const auto colon = code.find(':');
            ASSERT_NE(colon, std::string::npos) << code;
            const std::string kind = code.substr(0, colon);
            if (offered.find(kind) == offered.end()) kindOrder.push_back(kind);
            offered[kind].push_back(code.substr(colon + 1));
            EXPECT_EQ(kindOrder.back(), kind) << "kinds are not grouped: " << code;
        }
        for (const auto& [kind, details] : offered) {
            ASSERT_TRUE(detailsByKind().contains(kind)) << kind;
            // Every kind offered must list all its details, in its class's table order, not a
            // subset.
            EXPECT_EQ(details, detailsByKind().at(kind)) << kind;
        }

        // Descriptions pair with available codes by position, so the counts must match.
        ASSERT_EQ(descriptions.size(), available.size());
        for (const auto& d : descriptions) EXPECT_FALSE(d.empty());
    }
    // The activity lights lay themselves out: the agent takes no cells for them.
    EXPECT_TRUE(texts(configurations->find("ActivityTopic")->find("Available")).empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST(TopicResources, TheEnglishTablesUseTheWordsOfALinuxDesktop) {
    KVXLogCapture log;
    // Both tables map a key to the English text shown; the keys keep the source wording, as the
    // long key below shows.
    const auto table = KVXPropertyList::fromFile(kResources + "en.lproj/Localizable.strings");
    const auto menuTable = KVXPropertyList::fromFile(kMenuResources + "en.lproj/Localizable.strings");
    ASSERT_TRUE(table.has_value() && table->isDictionary());
    ASSERT_TRUE(menuTable.has_value() && menuTable->isDictionary());
    // The confirmation of keeping the agent at login names the panel, not the machine.
    const KVXValue* keepInformation = table->find(
        "Your Mac will automatically start and stop the application in the menu bar as needed. You can disable this "
        "feature any time by opening Vantrel and removing the check mark at 'Keep Vantrel in the menu bar'.");
    ASSERT_NE(keepInformation, nullptr);
    // The sentence must name the login item by the title the next line checks.
    EXPECT_NE(keepInformation->stringValue().find("'Keep Vantrel in the panel'"), std::string::npos);
    EXPECT_EQ(table->find("Keep %@ in the menu bar")->stringValue(), "Keep %@ in the panel");

    // The memory rows name what they hold on Linux, as free(1) and
    // /proc/meminfo do; the swap rows the swap traffic they show.
    const std::pair<const char*, const char*> menuTexts[] = {
        {"Wired:", "Kernel & Locked:"}, {"Reserved:", "Kernel & Locked:"},
        {"Apps:", "Anonymous:"},        {"File Cache:", "Buffers & Cache:"},
        {"Compressed:", "Zswap:"},      {"Physical:", "Total:"},
        {"Available:", "Available:"},   {"Page-Ins:", "Swap-Ins:"},
        {"Page-Outs:", "Swap-Outs:"},   {"About the menu bar App...", "About Vantrel"},
    };
    // Each menu key must map to exactly this text; Available: maps to itself, so only its presence
    // and spelling are checked.
    for (const auto& [key, text] : menuTexts) {
        SCOPED_TRACE(key);
        const KVXValue* value = menuTable->find(key);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->stringValue(), text);
    }

    // No English text of either program names another system's parts.
    const std::regex foreign("\\b(Mac|cmd|Finder|Dock|App|Wired|Compressed|Activity Monitor)\\b|menu.bar",
                             std::regex::icase);
    // Only values are searched, since keys still hold the other system's words. Word boundaries
    // make App match only as a whole word, so Application passes, while menu.bar catches menu bar
    // and menu-bar in any case.
    for (const KVXValue* strings : {&*table, &*menuTable})
        for (const auto& [key, value] : strings->dictionaryValue()) {
            SCOPED_TRACE(key);
            EXPECT_FALSE(std::regex_search(value.stringValue(), foreign)) << value.stringValue();
        }
    EXPECT_TRUE(log.lines().empty());
}
