/*
 * Exercises ConfigurationTopic and KVXTopicClassRegistry against a temporary application bundle.
 * It covers building topic trees from a static description, filling each topic's layout and
 * palette strips from the bundle's cell configuration list and the stored preferences, writing
 * layout changes back, resetting to defaults, activation order, key naming and class lookup. The
 * fixture writes the cell configuration plist and a localized strings table, and points the
 * services' main bundle at them. It registers every application topic class with a fake page
 * loader that gives pages only to the processor and memory topics. Stored values are read back
 * through the current-host preferences domain.
 */
#include <gtest/gtest.h>

#include "foundation/KVXHostUserDefaults.h"
#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"
#include "tests/configuration/FakeMenuBarCellStrip.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"
#include "tests/support/ValueLists.h"

using namespace vantrel;
using vantrel::test::FakeMenuBarCellStrip;
using vantrel::test::FakeTopicPageLoader;
using vantrel::test::strings;
using vantrel::test::texts;

namespace {

// Preferences domain under which every topic key is written and read back.
constexpr const char* kDomain = "com.veltrax.demo.vantrel";

// A bundle with small topic resources, the settings in memory and pages with
// strips for the processor and memory topics.
class ConfigurationTopicTest : public ::testing::Test {
protected:
    // ProcessorTopic gets a full entry with one unknown code ("Bogus:X") and three descriptions
    // for four available codes. MemoryTopic has an empty Default and a non-list Available, and
    // DiskTopic is not a dictionary, so each malformed shape is on hand for the tests.
    ConfigurationTopicTest() {
        writeCellConfigurations(*KVXPropertyList::toXML(KVXValue(KVXDictionary{
            {"ProcessorTopic",
             KVXDictionary{
                 {"Default", strings({"KVXTextMenuBarCell:V", "KVXGraphMenuBarCell:1N"})},
                 {"Available",
                  strings({"KVXTextMenuBarCell:N", "Bogus:X", "KVXNumericMenuBarCell:B", "KVXSpacerMenuBarCell:N"})},
                 {"Descriptions", strings({"Label", "Broken", "Bar"})},
             }},
            {"MemoryTopic", KVXDictionary{{"Default", KVXArray{}}, {"Available", KVXValue("not a list")}}},
            {"DiskTopic", KVXValue("not a dictionary")},
        })));
        // Only "Label" and "Monitors" are localized, so titles such as "Memory" or "General" and
        // the description "Bar" pass through unchanged.
        dir_.write("V.app/Contents/Resources/en.lproj/Localizable.strings",
                   test::stringsTable({{"Label", "Name label"}, {"Monitors", "Measurements"}}));
        services_.services().mainBundle =
            std::make_shared<KVXBundle>(dir_.path() + "/V.app/Contents", std::vector<std::string>{"en"});
        // Topics the registry makes later get their pages from this loader.
        registry_.setPageLoader(loader_);
        for (const std::string& name : KVXTopicClassRegistry::applicationTopicClassNames())
            registry_.registerPlainTopicClass(name);
    }
    // Turns off the static switch that the activation test sets, so later tests post no
    // distributed notifications.
    ~ConfigurationTopicTest() override { KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false); }

    void writeCellConfigurations(std::string_view text) {
        dir_.write("V.app/Contents/Resources/MenuBarCellConfigurations.plist", text);
    }
    void store(std::string_view key, KVXValue value) {
        services_.preferences->setValue(kDomain, KVXPreferencesScope::CurrentHost, key, value);
    }
    // Copies the whole domain into stored_ on every call, so the returned pointer points into
    // stored_ and lasts only until the next stored() call.
    const KVXValue* stored(std::string_view key) {
        stored_ = services_.preferences->copyDomain(kDomain, KVXPreferencesScope::CurrentHost);
        return KVXFind(stored_, key);
    }
    std::unique_ptr<ConfigurationTopic> topic(std::string_view className) {
        return registry_.newTopicOfClassNamed(className);
    }
    // Dereferences the page the fake loader made; used only for processor and memory topics, the
    // two given pages.
    FakeMenuBarCellStrip& layoutOf(const ConfigurationTopic& t) { return *loader_->pageOf(t)->layout; }
    FakeMenuBarCellStrip& paletteOf(const ConfigurationTopic& t) { return *loader_->pageOf(t)->palette; }

    test::TestServices services_;
    test::TempDir dir_;
    std::shared_ptr<FakeTopicPageLoader> loader_ =
        std::make_shared<FakeTopicPageLoader>(std::set<std::string>{"ProcessorTopic", "MemoryTopic"});
    KVXTopicClassRegistry registry_;
    KVXDictionary stored_;
};

// The tree as text: Class "Title" [children...].
std::string render(const ConfigurationTopic::TopicList& topics) {
    std::string out;
    for (const auto& t : topics) {
        if (!out.empty()) out += ", ";
        out += t->className() + " \"" + t->displayTitle() + "\"";
        if (!t->isLeafNode()) out += " [" + render(t->children()) + "]";
    }
    return out;
}

}  // namespace

TEST_F(ConfigurationTopicTest, BuildsTheTreeOrRefusesTheLevelWithALogLine) {
    const KVXDictionary memory{{"Class", "MemoryTopic"}, {"Title", "Memory"}};
    struct Case {
        const char* name;
        std::optional<KVXValue> description;
        const char* tree;  // null: no topics
        const char* logged;
    };
    // A dictionary with Items becomes a plain ConfigurationTopic group even when it names a Class.
    // A bad child empties its group but keeps the level. A missing class or a non-dictionary
    // element at a level makes the whole call return no tree, even after valid siblings.
    const Case cases[] = {
        {"no description", std::nullopt, nullptr, nullptr},
        {"not an array", KVXValue(KVXDictionary{}), nullptr, nullptr},
        {"titles localized, order kept",
         KVXArray{
             KVXDictionary{{"Title", "Monitors"},
                           {"Items", KVXArray{KVXDictionary{{"Class", "ProcessorTopic"}, {"Title", "Label"}}, memory}}},
             KVXDictionary{{"Class", "PreferencesTopic"}, {"Title", "General"}}},
         "ConfigurationTopic \"Measurements\" [ProcessorTopic \"Name label\", MemoryTopic \"Memory\"], "
         "PreferencesTopic \"General\"",
         nullptr},
        {"Items with Class is a group",
         KVXArray{KVXDictionary{{"Class", "DiskTopic"}, {"Title", "G"}, {"Items", KVXArray{memory}}}},
         "ConfigurationTopic \"G\" [MemoryTopic \"Memory\"]", nullptr},
        {"a bad child leaves its group a leaf",
         KVXArray{KVXDictionary{{"Title", "G"}, {"Items", KVXArray{memory, KVXValue("stray")}}}, memory},
         "ConfigurationTopic \"G\", MemoryTopic \"Memory\"",
         "ConfigurationTopic: malformed entry in static description: dictionary expected, found \"stray\".\n"},
        {"a missing class drops the level", KVXArray{memory, KVXDictionary{{"Class", "NoSuchTopic"}}}, nullptr,
         "ConfigurationTopic: implementation for class 'NoSuchTopic' is missing.\n"},
        {"no Class at all", KVXArray{KVXDictionary{{"Title", "Untitled"}}}, nullptr,
         "ConfigurationTopic: implementation for class '' is missing.\n"},
        {"an element that is no dictionary", KVXArray{memory, KVXValue(7)}, nullptr,
         "ConfigurationTopic: malformed entry in static description: dictionary expected, found 7.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVXLogCapture log;
        // A null pointer stands for an absent description; both that and a non-array yield no tree
        // and no builder log line.
        auto topics = registry_.topicHierarchyForConfigurationDescription(c.description ? &*c.description : nullptr);
        if (c.tree) {
            ASSERT_TRUE(topics.has_value());
            EXPECT_EQ(render(*topics), c.tree);
        } else {
            EXPECT_FALSE(topics.has_value());
        }
        // Only the builder's own lines: the palettes log their bad fixture code.
        std::vector<std::string> builderLines;
        for (const std::string& line : log.lines())
            if (line.starts_with("ConfigurationTopic:")) builderLines.push_back(line);
        EXPECT_EQ(builderLines, c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    }
}

// The fallback is the ProcessorTopic Default list from the fixture. An absent, empty or non-list
// stored layout shows it, and a list shows its valid codes. In every case the stored value must be
// left untouched.
TEST_F(ConfigurationTopicTest, LayoutStripShowsStoredLayoutOrDefaultWithoutRewritingIt) {
    struct Case {
        const char* name;
        std::optional<KVXValue> stored;
        std::vector<std::string> shown;
    };
    const std::vector<std::string> fallback{"KVXTextMenuBarCell:V", "KVXGraphMenuBarCell:1N"};
    const Case cases[] = {
        {"absent", std::nullopt, fallback},
        {"empty list", KVXValue(KVXArray{}), fallback},
        {"not a list", KVXValue("KVXNumericMenuBarCell:P"), fallback},
        {"stored codes, a bad one skipped",
         KVXValue(strings({"KVXNumericMenuBarCell:P", "Nope", "KVXTextMenuBarCell:2"})),
         {"KVXNumericMenuBarCell:P", "KVXTextMenuBarCell:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting nullopt leaves the key absent, so each case starts from its own stored value.
        services_.preferences->setValue(kDomain, KVXPreferencesScope::CurrentHost,
                                        "ProcessorTopic-MenuBarConfiguration", c.stored);
        auto processor = topic("ProcessorTopic");
        EXPECT_EQ(layoutOf(*processor).codes(), c.shown);
        EXPECT_EQ(layoutOf(*processor).isItemSource, false);
        const KVXValue* after = stored("ProcessorTopic-MenuBarConfiguration");
        // Compared by value, so the absent case passes only if nothing was written.
        EXPECT_EQ(after ? std::optional<KVXValue>(*after) : std::nullopt, c.stored);
    }
}

// Tool tips follow each code's index in Available. Index 0 "Label" is localized to "Name label".
// Index 1 "Broken" is dropped with "Bogus:X". Index 2 gets "Bar". Index 3, the spacer, lies past
// the three descriptions and gets "".
TEST_F(ConfigurationTopicTest, PaletteGetsAvailableCellsWithToolTipsByPosition) {
    auto processor = topic("ProcessorTopic");
    FakeMenuBarCellStrip& palette = paletteOf(*processor);
    EXPECT_EQ(palette.isItemSource, true);
    // "Bogus:X" makes no cell but keeps its tool tip "Broken" from moving on;
    // the spacer lies beyond the list of tool tips.
    EXPECT_EQ(palette.codes(),
              (std::vector<std::string>{"KVXTextMenuBarCell:N", "KVXNumericMenuBarCell:B", "KVXSpacerMenuBarCell:N"}));
    EXPECT_EQ(palette.toolTips, (std::vector<std::string>{"Name label", "Bar", ""}));
    // The layout strip has no descriptions, so each of its two default cells gets an empty tool
    // tip.
    EXPECT_TRUE(layoutOf(*processor).toolTips == std::vector<std::string>(2, ""));
    // The raw list still counts all four codes, including the one that made no cell.
    EXPECT_EQ(processor->menuBarAvailableCellCodes().size(), 4u);
}

// Every malformed shape below yields an empty list, and only an unparsable file produces a log
// line.
TEST_F(ConfigurationTopicTest, MissingOrMalformedEntriesGiveNoCells) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file at all
        const char* className;
        const char* key;
        bool logged;
    };
    // A well-formed plist whose entries are of the wrong kind, shared by the first four cases.
    const std::string good = *KVXPropertyList::toXML(KVXValue(KVXDictionary{
        {"MemoryTopic", KVXDictionary{{"Available", KVXValue("not a list")}}}, {"DiskTopic", KVXValue(1)}}));
    const Case cases[] = {
        {"value not a list", good, "MemoryTopic", "Available", false},
        {"entry not a dictionary", good, "DiskTopic", "Default", false},
        {"class absent", good, "NetworkTopic", "Default", false},
        {"empty key", good, "MemoryTopic", "", false},
        {"top level not a dictionary", *KVXPropertyList::toXML(KVXValue(KVXArray{})), "MemoryTopic", "Default", false},
        {"malformed file", std::string("<plist><dict><key>MemoryTopic"), "MemoryTopic", "Default", true},
        {"missing file", std::nullopt, "MemoryTopic", "Default", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            writeCellConfigurations(*c.file);
        else
            std::remove((dir_.path() + "/V.app/Contents/Resources/MenuBarCellConfigurations.plist").c_str());
        KVXLogCapture log;
        // Built directly and never initialized; the test shows that is enough for reading cell
        // lists.
        ConfigurationTopic t(c.className);
        EXPECT_TRUE(t.preconfiguredCellCodesForKey(c.key).empty());
        EXPECT_EQ(!log.lines().empty(), c.logged);
    }
    // A topic created without any entry keeps both strips empty.
    auto memory = topic("MemoryTopic");
    EXPECT_TRUE(layoutOf(*memory).cells.empty());
    EXPECT_TRUE(paletteOf(*memory).cells.empty());
}

// No cache is kept: rewriting the file between two calls changes the second result from two codes
// to one.
TEST_F(ConfigurationTopicTest, ReadsTheCellListsAnewOnEveryCall) {
    ConfigurationTopic processor("ProcessorTopic");
    EXPECT_EQ(processor.preconfiguredCellCodesForKey("Default").size(), 2u);
    writeCellConfigurations(*KVXPropertyList::toXML(
        KVXValue(KVXDictionary{{"ProcessorTopic", KVXDictionary{{"Default", strings({"KVXSpacerMenuBarCell:N"})}}}})));
    EXPECT_EQ(processor.preconfiguredCellCodesForKey("Default"), std::vector<std::string>{"KVXSpacerMenuBarCell:N"});
}

// Only the layout strip's changes reach the preferences; an announced palette change writes
// nothing. Clearing the layout stores an empty array rather than removing the key.
TEST_F(ConfigurationTopicTest, ChangesOfTheLayoutStripAreWrittenOthersIgnored) {
    auto processor = topic("ProcessorTopic");
    paletteOf(*processor).announceChange();
    EXPECT_EQ(stored("ProcessorTopic-MenuBarConfiguration"), nullptr);

    layoutOf(*processor).userChangesCells({"KVXNumericMenuBarCell:T", "KVXSpacerMenuBarCell:N"});
    EXPECT_EQ(texts(stored("ProcessorTopic-MenuBarConfiguration")),
              (std::vector<std::string>{"KVXNumericMenuBarCell:T", "KVXSpacerMenuBarCell:N"}));
    layoutOf(*processor).userChangesCells({});
    ASSERT_NE(stored("ProcessorTopic-MenuBarConfiguration"), nullptr);
    EXPECT_TRUE(texts(stored("ProcessorTopic-MenuBarConfiguration")).empty());
}

// Reset shows the Default list and writes it, replacing the stored one-code layout.
TEST_F(ConfigurationTopicTest, ResetRefillsTheDefaultAndAlwaysWrites) {
    store("ProcessorTopic-MenuBarConfiguration", strings({"KVXNumericMenuBarCell:P"}));
    auto processor = topic("ProcessorTopic");
    processor->setMenuBarCellsToDefault();
    EXPECT_EQ(layoutOf(*processor).codes(), processor->menuBarDefaultCellCodes());
    EXPECT_EQ(texts(stored("ProcessorTopic-MenuBarConfiguration")), processor->menuBarDefaultCellCodes());

    // An empty default leaves the strip as it is, and its cells are written.
    store("MemoryTopic-MenuBarConfiguration", strings({"KVXNumericMenuBarCell:B", "KVXTextMenuBarCell:N"}));
    auto memory = topic("MemoryTopic");
    ASSERT_TRUE(memory->menuBarDefaultCellCodes().empty());
    // Overwritten after the strip was filled, to show that reset writes the strip's cells, not the
    // stored value.
    store("MemoryTopic-MenuBarConfiguration", KVXValue("overwritten below"));
    memory->setMenuBarCellsToDefault();
    const std::vector<std::string> kept{"KVXNumericMenuBarCell:B", "KVXTextMenuBarCell:N"};
    EXPECT_EQ(layoutOf(*memory).codes(), kept);
    EXPECT_EQ(texts(stored("MemoryTopic-MenuBarConfiguration")), kept);
}

// A stored true flag is read back as active, and an unstored one as inactive. Activating writes
// the layout key first and the IsActive key second, each posting one notification whose "Key"
// names it.
TEST_F(ConfigurationTopicTest, ActivationWritesTheLayoutBeforeTheFlag) {
    store("MemoryTopic-IsActive", KVXValue(true));
    EXPECT_TRUE(topic("MemoryTopic")->isFeatureActive());
    auto processor = topic("ProcessorTopic");
    EXPECT_FALSE(processor->isFeatureActive());

    // Turned on so each write posts a notification; earlier posts are cleared so only this
    // activation's posts are counted.
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);
    services_.notifications->posted.clear();
    processor->setIsFeatureActive(true);
    EXPECT_TRUE(processor->isFeatureActive());
    std::vector<std::string> announced;
    for (const auto& [name, info] : services_.notifications->posted)
        announced.push_back(KVXFind(info, "Key")->stringValue());
    EXPECT_EQ(announced, (std::vector<std::string>{"ProcessorTopic-MenuBarConfiguration", "ProcessorTopic-IsActive"}));
    // The processor had no stored layout, so the written layout is its default cells.
    EXPECT_EQ(texts(stored("ProcessorTopic-MenuBarConfiguration")), processor->menuBarDefaultCellCodes());
    EXPECT_EQ(*stored("ProcessorTopic-IsActive"), KVXValue(true));

    // A topic without page writes an empty layout.
    auto disk = topic("DiskTopic");
    disk->setIsFeatureActive(false);
    ASSERT_NE(stored("DiskTopic-MenuBarConfiguration"), nullptr);
    EXPECT_TRUE(stored("DiskTopic-MenuBarConfiguration")->arrayValue().empty());
    EXPECT_EQ(*stored("DiskTopic-IsActive"), KVXValue(false));
}

// Keys join the class name and the key with a dash, but an empty key gives an empty string.
// completeLaunchSetup refreshes each strip exactly once, and a second init is refused.
TEST_F(ConfigurationTopicTest, KeysAndRefreshes) {
    ConfigurationTopic memory("MemoryTopic");
    EXPECT_EQ(memory.topicUserDefaultsKeyForKey("IsActive"), "MemoryTopic-IsActive");
    EXPECT_EQ(memory.topicUserDefaultsKeyForKey(""), "");

    auto processor = topic("ProcessorTopic");
    const int layoutBefore = layoutOf(*processor).refreshCount;
    const int paletteBefore = paletteOf(*processor).refreshCount;
    processor->completeLaunchSetup();
    EXPECT_EQ(layoutOf(*processor).refreshCount, layoutBefore + 1);
    EXPECT_EQ(paletteOf(*processor).refreshCount, paletteBefore + 1);
    EXPECT_THROW(processor->init(nullptr), std::logic_error);
}

// Unregistered names give null, a registered plain class gives an already initialized topic, and
// an empty class name is refused. The shared registry holds every one of the nine application
// class names.
TEST(KVXTopicClassRegistry, MakesInitializedTopicsOfRegisteredNamesOnly) {
    test::TestServices services;
    KVXTopicClassRegistry registry;
    EXPECT_EQ(registry.newTopicOfClassNamed("ProcessorTopic"), nullptr);
    registry.registerPlainTopicClass("ProcessorTopic");
    auto processor = registry.newTopicOfClassNamed("ProcessorTopic");
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->className(), "ProcessorTopic");
    EXPECT_THROW(processor->init(nullptr), std::logic_error);  // already initialized by the registry
    EXPECT_THROW(registry.registerClass("", [] { return std::make_unique<ConfigurationTopic>(); }), std::logic_error);

    for (const std::string& name : KVXTopicClassRegistry::applicationTopicClassNames())
        EXPECT_TRUE(KVXTopicClassRegistry::shared().hasClassNamed(name)) << name;
    EXPECT_EQ(KVXTopicClassRegistry::applicationTopicClassNames().size(), 9u);
}

// The strip outlives the topic. Destroying the topic must detach its observer, and a later user
// change then writes nothing.
TEST_F(ConfigurationTopicTest, ADestroyedTopicStopsObservingItsStrip) {
    // A page whose layout strip lives on after the topic.
    struct BorrowedStripPage : KVXTopicPage {
        explicit BorrowedStripPage(FakeMenuBarCellStrip& strip) : strip(strip) {}
        KVXMenuBarCellStrip* menuBarSimulatorView() override { return &strip; }
        KVXMenuBarCellStrip* menuBarSourceView() override { return nullptr; }
        FakeMenuBarCellStrip& strip;
    };
    struct BorrowedStripLoader : KVXTopicPageLoader {
        std::unique_ptr<KVXTopicPage> loadPageForTopic(ConfigurationTopic&) override {
            return std::make_unique<BorrowedStripPage>(strip);
        }
        FakeMenuBarCellStrip strip;
    } loader;

    auto processor = std::make_unique<ConfigurationTopic>("ProcessorTopic");
    processor->init(&loader);
    // init attaches one observer to the layout strip; the source view here is null.
    EXPECT_EQ(loader.strip.observers.size(), 1u);
    processor.reset();
    EXPECT_TRUE(loader.strip.observers.empty());
    loader.strip.userChangesCells({"KVXSpacerMenuBarCell:N"});
    EXPECT_EQ(stored("ProcessorTopic-MenuBarConfiguration"), nullptr);
}
