// The configuration window offscreen: the topic list's model, selection and
// pages, the splitter's minimums, the menus, the frame kept in the
// application's own preferences, the privacy window, the wait sheet and the
// alerts.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXBundle.h"
#include "platform/qt/configuration/ConfigurationWindowController.h"
#include "platform/qt/configuration/QtTopicPage.h"
#include "platform/qt/configuration/QtTopicTreeModel.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Drives the configuration window controller offscreen against a fixed topic tree and a set of
// recording action callbacks. The fixture builds the tree from a description through the class
// registry. The registry's page loader gives every leaf a two-control page. The window is created
// on first use, so a test can store a frame in preferences before the controller reads it. Each
// action callback bumps a counter or appends a command word, which the tests then compare. kDomain
// is the preferences domain whose AnyHost entries hold the saved frame.
constexpr const char* kDomain = "com.veltrax.demo.vantrel";

// Leaves get a page of two controls; the first takes no focus, so the second
// is the one the tab key reaches from the list. Groups get none.
class TwoControlPageLoader : public KVXTopicPageLoader {
public:
    // Groups carry the base topic class name, so they get no page, and the window falls back to
    // its empty view for them. Each leaf's widget is named after its topic class, so pages can be
    // told apart.
    std::unique_ptr<KVXTopicPage> loadPageForTopic(ConfigurationTopic& owner) override {
        if (owner.className() == ConfigurationTopic::kClassName) return nullptr;
        auto widget = std::make_unique<QWidget>();
        widget->setObjectName(QString::fromStdString(owner.className()));
        // The layout and both controls are parented to the widget, so they go with it and need no
        // separate owner.
        auto* layout = new QVBoxLayout(widget.get());
        layout->addWidget(new QLabel(QStringLiteral("Label"), widget.get()));
        auto* box = new QCheckBox(QStringLiteral("Switch"), widget.get());
        box->setObjectName(QStringLiteral("firstControl"));
        layout->addWidget(box);
        // Ownership of the widget moves into the page, which later tests reach through the topic's
        // contentView().
        return std::make_unique<QtTopicPage>(std::move(widget), nullptr, nullptr);
    }
};

// Monitors (Processor, Memory), then Layout and General; leaves have pages.
// Groups get their children by building them from a description, as the
// application does.
class ConfigurationWindowControllerTest : public ::testing::Test {
protected:
    ConfigurationWindowControllerTest() {
        // Runs first, because every widget built below needs the Qt test application to exist.
        test::qtTestApplication();
        // One titled group with no Class, whose Items become its children, then two leaves. The
        // paths are therefore {0} Monitors, {0,0} Processor, {0,1} Memory, {1} Layout and {2}
        // General.
        const KVXValue description(KVXArray{
            KVXValue(KVXDictionary{
                {"Title", KVXValue("Monitors")},
                {"Items",
                 KVXValue(KVXArray{
                     KVXValue(KVXDictionary{{"Class", KVXValue("ProcessorTopic")}, {"Title", KVXValue("Processor")}}),
                     KVXValue(KVXDictionary{{"Class", KVXValue("MemoryTopic")}, {"Title", KVXValue("Memory")}}),
                 })}}),
            KVXValue(KVXDictionary{{"Class", KVXValue("MenuBarLayoutTopic")}, {"Title", KVXValue("Layout")}}),
            KVXValue(KVXDictionary{{"Class", KVXValue("PreferencesTopic")}, {"Title", KVXValue("General")}}),
        });
        // The loader and the four plain classes are registered before the hierarchy is built,
        // because building resolves each Class entry through the registry.
        registry_.setPageLoader(loader_);
        for (const char* name : {"ProcessorTopic", "MemoryTopic", "MenuBarLayoutTopic", "PreferencesTopic"})
            registry_.registerPlainTopicClass(name);
        // The result is dereferenced without a check, so the description above must always build.
        topics_ = std::move(*registry_.topicHierarchyForConfigurationDescription(&description));
    }

    ConfigurationWindowController& window() {
        // Built lazily, so storeFrame can run before construction. Resetting window_ makes the
        // next call build a fresh controller that reads the preferences again.
        if (!window_) {
            ConfigurationWindowController::Actions actions;
            actions.selectionDidChange = [this] { ++selectionChanges_; };
            actions.openPreferences = [this] { ++preferencesRequests_; };
            actions.openPrivacyInfo = [this] { ++privacyRequests_; };
            actions.openAboutPanel = [this] { commands_.emplace_back("about"); };
            actions.checkForUpdates = [this] { commands_.emplace_back("update"); };
            actions.contactAuthor = [this] { commands_.emplace_back("author"); };
            actions.contactWebSite = [this] { commands_.emplace_back("web"); };
            window_ = std::make_unique<ConfigurationWindowController>(std::move(actions));
            // The topics are handed over right after construction, before any test selects or
            // shows a page.
            window_->setConfigurationTopics(topics_);
        }
        return *window_;
    }
    // Walks one row per level, like an index path. {0, 1} takes row 0 of the top list (Monitors),
    // then row 1 of its children (Memory). Rows are not range-checked, so callers pass only
    // non-empty paths that exist.
    ConfigurationTopic& topicAt(std::initializer_list<std::size_t> path) {
        const ConfigurationTopic::TopicList* list = &topics_;
        ConfigurationTopic* topic = nullptr;
        for (std::size_t row : path) {
            topic = (*list)[row].get();
            list = &topic->children();
        }
        return *topic;
    }
    static QWidget* pageWidgetOf(const ConfigurationTopic& topic) {
        // Assumes the content view is a QtTopicPage, which holds for every leaf here. Group topics
        // have no page and must not be passed.
        return static_cast<const QtTopicPage*>(topic.contentView())->widget();
    }
    void storeFrame(const std::string& text) {
        // Writes the frame text straight into the domain's AnyHost scope, where the controller
        // looks for it.
        services_.preferences->setValue(kDomain, KVXPreferencesScope::AnyHost, ConfigurationWindowController::kFrameKey,
                                        KVXValue(text));
    }
    std::string storedFrame() {
        // Reads only the domain's own entries. A missing key yields an empty string rather than
        // failing.
        const KVXDictionary own = services_.preferences->copyDomain(kDomain, KVXPreferencesScope::AnyHost);
        const KVXValue* value = KVXFind(own, ConfigurationWindowController::kFrameKey);
        return value ? value->stringValue() : std::string();
    }

    test::TestServices services_;
    KVXTopicClassRegistry registry_;
    // Held in a shared pointer because the registry is handed the same loader.
    std::shared_ptr<TwoControlPageLoader> loader_ = std::make_shared<TwoControlPageLoader>();
    ConfigurationTopic::TopicList topics_;
    std::unique_ptr<ConfigurationWindowController> window_;
    int selectionChanges_ = 0;
    int preferencesRequests_ = 0;
    int privacyRequests_ = 0;
    std::vector<std::string> commands_;
};

TEST_F(ConfigurationWindowControllerTest, TheModelShowsTheTreeWithTitlesAndFindsItsPaths) {
    // A standalone model with no window, so only the model's own mapping is tested.
    QtTopicTreeModel model;
    model.setTopics(&topics_);
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 1);
    const QModelIndex monitors = model.index(0, 0);
    EXPECT_EQ(model.rowCount(monitors), 2);
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);
    EXPECT_TRUE(model.flags(monitors) & Qt::ItemIsSelectable) << "groups can be selected too";

    struct Case {
        KVXConfigurationWindow::IndexPath path;
        const char* title;  // null: no topic there
    };
    // Valid paths at both levels come first. Then come paths one past each list's end ({3} and
    // {0,2}), a child of a leaf ({1,0}) and the empty path, all of which must give an invalid
    // index.
    const Case cases[] = {
        {{0}, "Monitors"}, {{0, 0}, "Processor"}, {{0, 1}, "Memory"}, {{1}, "Layout"}, {{2}, "General"},
        {{3}, nullptr},    {{0, 2}, nullptr},     {{1, 0}, nullptr},  {{}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        const QModelIndex index = model.indexAtPath(c.path);
        if (!c.title) {
            EXPECT_FALSE(index.isValid());
            continue;
        }
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(index.data().toString().toStdString(), c.title);
        EXPECT_EQ(model.topicAtIndex(index)->displayTitle(), c.title);
        EXPECT_EQ(model.pathOfIndex(index), c.path);
        // Only second-level entries have Monitors as their parent. Top-level ones hang off the
        // invisible root.
        if (c.path.size() == 2) {
            EXPECT_EQ(model.parent(index), monitors);
        }
    }
    // Clearing the topic list must empty the model, not leave stale rows.
    model.setTopics(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ConfigurationWindowControllerTest, TheListShowsEveryGroupExpanded) {
    const QTreeView& outline = window().topicOutline();
    // The group is already expanded without the window being shown, so expansion happens when the
    // topics are set.
    EXPECT_TRUE(outline.isExpanded(window().topicModel().indexAtPath({0})));
    EXPECT_EQ(window().windowTitle(), "Vantrel");
}

TEST_F(ConfigurationWindowControllerTest, SelectingAPathSelectsItsTopicAndTellsTheController) {
    // Each valid selection fires selectionDidChange once, so the counter follows selections one
    // for one.
    window().selectTopicAtIndexPath({0, 1});
    EXPECT_EQ(window().selectedTopic(), &topicAt({0, 1}));
    EXPECT_EQ(selectionChanges_, 1);

    window().selectTopicAtIndexPath({2});
    EXPECT_EQ(window().selectedTopic(), &topicAt({2}));
    EXPECT_EQ(selectionChanges_, 2);

    // Row 7 lies past the three top-level rows.
    window().selectTopicAtIndexPath({7});
    EXPECT_EQ(window().selectedTopic(), nullptr) << "an invalid path selects nothing";
}

TEST_F(ConfigurationWindowControllerTest, ThePageAreaShowsTheTopicsPageAndTheTabKeyLeadsIntoIt) {
    ConfigurationTopic& memory = topicAt({0, 1});
    window().showPageOfTopic(&memory);
    QWidget* page = pageWidgetOf(memory);
    EXPECT_EQ(window().visiblePage(), page);
    // The page is reparented into the configuration box while it is visible.
    EXPECT_EQ(page->parentWidget(), &window().configurationBox());
    window().show();
    window().activateWindow();
    // Focus only moves in the active window, so the test waits up to five seconds for activation
    // before sending the key.
    ASSERT_TRUE(test::spinUntil([this] { return window().isActiveWindow(); }, 5s));
    window().topicOutline().setFocus();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // The tab goes to the outline directly. Focus must skip the label and land on the check box.
    QApplication::sendEvent(&window().topicOutline(), &tab);
    EXPECT_EQ(QApplication::focusWidget(), page->findChild<QWidget*>("firstControl"));
    window().hide();

    // A group has no page: the empty page shows, and the topic's page is let go.
    window().showPageOfTopic(&topicAt({0}));
    EXPECT_EQ(window().visiblePage(), &window().emptyConfigurationView());
    // Switching to a group detaches the earlier page by clearing its parent instead of deleting
    // it, because the topic still owns it.
    EXPECT_EQ(page->parentWidget(), nullptr);
    window().showPageOfTopic(nullptr);
    EXPECT_EQ(window().visiblePage(), &window().emptyConfigurationView());
}

TEST_F(ConfigurationWindowControllerTest, PagesOutliveTheWindowThatShowedThem) {
    ConfigurationTopic& general = topicAt({2});
    window().showPageOfTopic(&general);
    QPointer<QWidget> page = pageWidgetOf(general);
    // QPointer turns null only if the widget is deleted, so this detects the window destroying a
    // page it was only showing.
    window_.reset();
    EXPECT_FALSE(page.isNull()) << "the window deleted a page its topic owns";
}

TEST_F(ConfigurationWindowControllerTest, TheListAndThePageAreaKeepTheirMinimumWidths) {
    window().resize(900, 500);
    window().show();
    QSplitter& split = window().splitView();
    // Asking for a 20 px list makes the splitter clamp it up to the list minimum. The reverse
    // split clamps the page side.
    split.setSizes({20, 880});
    EXPECT_GE(split.sizes()[0], ConfigurationWindowController::kMinimumListWidth);
    split.setSizes({880, 20});
    EXPECT_GE(split.sizes()[1], ConfigurationWindowController::kMinimumPageWidth);
    // The controller's rule for the split view, which the window's minimums carry out.
    EXPECT_EQ(ApplicationDelegate::splitViewConstrainMinCoordinate(0),
              ConfigurationWindowController::kMinimumListWidth);
    // For a 1000 px span, the maximum coordinate leaves exactly kMinimumPageWidth on the right.
    // With a minimum of 300, for instance, the result would be 700.
    EXPECT_EQ(1000 - ApplicationDelegate::splitViewConstrainMaxCoordinate(1000, 1000),
              ConfigurationWindowController::kMinimumPageWidth);
    // The window's own minimum must fit both minimums side by side, or the splitter could not
    // honour them.
    EXPECT_GE(window().minimumSizeHint().width(),
              ConfigurationWindowController::kMinimumListWidth + ConfigurationWindowController::kMinimumPageWidth);
    window().hide();
}

TEST_F(ConfigurationWindowControllerTest, TheMenuCommandsReachTheControllerAndTheApplication) {
    // Throws on a missing action, so the test fails with a name instead of dereferencing null.
    auto action = [this](const char* name) {
        QAction* found = window().findChild<QAction*>(name);
        if (!found) throw std::logic_error(std::string("no action ") + name);
        return found;
    };
    EXPECT_EQ(action("preferencesAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(action("quitAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(action("quitAction")->text(), "Quit Vantrel");

    action("preferencesAction")->trigger();
    action("privacyAction")->trigger();
    EXPECT_EQ(preferencesRequests_, 1);
    EXPECT_EQ(privacyRequests_, 1);
    const std::pair<const char*, const char*> entries[] = {{"aboutAction", "About Vantrel"},
                                                           {"checkForUpdatesAction", "Check for Updates\u2026"},
                                                           {"contactAuthorAction", "Contact the Author\u2026"},
                                                           {"webSiteAction", "Web Site"}};
    // Each entry's title is checked and then triggered. The array's order therefore fixes the
    // expected order of commands_.
    for (const auto& [name, title] : entries) {
        EXPECT_EQ(action(name)->text(), QString::fromUtf8(title));
        action(name)->trigger();
    }
    EXPECT_EQ(commands_, (std::vector<std::string>{"about", "update", "author", "web"}));
    // Quit goes to the application service, recorded as exit status 0, rather than to any fixture
    // callback.
    action("quitAction")->trigger();
    EXPECT_EQ(services_.application->terminations, std::vector<int>{0});
}

TEST_F(ConfigurationWindowControllerTest, TheFrameTextIsFourNumbersWithASize) {
    struct Case {
        const char* text;
        std::optional<QRect> frame;
    };
    // Exactly four whitespace-separated integers with a positive width and height parse, and a
    // negative origin is allowed. Three or five numbers, words, a zero width, a negative height
    // and empty text all give nullopt.
    const Case cases[] = {
        {"10 20 800 600", QRect(10, 20, 800, 600)},
        {"-5 0 700 500", QRect(-5, 0, 700, 500)},
        {"10 20 800", std::nullopt},
        {"10 20 800 600 1", std::nullopt},
        {"a b c d", std::nullopt},
        {"1 2 0 5", std::nullopt},
        {"1 2 5 -5", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConfigurationWindowController::frameFromText(c.text), c.frame);
    }
}

TEST_F(ConfigurationWindowControllerTest, TheFrameIsKeptAndComesBackWhenItFitsAScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Placed inside the primary screen's available area, so the restore accepts it.
    const QRect inside(screen.left() + 10, screen.top() + 20, 700, 480);
    storeFrame(fmt::format("{} {} {} {}", inside.x(), inside.y(), inside.width(), inside.height()));
    // Building the window is what applies the stored frame, as the next two checks show.
    window();
    EXPECT_EQ(window().size(), inside.size());
    EXPECT_EQ(window().pos(), inside.topLeft());

    window().resize(720, 500);
    window().close();
    // Closing saves the frame as "x y width height". A window at 10,20 sized 720 by 500 would
    // store "10 20 720 500".
    EXPECT_EQ(storedFrame(), fmt::format("{} {} 720 500", window().x(), window().y()));

    // The next window() call builds a new controller. Its restoreFrame refuses a frame 2000 px
    // right of the screen as well as unparsable text.
    window_.reset();
    storeFrame(fmt::format("{} 0 700 480", screen.right() + 2000));
    EXPECT_FALSE(window().restoreFrame()) << "a frame on no screen stays unused";
    storeFrame("not a frame");
    EXPECT_FALSE(window().restoreFrame());
}

TEST_F(ConfigurationWindowControllerTest, ThePrivacyWindowShowsTheGivenText) {
    window().setPrivacyText("<p>Readings stay <b>here</b>.</p>");
    window().showPrivacyWindow();
    ASSERT_TRUE(window().privacyWindow()->isVisible());
    // Markup is dropped from the plain text, so only the words remain.
    EXPECT_EQ(window().privacyText()->toPlainText(), "Readings stay here.");
    // If this attribute were set, closing the privacy window as the last visible one could quit
    // the application.
    EXPECT_FALSE(window().privacyWindow()->testAttribute(Qt::WA_QuitOnClose))
        << "closing the privacy window must not end the program";
    window().privacyWindow()->close();
}

TEST_F(ConfigurationWindowControllerTest, TheShippedPrivacyTextNamesWhatIsReadStoredAndSent) {
    // Reads the resource from the built bundle with the English localization. VANTREL_BUILD_DIR is
    // a macro supplied by the build.
    const KVXBundle bundle(std::string(VANTREL_BUILD_DIR) + "/Vantrel.app/Contents", {"en"});
    const std::string path = bundle.pathForResource("Privacy", "html");
    ASSERT_FALSE(path.empty());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Each phrase is searched for as a plain substring anywhere in the file.
    for (const char* words : {"/proc", "/sys", "~/.config/vantrel", "reflector", "Check for Updates"})
        EXPECT_NE(text.str().find(words), std::string::npos) << words;
}

TEST_F(ConfigurationWindowControllerTest, TheWaitSheetIsWindowModalAndEndsOnce) {
    window().show();
    window().endLoginServiceWaitSheet();  // not shown: nothing happens
    QDialog* sheet = window().loginServiceWaitSheet();
    EXPECT_FALSE(sheet->isVisible());
    // Beginning the sheet shows the same dialog the getter returned, so the pointer stays valid
    // across begin and end.
    window().beginLoginServiceWaitSheet();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // A single end hides the sheet again, with no count of nested begins to unwind.
    window().endLoginServiceWaitSheet();
    EXPECT_FALSE(sheet->isVisible());
    window().hide();
}

// Clicks the button of the title in the alert that is open once the event
// loop runs, after setting its suppression check box.
void answerOpenAlert(const QString& button, bool suppress) {
    // The zero-delay timer fires only once the alert's own event loop runs. Scheduling it before
    // the blocking call is what lets the test answer an alert that is already open. Invisible
    // boxes are skipped. The check box is set before the click, so the result reads the wanted
    // state.
    QTimer::singleShot(0, [button, suppress] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            if (box->checkBox()) box->checkBox()->setChecked(suppress);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) b->click();
        }
    });
}

TEST_F(ConfigurationWindowControllerTest, AModalAlertGivesTheChosenButtonAndTheSuppressionBox) {
    const KVXAlert alert{KVXAlert::Style::Informational, "Message", "Details", {"Open pane", "Later"}};
    bool suppression = false;
    answerOpenAlert("Later", true);
    // Buttons are numbered in the order given, so "Later" is 1 and "Open pane" is 0. The box's
    // state is written back through the pointer.
    EXPECT_EQ(window().runModalAlert(alert, &suppression), 1);
    EXPECT_TRUE(suppression);

    answerOpenAlert("Open pane", false);
    EXPECT_EQ(window().runModalAlert(alert, &suppression), 0);
    EXPECT_FALSE(suppression);

    answerOpenAlert("Later", true);
    // With a null pointer the alert still returns the button, and no suppression state is written
    // anywhere.
    EXPECT_EQ(window().runModalAlert(alert, nullptr), 1) << "without a suppression box";
}

TEST_F(ConfigurationWindowControllerTest, ASheetAlertCompletesWithTheChosenButton) {
    window().show();
    std::vector<int> answers;
    window().beginSheetAlert({KVXAlert::Style::Warning, "Keep?", "", {"Allow", "Deny and cancel"}},
                             [&answers](int button) { answers.push_back(button); });
    // Found by object name as a child of the window, since the sheet is attached to it.
    auto* sheet = window().findChild<QMessageBox*>("sheetAlert");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(answers.empty()) << "the sheet does not block";
    for (QAbstractButton* b : sheet->buttons())
        if (b->text() == "Deny and cancel") b->click();
    // The completion runs once with the clicked button's index, here 1 for the second button.
    EXPECT_EQ(answers, std::vector<int>{1});
    window().hide();
}

}  // namespace
