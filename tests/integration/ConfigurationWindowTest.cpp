// The configuration window on a real X server: a private Xvfb display with
// openbox, this test's application on it (xcb), the topics of the shipped
// resources with their Qt pages, and the application's controller (or, where
// the test must see the requests topics make of it, a stand-in). Real
// pointer and key events (xdotool) select topics, tab from the list into a
// page, drag a row of the item order, move the splitter, open the General
// page with the Preferences shortcut and answer the keep-in-menu-bar sheet,
// and tick, drag and select all or none of the rows of the disk page's table,
// whose choices are read back from the settings file. The device pages are
// saved to screenshots as well.
// A monitor page and the layout page are saved to screenshots/ in the build
// folder, and with VANTREL_UPDATE_SCREENSHOTS set to docs/screenshots/.
//
// Each test needs a process of its own (ctest runs them so): the
// application is made on the test's display.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "configuration/ApplicationDelegate.h"
#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "configuration/MenuBarLayoutTopic.h"
#include "configuration/PreferencesTopic.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXPropertyList.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/configuration/ConfigurationWindowController.h"
#include "platform/qt/configuration/DeviceTableBox.h"
#include "platform/qt/configuration/DescribedTopicPage.h"
#include "platform/qt/configuration/QtTopicPage.h"
#include "platform/qt/configuration/QtTopicPageLoader.h"
#include "platform/qt/configuration/QtTopicTreeModel.h"
#include "platform/qt/services/QtRunLoop.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/FakeConfigurationHost.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const QStringList kTools = {"Xvfb", "openbox", "xdotool", "xprop", "import"};

class ConfigurationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QStringList missing = XDisplaySession::missingTools(kTools); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                         << " (scripts/install-deps installs xvfb, openbox, xdotool, x11-utils, imagemagick)";
        if (QCoreApplication::instance())
            GTEST_SKIP() << "the application already runs on another display: run each test in a process of its "
                            "own (ctest does)";
        // The application must be made on the display: the server is started
        // here, before the application exists, and the tools run on it.
        QProcess& xvfb =
            session.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                          QProcessEnvironment::systemEnvironment());
        QByteArray number;
        while (!number.contains('\n')) {
            ASSERT_TRUE(xvfb.waitForReadyRead(10000)) << "Xvfb gave no display number";
            number += xvfb.readAllStandardOutput();
        }
        display = ":" + QString::fromLatin1(number.trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display.toLocal8Bit());
        qtTestApplication();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        session.start("openbox", {"--sm-disable"}, environment(), QProcess::MergedChannels);
        ASSERT_TRUE(spinUntil([&] {
            const auto check = run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return check && check->contains("window id");
        })) << "openbox did not start";

        services.services().mainBundle = std::make_shared<KVXBundle>(
            std::string(VANTREL_BUILD_DIR) + "/Vantrel.app/Contents", std::vector<std::string>{"en"});
        services.services().runLoop = std::make_shared<QtRunLoop>();
        registry.setPageLoader(std::make_shared<QtTopicPageLoader>());
        registry.registerApplicationTopicClasses();
    }

    // The window with the topics of the shipped resources and a stand-in
    // controller that shows the selected topic's page.
    void openWithStandInController() {
        const auto description =
            KVXPropertyList::fromFile(services.services().mainBundle->pathForResource("Configuration", "plist"));
        ASSERT_TRUE(description);
        auto topics = registry.topicHierarchyForConfigurationDescription(&*description);
        ASSERT_TRUE(topics && !topics->empty());
        host.topics = std::move(*topics);
        window = std::make_unique<ConfigurationWindowController>(standInController());
        host.window = window.get();
        window->setConfigurationTopics(host.topics);
        for (ConfigurationTopic* leaf : leaves(host.topics)) leaf->completeLaunchSetup();
        showWindow();
    }
    // The window of the application's controller, which builds the topics.
    void openWithApplicationDelegate() {
        delegate = std::make_unique<ApplicationDelegate>(nullptr, &registry);
        window = std::make_unique<ConfigurationWindowController>(ConfigurationWindowController::actionsOf(*delegate));
        delegate->setConfigurationWindow(window.get());
        delegate->awakeFromNib();
        ASSERT_FALSE(delegate->configurationTopics().empty());
        delegate->completeLaunchSetupOfAllTopicsInList(delegate->configurationTopics());
        showWindow();
    }
    void showWindow() {
        window->resize(860, 600);
        window->show();
        ASSERT_TRUE(spinUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        spinFor(500ms);  // the window manager places and decorates it
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(session.runtime().path()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(session.config().path()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(session.data().path()));
        return environment;
    }
    // Runs a tool on the display; its output, or none when it fails.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(program, arguments);
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return tool.readAllStandardOutput();
    }
    bool click(QPoint at) const {
        return run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"})
            .has_value();
    }

    // Shows the selected topic's page, as the application's controller does.
    ConfigurationWindowController::Actions standInController() {
        ConfigurationWindowController::Actions actions;
        actions.selectionDidChange = [this] { window->showPageOfTopic(window->selectedTopic()); };
        actions.openPreferences = [this] {
            window->makeKeyAndOrderFront();
            if (auto path = pathOfClass("PreferencesTopic")) window->selectTopicAtIndexPath(*path);
        };
        actions.openPrivacyInfo = [this] { window->showPrivacyWindow(); };
        return actions;
    }

    static std::vector<ConfigurationTopic*> leaves(const ConfigurationTopic::TopicList& list) {
        std::vector<ConfigurationTopic*> out;
        for (const auto& topic : list) {
            if (topic->isLeafNode()) {
                out.push_back(topic.get());
            } else {
                for (ConfigurationTopic* leaf : leaves(topic->children())) out.push_back(leaf);
            }
        }
        return out;
    }
    std::optional<KVXConfigurationWindow::IndexPath> pathOfClass(std::string_view className) const {
        QtTopicTreeModel& model = window->topicModel();
        std::vector<QModelIndex> pending = {QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                if (model.topicAtIndex(index)->className() == className) return model.pathOfIndex(index);
                pending.push_back(index);
            }
        }
        return std::nullopt;
    }
    ConfigurationTopic& topicOfClass(std::string_view className) const {
        const auto path = pathOfClass(className);
        if (!path) throw std::logic_error("no topic of the class " + std::string(className));
        return *window->topicModel().topicAtIndex(window->topicModel().indexAtPath(*path));
    }
    static QWidget* pageOf(const ConfigurationTopic& topic) {
        const auto* page = dynamic_cast<const QtTopicPage*>(topic.contentView());
        return page ? page->widget() : nullptr;
    }

    // Where the row of the topic of the class lies on the screen.
    QPoint rowOfClass(std::string_view className) const {
        QTreeView& outline = window->topicOutline();
        const QModelIndex index = window->topicModel().indexAtPath(*pathOfClass(className));
        return outline.viewport()->mapToGlobal(outline.visualRect(index).center());
    }
    static QPoint centreOf(const QWidget& widget) { return widget.mapToGlobal(widget.rect().center()); }
    // A check box takes clicks on its box and its title only, at its left.
    static QPoint boxOf(const QCheckBox& box) { return box.mapToGlobal(QPoint(8, box.height() / 2)); }
    // A point on the screen (xdotool takes no negative coordinates).
    static QPoint onScreen(QPoint point) {
        return QPoint(std::clamp(point.x(), 1, 1022), std::clamp(point.y(), 1, 766));
    }

    // A real click on the topic's row; true once its page shows.
    bool selectByClick(std::string_view className) {
        if (!click(rowOfClass(className))) return false;
        QWidget* page = pageOf(topicOfClass(className));
        return spinUntil([&] { return page && window->visiblePage() == page && page->isVisible(); });
    }

    bool drag(QPoint from, QPoint to) const {
        if (!run("xdotool", {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"}))
            return false;
        for (int step = 1; step <= 6; ++step) {
            const QPoint at = from + (to - from) * step / 6;
            spinFor(60ms);
            if (!run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())})) return false;
        }
        spinFor(100ms);
        const bool released = run("xdotool", {"mouseup", "1"}).has_value();
        spinFor(200ms);
        return released;
    }

    // A drag within this program: the toolkit runs the drag in a loop of its
    // own once it starts, so the whole gesture is handed to xdotool at once
    // while this program's events keep running.
    bool dragInOneGesture(QPoint from, QPoint to) {
        QStringList steps = {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = from + (to - from) * step / 8;
            steps << "sleep"
                  << "0.1"
                  << "mousemove" << QString::number(at.x()) << QString::number(at.y());
        }
        steps << "sleep"
              << "0.3"
              << "mouseup"
              << "1";
        QProcess xdotool;
        xdotool.setProcessEnvironment(environment());
        xdotool.start("xdotool", steps);
        if (!spinUntil([&] { return xdotool.state() == QProcess::NotRunning; })) return false;
        spinFor(300ms);
        return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    }
    std::vector<std::string> storedItemOrder() const {
        const KVXDictionary stored =
            services.preferences->copyDomain("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost);
        std::vector<std::string> order;
        if (const KVXValue* value = KVXFind(stored, "MenuBarLayoutTopic-BarItemOrder"); value && value->isArray())
            for (const KVXValue& name : value->arrayValue()) order.push_back(name.stringValue());
        return order;
    }

    // The window as the screen shows it, saved under the name.
    void saveScreenshot(const QString& name) {
        spinFor(500ms);
        const auto png = run("import", {"-window", QString::number(window->winId()), "png:-"});
        ASSERT_TRUE(png);
        const QImage shown = QImage::fromData(*png, "PNG");
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.size(), window->size());
        QDir().mkpath(QStringLiteral(VANTREL_BUILD_DIR "/screenshots"));
        EXPECT_TRUE(shown.save(QStringLiteral(VANTREL_BUILD_DIR "/screenshots/") + name, "PNG"));
        if (qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")) {
            QDir().mkpath(QStringLiteral(VANTREL_SOURCE_DIR "/docs/screenshots"));
            EXPECT_TRUE(shown.save(QStringLiteral(VANTREL_SOURCE_DIR "/docs/screenshots/") + name, "PNG"));
        }
    }

    // The session (the server and the window manager, and the private
    // folders) outlives everything shown on its display.
    XDisplaySession session;
    QString display;
    TestServices services;
    KVXTopicClassRegistry registry;
    FakeConfigurationHost host;
    std::unique_ptr<ApplicationDelegate> delegate;
    std::unique_ptr<ConfigurationWindowController> window;
};

TEST_F(ConfigurationWindowTest, TheListLeadsToThePagesAndTheSplitterKeepsBothSides) {
    ASSERT_NO_FATAL_FAILURE(openWithApplicationDelegate());
    ASSERT_TRUE(run("xdotool", {"search", "--onlyvisible", "--name", "^Vantrel$"})) << "the window is not mapped";
    EXPECT_EQ(window->visiblePage(), &window->emptyConfigurationView()) << "nothing is selected at first";

    // A click on a topic shows its page; Tab leads from the list into it.
    ASSERT_TRUE(selectByClick("MemoryTopic")) << "clicking the Memory row did not show its page";
    ASSERT_TRUE(run("xdotool", {"key", "Tab"}));
    auto* showInMenuBar = pageOf(topicOfClass("MemoryTopic"))->findChild<QCheckBox*>("showInMenuBar");
    EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == showInMenuBar; }, 3s))
        << "Tab from the list did not reach the page's switch";
    ASSERT_TRUE(selectByClick("ProcessorTopic"));
    saveScreenshot(QStringLiteral("configuration-monitor.png"));
    ASSERT_TRUE(selectByClick("MenuBarLayoutTopic"));
    saveScreenshot(QStringLiteral("configuration-layout.png"));

    // The first row of the item order dragged onto the gap below the second
    // trades places with it, and the order is stored.
    auto* layoutPage = qobject_cast<DescribedTopicPage*>(pageOf(topicOfClass("MenuBarLayoutTopic")));
    ASSERT_TRUE(layoutPage && layoutPage->kind() == DescribedTopicPage::Kind::Layout);
    auto* itemOrderTable = layoutPage->findChild<QListView*>("itemOrderTable");
    ASSERT_TRUE(itemOrderTable);
    QListView& table = *itemOrderTable;
    const QAbstractItemModel& rows = *table.model();
    ASSERT_GE(rows.rowCount(), 3);
    const QString first = rows.index(0, 0).data(Qt::UserRole).toString();
    const QString second = rows.index(1, 0).data(Qt::UserRole).toString();
    const QRect firstRow = table.visualRect(rows.index(0, 0));
    const QRect thirdRow = table.visualRect(rows.index(2, 0));
    ASSERT_TRUE(dragInOneGesture(table.viewport()->mapToGlobal(firstRow.center()),
                                 table.viewport()->mapToGlobal(QPoint(thirdRow.center().x(), thirdRow.top() + 2))));
    EXPECT_EQ(rows.index(0, 0).data(Qt::UserRole).toString(), second) << "the dragged row did not move";
    EXPECT_EQ(rows.index(1, 0).data(Qt::UserRole).toString(), first);
    const std::vector<std::string> order = storedItemOrder();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], second.toStdString());
    EXPECT_EQ(order[1], first.toStdString());

    // The splitter dragged far to either side stops at the minimums, and moves.
    QSplitter& split = window->splitView();
    const QPoint handle = centreOf(*split.handle(1));
    ASSERT_TRUE(drag(handle, onScreen(handle - QPoint(400, 0))));
    EXPECT_GE(split.sizes()[0], ConfigurationWindowController::kMinimumListWidth);
    EXPECT_LE(split.sizes()[0], ConfigurationWindowController::kMinimumListWidth + 10) << "the splitter did not move";
    const QPoint moved = centreOf(*split.handle(1));
    ASSERT_TRUE(drag(moved, onScreen(moved + QPoint(800, 0))));
    EXPECT_GE(split.sizes()[1], ConfigurationWindowController::kMinimumPageWidth);
    EXPECT_LE(split.sizes()[1], ConfigurationWindowController::kMinimumPageWidth + 10) << "the splitter did not move";

    // The Preferences item of the application menu, and its shortcut, show the General page.
    QWidget* general = pageOf(topicOfClass("PreferencesTopic"));
    QMenuBar& bar = *window->menuBar();
    QAction* applicationMenu = bar.actions().value(0);
    auto* preferences = window->findChild<QAction*>("preferencesAction");
    ASSERT_TRUE(applicationMenu && applicationMenu->menu() && preferences);
    ASSERT_TRUE(click(bar.mapToGlobal(bar.actionGeometry(applicationMenu).center())));
    QMenu& menu = *applicationMenu->menu();
    ASSERT_TRUE(spinUntil([&] { return menu.isVisible(); }, 3s)) << "the application menu did not open";
    spinFor(200ms);
    ASSERT_TRUE(click(menu.mapToGlobal(menu.actionGeometry(preferences).center())));
    EXPECT_TRUE(spinUntil([&] { return window->visiblePage() == general; }, 3s))
        << "Preferences\u2026 did not open the General page";
    EXPECT_EQ(window->selectedTopic(), &topicOfClass("PreferencesTopic"));

    ASSERT_TRUE(selectByClick("MemoryTopic"));
    ASSERT_TRUE(run("xdotool", {"key", "ctrl+comma"}));
    EXPECT_TRUE(spinUntil([&] { return window->visiblePage() == general; }, 3s))
        << "Ctrl+, did not open the General page";
    EXPECT_EQ(window->selectedTopic(), &topicOfClass("PreferencesTopic"));
}

TEST_F(ConfigurationWindowTest, KeepingTheAgentIsConfirmedOnASheet) {
    ASSERT_NO_FATAL_FAILURE(openWithStandInController());
    ASSERT_TRUE(selectByClick("PreferencesTopic"));
    auto* page = qobject_cast<DescribedTopicPage*>(pageOf(topicOfClass("PreferencesTopic")));
    ASSERT_TRUE(page && page->kind() == DescribedTopicPage::Kind::Options);
    auto* keepInMenuBar = page->findChild<QCheckBox*>("keepInMenuBar");
    ASSERT_TRUE(keepInMenuBar);
    QCheckBox& keep = *keepInMenuBar;
    ASSERT_FALSE(keep.isChecked());

    // Clicks the sheet's default (confirming) button or the other one.
    auto answerSheet = [&](bool confirm) {
        QMessageBox* sheet = nullptr;
        if (!spinUntil([&] {
                sheet = window->findChild<QMessageBox*>("sheetAlert");
                return sheet && sheet->isVisible();
            }))
            return false;
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        QAbstractButton* target = nullptr;
        for (QAbstractButton* button : sheet->buttons())
            if ((button == static_cast<QAbstractButton*>(sheet->defaultButton())) == confirm) target = button;
        if (!target) return false;
        spinFor(300ms);
        return click(centreOf(*target));
    };

    // Denied: the agent is not kept, the switch goes back off.
    ASSERT_TRUE(click(boxOf(keep)));
    ASSERT_TRUE(answerSheet(false)) << "no sheet appeared for switching on";
    EXPECT_TRUE(spinUntil([&] { return !window->findChild<QMessageBox*>("sheetAlert") && !keep.isChecked(); }, 5s))
        << "the sheet stayed or the switch stayed on";
    EXPECT_TRUE(host.keepRequests.empty());

    // Confirmed: the agent is kept and the switch stays on.
    ASSERT_TRUE(click(boxOf(keep)));
    ASSERT_TRUE(answerSheet(true));
    EXPECT_TRUE(spinUntil([&] { return host.keepRequests == std::vector<bool>{true}; }, 5s));
    EXPECT_TRUE(keep.isChecked());
}

// The disk page's table on the screen: rows of disks stored before (absent
// here, whatever this machine has) are unticked and ticked again, dragged to
// a new place, and all selected and none; each choice reaches the settings
// file at once.
TEST_F(ConfigurationWindowTest, TheDiskTableIsTickedDraggedAndSelectedByTheUser) {
    constexpr const char* kDomain = "com.veltrax.demo.vantrel";
    const std::string folder = session.config().path() + "/vantrel";
    KVXServices installed = KVXServices::current();
    installed.preferences = std::make_shared<XdgPreferencesStore>(folder, "vantrel-test-host");
    KVXServices::install(installed);
    installed.preferences->setValue(
        kDomain, KVXPreferencesScope::CurrentHost, "DiskTopic-MonitoredDisks",
        KVXValue(KVXArray{KVXValue("test-disk-A"), KVXValue("test-disk-B"), KVXValue("test-disk-C")}));
    // What the file holds, as a new store reads it.
    auto storedDisks = [&] {
        XdgPreferencesStore file(folder, "vantrel-test-host");
        const KVXDictionary stored = file.copyDomain(kDomain, KVXPreferencesScope::CurrentHost);
        std::vector<std::string> disks;
        if (const KVXValue* value = KVXFind(stored, "DiskTopic-MonitoredDisks"); value && value->isArray())
            for (const KVXValue& disk : value->arrayValue()) disks.push_back(disk.stringValue());
        return disks;
    };
    using Disks = std::vector<std::string>;

    ASSERT_NO_FATAL_FAILURE(openWithStandInController());
    ASSERT_TRUE(selectByClick("DiskTopic"));
    auto* page = qobject_cast<DescribedTopicPage*>(pageOf(topicOfClass("DiskTopic")));
    ASSERT_TRUE(page && page->kind() == DescribedTopicPage::Kind::Monitor);
    ASSERT_EQ(page->deviceTables().size(), 1u);
    DeviceTableBox& box = *page->deviceTables().front();
    QTableView& table = box.table();
    DeviceRowTableModel& model = box.model();
    const int show = model.columnOfKind(DeviceRowTableModel::ColumnKind::Selected);
    const int name = model.columnOfKind(DeviceRowTableModel::ColumnKind::Name);
    const int status = model.columnOfKind(DeviceRowTableModel::ColumnKind::Status);
    ASSERT_GE(model.rowCount(), 3);
    auto names = [&](int count) {
        Disks shown;
        for (int row = 0; row < count; ++row) shown.push_back(model.index(row, name).data().toString().toStdString());
        return shown;
    };
    ASSERT_EQ(names(3), (Disks{"test-disk-A", "test-disk-B", "test-disk-C"})) << "the stored disks come first";
    EXPECT_EQ(model.index(1, status).data().toString(), DeviceRowTableModel::notConnectedText());
    EXPECT_GE(page->width(), ConfigurationWindowController::kMinimumPageWidth);
    saveScreenshot(QStringLiteral("configuration-disks.png"));

    // The tick box of a row, where the style draws it.
    auto tickOf = [&](int row) {
        QStyleOptionViewItem option;
        option.initFrom(table.viewport());
        option.rect = table.visualRect(model.index(row, show));
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = table.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &table);
        return table.viewport()->mapToGlobal(box.isValid() ? box.center() : option.rect.center());
    };
    ASSERT_TRUE(click(tickOf(1)));
    EXPECT_TRUE(spinUntil(
        [&] {
            return storedDisks() == Disks{"test-disk-A", "test-disk-C"};
        },
        5s))
        << "unticking the absent disk B did not drop it from the file";
    EXPECT_EQ(model.index(1, show).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // A second click, not a double click.
    spinFor(std::chrono::milliseconds(QApplication::doubleClickInterval() + 200));
    ASSERT_TRUE(click(tickOf(1)));
    EXPECT_TRUE(spinUntil(
        [&] {
            return storedDisks() == Disks{"test-disk-A", "test-disk-B", "test-disk-C"};
        },
        5s))
        << "ticking B again did not store it in table order";

    // The first row, taken by its name, dropped at the top of the third row
    // lands between the second and the third.
    const QRect firstRow = table.visualRect(model.index(0, name));
    const QRect thirdRow = table.visualRect(model.index(2, name));
    ASSERT_TRUE(dragInOneGesture(table.viewport()->mapToGlobal(firstRow.center()),
                                 table.viewport()->mapToGlobal(QPoint(thirdRow.center().x(), thirdRow.top() + 2))));
    EXPECT_EQ(names(3), (Disks{"test-disk-B", "test-disk-A", "test-disk-C"})) << "the dragged row did not move";
    EXPECT_TRUE(spinUntil([&] { return storedDisks() == Disks{"test-disk-B", "test-disk-A", "test-disk-C"}; }, 5s));

    // None, then all: every row, in table order, present disks included.
    ASSERT_TRUE(click(centreOf(box.selectNoneButton())));
    EXPECT_TRUE(spinUntil([&] { return storedDisks().empty(); }, 5s)) << "Select None did not empty the list";
    ASSERT_TRUE(click(centreOf(box.selectAllButton())));
    EXPECT_TRUE(spinUntil([&] { return storedDisks() == names(model.rowCount()); }, 5s))
        << "Select All did not store every row";
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.index(row, show).data(Qt::CheckStateRole).toInt(), Qt::Checked) << "row " << row;

    // The other device pages as this machine fills them.
    for (const auto& [className, picture] : {std::pair{"NetworkTopic", "configuration-network.png"},
                                             std::pair{"FileSystemTopic", "configuration-volumes.png"},
                                             std::pair{"ActivityTopic", "configuration-activity.png"}}) {
        ASSERT_TRUE(selectByClick(className)) << className;
        saveScreenshot(QString::fromLatin1(picture));
    }
}

}  // namespace
