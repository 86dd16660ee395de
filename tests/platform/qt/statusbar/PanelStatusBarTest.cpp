// The agent's status bar picks its backend as the desktop changes (a panel
// host of ours, a tray watcher, X11) and moves every item across without the
// agent noticing; hosts reach it through /Strips on the session bus.

#include "platform/qt/statusbar/PanelStatusBar.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>
#include <tuple>

#include "menubar/KVXBezierPath.h"
#include "menubar/KVXCanvas.h"
#include "menubar/KVXMenu.h"
#include "platform/qt/menus/QtMenu.h"
#include "platform/qt/statusbar/AppletStatusBar.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"
#include "platform/qt/statusbar/StripColors.h"
#include "platform/qt/statusbar/StripService.h"
#include "platform/qt/statusbar/TrayIconFolder.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/qt/StatusNotifierWatcherHost.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

class Strip : public KVXStatusItemContent {
public:
    // Highlighted while its menu is open, as the items are.
    void drawRect(KVXCanvas& canvas, const KVXRect&) override {
        canvas.fill(KVXBezierPath::rect(KVXRect(0, 0, 30, 22)),
                    KVXColor::systemColor(showingMenu ? KVXSystemColor::HighlightedMenuText : KVXSystemColor::Text));
    }
    void mouseDown() override { ++mouseDowns; }
    std::string valuesText() const override { return values; }
    bool isShowingMenu() const override { return showingMenu; }
    int mouseDowns = 0;
    std::string values;
    bool showingMenu = false;
};

// A strip whose click opens its item's menu and which is highlighted while
// it is open, as the menu-bar view does.
class MenuStrip : public Strip {
public:
    void mouseDown() override {
        ++mouseDowns;
        showingMenu = true;
        if (!item) return;
        item->setNeedsDisplay();
        item->popUpMenu();
    }
    void menuDidClose() override {
        showingMenu = false;
        if (item) item->setNeedsDisplay();
    }
    KVXStatusItem* item = nullptr;
};

// A call from the host's connection, answered by the bar on this same
// thread: the event loop runs while it waits.
template <typename... Args>
QDBusMessage callAndWait(QDBusInterface& interface, const QString& method, Args&&... args) {
    QDBusPendingCall pending = interface.asyncCall(method, std::forward<Args>(args)...);
    test::spinUntil([&] { return pending.isFinished(); });
    return pending.reply();
}

// The same without an interface object, which would first look the object
// up with a blocking call this thread cannot answer.
class StripsCaller {
public:
    explicit StripsCaller(QDBusConnection connection) : connection_(std::move(connection)) {}
    template <typename... Args>
    QDBusMessage asyncCallAndWait(const QString& method, Args&&... args) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), StripService::kObjectPath,
                                           "com.veltrax.demo.vantrelmenu.Strips", method);
        call.setArguments({argument(args)...});
        QDBusPendingCall pending = connection_.asyncCall(call);
        test::spinUntil([&] { return pending.isFinished(); });
        return pending.reply();
    }

private:
    static QVariant argument(const char* text) { return QString::fromUtf8(text); }
    static QVariant argument(int number) { return number; }
    QDBusConnection connection_;
};

template <typename... Args>
QDBusMessage callAndWait(StripsCaller& caller, const QString& method, Args&&... args) {
    return caller.asyncCallAndWait(method, std::forward<Args>(args)...);
}

class PanelStatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        hostsFolder = *TrayIconFolder::privateRuntimeFolder("hosts");
    }
    void TearDown() override {
        for (auto& process : hostProcesses) {
            process->kill();
            process->waitForFinished(3000);
        }
        qunsetenv("XDG_RUNTIME_DIR");
    }

    PanelStatusBar::Backends backends(bool window = true) {
        PanelStatusBar::Backends b;
        b.offscreen = offscreen;
        b.tray = [this] {
            auto bar = std::make_unique<test::TestStatusBar>();
            trayBar = bar.get();
            ++traysMade;
            return bar;
        };
        if (window)
            b.window = [this] {
                auto bar = std::make_unique<test::TestStatusBar>();
                windowBar = bar.get();
                return bar;
            };
        b.stripsFolder = TrayIconFolder::createInRuntimeFolder("strips");
        b.hostsFolder = hostsFolder;
        return b;
    }

    // The memory item in the bar, drawn by `content` (which opens its menu).
    static std::unique_ptr<KVXStatusItem> memoryItem(PanelStatusBar& bar, MenuStrip& content, double length) {
        auto item = bar.statusItemWithVariableLength();
        content.item = item.get();
        item->setAutosaveName("KVXMemoryMonitorItem");
        item->setLength(length);
        item->setContent(&content);
        return item;
    }

    // A host of ours announces itself, with a process of its own.
    QString announceHost(const QString& kind) {
        auto process = std::make_unique<QProcess>();
        process->start("sleep", {"300"});
        EXPECT_TRUE(process->waitForStarted(5000));
        const QString path = hostsFolder + '/' + kind + '.' + QString::number(process->processId());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        hostProcesses.push_back(std::move(process));
        return path;
    }

    QTemporaryDir runtime;
    QString hostsFolder;
    std::shared_ptr<OffscreenStatusBar> offscreen = std::make_shared<OffscreenStatusBar>();
    test::TestStatusBar* trayBar = nullptr;
    test::TestStatusBar* windowBar = nullptr;
    int traysMade = 0;
    std::vector<std::unique_ptr<QProcess>> hostProcesses;
};

TEST_F(PanelStatusBarTest, AutoPrefersAHostOfOursThenTheTrayThenTheWindowThenImages) {
    {
        PanelStatusBar bar(StatusBarMode::Auto, backends(false));
        EXPECT_EQ(bar.currentBackend(), StatusBarMode::Offscreen);
        EXPECT_EQ(bar.backend(), offscreen.get());
    }
    PanelStatusBar bar(StatusBarMode::Auto, backends());
    EXPECT_EQ(bar.currentBackend(), StatusBarMode::Window);

    // A tray appears, then a host of ours, each taking over at once; then they leave again.
    auto watcher = std::make_unique<test::StatusNotifierWatcherHost>();
    ASSERT_TRUE(watcher->isServing());
    ASSERT_TRUE(test::spinUntil([&] { return bar.currentBackend() == StatusBarMode::Tray; }));
    const QString host = announceHost("plasma");
    ASSERT_TRUE(test::spinUntil([&] { return bar.currentBackend() == StatusBarMode::Applet; }));
    ASSERT_TRUE(bar.appletBar());
    ASSERT_TRUE(QFile::remove(host));
    ASSERT_TRUE(test::spinUntil([&] { return bar.currentBackend() == StatusBarMode::Tray; }));
    watcher.reset();
    ASSERT_TRUE(test::spinUntil([&] { return bar.currentBackend() == StatusBarMode::Window; }));

    // A forced mode stays whatever comes.
    PanelStatusBar forced(StatusBarMode::Tray, backends());
    announceHost("gnome");
    test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(forced.currentBackend(), StatusBarMode::Tray);
}

TEST_F(PanelStatusBarTest, ItemsMoveAcrossBackendsWithEverythingTheAgentSet) {
    PanelStatusBar bar(StatusBarMode::Auto, backends());
    ASSERT_EQ(bar.currentBackend(), StatusBarMode::Window);
    Strip content;
    auto menu = std::make_shared<KVXMenu>();
    auto item = bar.statusItemWithVariableLength();
    item->setAutosaveName("KVXCPUMonitorItem");
    item->setRemovalAllowed(true);
    item->setLength(30);
    item->setMenu(menu);
    item->setContent(&content);
    ASSERT_EQ(windowBar->items.size(), 1u);
    windowBar->items.front()->popUpMenu();
    EXPECT_TRUE(windowBar->items.front()->isMenuOpen);

    // To the tray: the open menu closes, the window's item goes, the tray's has it all.
    auto watcher = std::make_unique<test::StatusNotifierWatcherHost>();
    ASSERT_TRUE(test::spinUntil([&] { return bar.currentBackend() == StatusBarMode::Tray; }));
    ASSERT_EQ(trayBar->items.size(), 1u);
    test::TestStatusItem& tray = *trayBar->items.front();
    EXPECT_EQ(tray.autosaveName(), "KVXCPUMonitorItem");
    EXPECT_TRUE(tray.removalAllowed);
    EXPECT_EQ(tray.length(), 30);
    EXPECT_EQ(tray.menu(), menu);
    EXPECT_EQ(tray.content(), &content);

    // Later changes reach the backend's item; clicks reach the agent's content.
    item->setLength(44);
    EXPECT_EQ(tray.length(), 44);
    item->setNeedsDisplay();
    EXPECT_GE(tray.needsDisplayCount, 1);
    item->popUpMenu();
    EXPECT_TRUE(tray.isMenuOpen);

    // The user removes the item from the tray: the agent hears it.
    bool reported = true;
    item->setVisibilityHandler([&](bool visible) { reported = visible; });
    tray.removeByUser();
    EXPECT_FALSE(reported);
    EXPECT_FALSE(item->isVisible());

    item.reset();
    EXPECT_TRUE(trayBar->items.empty());
}

TEST_F(PanelStatusBarTest, HostsReachTheStripsOverTheBus) {
    PanelStatusBar bar(StatusBarMode::Applet, backends());
    ASSERT_EQ(bar.currentBackend(), StatusBarMode::Applet);
    Strip content;
    auto item = bar.statusItemWithVariableLength();
    item->setAutosaveName("KVXMemoryMonitorItem");
    item->setLength(30);
    item->setContent(&content);
    bar.appletBar()->publishNow();

    // A host's own connection, as a host in another process has.
    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "strip-host");
    ASSERT_TRUE(host.isConnected());
    const QString agent = QDBusConnection::sessionBus().baseService();
    QDBusInterface strips(agent, StripService::kObjectPath, "com.veltrax.demo.vantrelmenu.Strips", host);
    QDBusReply<StripRecordList> list = callAndWait(strips, "GetStrips");
    ASSERT_TRUE(list.isValid()) << list.error().message().toStdString();
    ASSERT_EQ(list.value().size(), 1);
    EXPECT_EQ(list.value().front().topic, "MemoryTopic");
    EXPECT_EQ(list.value().front().title, "Memory");
    EXPECT_TRUE(QFile::exists(list.value().front().path));
    EXPECT_EQ(list.value().front().height, 22);

    // PopUpMenu clicks the item; bad or unknown topics are refused.
    QDBusMessage popped = callAndWait(strips, "PopUpMenu", "MemoryTopic", 10, 20, "top");
    EXPECT_EQ(popped.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(test::spinUntil([&] { return content.mouseDowns == 1; }));
    for (const char* topic : {"DiskTopic", "Memory Topic;rm", ""}) {
        QDBusMessage refused = callAndWait(strips, "PopUpMenu", topic, 10, 20, "top");
        EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage) << topic;
    }

    // The host's colours are the strips' while the applet bar is in use; bad ones are refused.
    QDBusMessage colours = callAndWait(strips, "SetPanelColors", "#eeeeee", "#202020");
    EXPECT_EQ(colours.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(test::spinUntil([] { return StripColors::shared().text() == QColor("#eeeeee"); }));
    for (const char* text : {"white", "#12345", "#eeeeee; x"})
        EXPECT_EQ(callAndWait(strips, "SetPanelColors", text, "").type(), QDBusMessage::ErrorMessage) << text;
    EXPECT_EQ(StripColors::shared().text(), QColor("#eeeeee"));
    callAndWait(strips, "SetPanelColors", "", "");
    EXPECT_TRUE(test::spinUntil([] { return StripColors::shared().text() != QColor("#eeeeee"); }));
    QDBusConnection::disconnectFromBus("strip-host");
}

// A host short of room: the strips never take more than it tells, the last
// ones fold into the overflow strip (listed, with a tool tip naming them and
// a menu); nonsense gives back the whole room and is refused. Hosts place
// strips and read their tool tips.
TEST_F(PanelStatusBarTest, HostsTellTheirRoomAndPlacesAndReadToolTips) {
    PanelStatusBar bar(StatusBarMode::Applet, backends());
    ASSERT_EQ(bar.currentBackend(), StatusBarMode::Applet);
    std::vector<std::unique_ptr<Strip>> contents;
    std::vector<std::unique_ptr<KVXStatusItem>> items;
    for (const char* name : {"KVXMemoryMonitorItem", "KVXDiskMonitorItem", "KVXNetMonitorItem"}) {
        contents.push_back(std::make_unique<Strip>());
        contents.back()->values = std::string(name).substr(3, 4) + " 12%";
        items.push_back(bar.statusItemWithVariableLength());
        items.back()->setAutosaveName(name);
        items.back()->setLength(60);
        items.back()->setContent(contents.back().get());
    }
    bar.appletBar()->publishNow();

    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "strip-host");
    ASSERT_TRUE(host.isConnected());
    StripsCaller strips(host);
    auto shown = [&] {
        QStringList topics;
        const QDBusReply<StripRecordList> list = callAndWait(strips, "GetStrips");
        int length = 0;
        for (const StripRecord& record : list.value()) {
            topics << record.topic;
            length += record.width;
        }
        return std::pair(topics, length);
    };
    auto stripFiles = [&] {
        return QDir(runtime.path() + "/vantrel/strips").entryList({"strip-*.png"}, QDir::Files, QDir::Name);
    };
    EXPECT_EQ(shown().first, QStringList({"MemoryTopic", "DiskTopic", "NetworkTopic"}));

    ASSERT_EQ(callAndWait(strips, "SetPanelSpace", 100, 22, "horizontal", 0).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::spinUntil([&] { return shown().first.size() == 2; }));
    const auto [topics, length] = shown();
    EXPECT_EQ(topics, QStringList({"MemoryTopic", "MoreStrips"}));
    EXPECT_LE(length, 100);
    const QStringList files = stripFiles();
    EXPECT_EQ(files.filter("DiskTopic").size() + files.filter("NetworkTopic").size(), 0)
        << files.join(' ').toStdString();
    ASSERT_EQ(files.filter(QRegularExpression("^strip-01-MoreStrips-")).size(), 1) << files.join(' ').toStdString();
    QDBusReply<QString> folded = callAndWait(strips, "GetToolTip", "MoreStrips");
    EXPECT_EQ(folded.value(), "Disks: Disk 12%\nNetwork: NetM 12%");
    QDBusReply<QString> tip = callAndWait(strips, "GetToolTip", "MemoryTopic");
    EXPECT_EQ(tip.value(), "Memo 12%");
    // While a menu is open no strip has a tool tip, on the bus or in the
    // index: a host showing one as the pointer crosses the panel would cover
    // the menu.
    contents[0]->showingMenu = true;
    items[0]->setNeedsDisplay();
    bar.appletBar()->publishNow();
    EXPECT_EQ(QDBusReply<QString>(callAndWait(strips, "GetToolTip", "MemoryTopic")).value(), "");
    EXPECT_EQ(QDBusReply<QString>(callAndWait(strips, "GetToolTip", "MoreStrips")).value(), "");
    QFile index(runtime.path() + "/vantrel/strips/index");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = index.readAll().split('\n');
    EXPECT_EQ(lines.size(), 3);  // two strips and the empty rest after the last line break
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) continue;
        EXPECT_TRUE(line.endsWith('\t')) << line.toStdString();
    }
    contents[0]->showingMenu = false;
    items[0]->setNeedsDisplay();
    bar.appletBar()->publishNow();
    EXPECT_EQ(QDBusReply<QString>(callAndWait(strips, "GetToolTip", "MemoryTopic")).value(), "Memo 12%");
    EXPECT_EQ(callAndWait(strips, "PopUpMenu", "MoreStrips", 10, 22, "top").type(), QDBusMessage::ReplyMessage);

    // Nonsense: the whole room again, refused.
    for (const auto& [length, thickness, orientation] :
         {std::tuple(-1, 22, "horizontal"), std::tuple(100, 22, "diagonal"), std::tuple(100, -3, "vertical")}) {
        callAndWait(strips, "SetPanelSpace", 100, 22, "horizontal", 0);
        EXPECT_EQ(callAndWait(strips, "SetPanelSpace", length, thickness, orientation, 0).type(),
                  QDBusMessage::ErrorMessage)
            << length << " " << thickness << " " << orientation;
        EXPECT_TRUE(test::spinUntil([&] { return shown().first.size() == 3; })) << orientation;
    }
    EXPECT_TRUE(stripFiles().filter("MoreStrips").isEmpty());

    // A strip's place is its frame on screen (where the open menu slides to).
    EXPECT_EQ(callAndWait(strips, "SetStripPlace", "DiskTopic", 300, 0, 60, 22, "top").type(),
              QDBusMessage::ReplyMessage);
    auto* panelItem = static_cast<PanelStatusItem*>(items[1].get());
    EXPECT_EQ(panelItem->screenFrame(), KVXRect(300, 0, 60, 22));
    EXPECT_EQ(callAndWait(strips, "SetStripPlace", "FanTopic", 0, 0, 60, 22, "top").type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(callAndWait(strips, "GetToolTip", "FanTopic").type(), QDBusMessage::ErrorMessage);
    QDBusConnection::disconnectFromBus("strip-host");
}

// PopUpMenu opens the menu where the host says: beside the strip at a panel's
// edge, or at the point given for any other edge ("pointer"); a point on no
// screen, or (0, 0), opens it at the strip's place. The agent's own idea of
// the pointer (stale under Xwayland) never counts.
TEST_F(PanelStatusBarTest, PopUpMenuOpensWhereTheHostSaysNeverAtTheCursor) {
    class MenuStrip : public Strip {
    public:
        void mouseDown() override {
            Strip::mouseDown();
            if (item) item->popUpMenu();
        }
        KVXStatusItem* item = nullptr;
    };
    PanelStatusBar bar(StatusBarMode::Applet, backends());
    ASSERT_EQ(bar.currentBackend(), StatusBarMode::Applet);
    MenuStrip content;
    auto item = bar.statusItemWithVariableLength();
    content.item = item.get();
    item->setAutosaveName("KVXMemoryMonitorItem");
    item->setLength(30);
    item->setContent(&content);
    auto menu = std::make_shared<KVXMenu>();
    menu->addItem(KVXMenuItem::itemWithTitle("Memory"));
    item->setMenu(menu);
    bar.appletBar()->publishNow();
    auto* applet = static_cast<AppletStatusItem*>(static_cast<PanelStatusItem*>(item.get())->shown());
    ASSERT_TRUE(applet);
    QMenu* qmenu = applet->qtMenu();
    ASSERT_TRUE(qmenu);
    ASSERT_TRUE(bar.setStripPlace("MemoryTopic", QRect(500, 0, 30, 22), "top"));
    QCursor::setPos(40, 450);

    struct Case {
        const char* edge;
        QPoint point;
        QPoint expected;
    };
    const QSize size = qmenu->sizeHint();
    for (const Case& c : {Case{"pointer", {300, 200}, {300, 200}}, Case{"", {310, 210}, {310, 210}},
                          Case{"top", {100, 22}, {100, 22}}, Case{"bottom", {100, 400}, {100, 400 - size.height()}},
                          Case{"pointer", {0, 0}, {500, 22}}, Case{"bottom", {9000, 9000}, {500, 22}}}) {
        SCOPED_TRACE(std::string(c.edge) + " " + std::to_string(c.point.x()) + "," + std::to_string(c.point.y()));
        ASSERT_TRUE(bar.popUpMenuForTopic("MemoryTopic", c.point.x(), c.point.y(), c.edge));
        ASSERT_TRUE(qmenu->isVisible());
        EXPECT_EQ(qmenu->pos(), c.expected);
        qmenu->hide();
    }
    EXPECT_EQ(content.mouseDowns, 6);
    item->setContent(nullptr);
}

// Only one menu of the strips is ever open, and the host decides when it
// closes: PopUpMenu on the open menu's strip closes it (a second click),
// on another strip replaces it, CloseMenu closes whatever is open (the
// overflow strip's menu too), and MenuChanged tells hosts each change.
TEST_F(PanelStatusBarTest, HostsOpenOneMenuAtATimeAndCloseIt) {
    PanelStatusBar bar(StatusBarMode::Applet, backends());
    ASSERT_EQ(bar.currentBackend(), StatusBarMode::Applet);
    auto* service = bar.findChild<StripService*>();
    ASSERT_NE(service, nullptr);
    QSignalSpy menuChanges(service, &StripService::MenuChanged);
    std::vector<std::unique_ptr<MenuStrip>> contents;
    std::vector<std::unique_ptr<KVXStatusItem>> items;
    std::vector<QMenu*> menus;
    for (const char* name : {"KVXMemoryMonitorItem", "KVXDiskMonitorItem", "KVXNetMonitorItem"}) {
        contents.push_back(std::make_unique<MenuStrip>());
        items.push_back(bar.statusItemWithVariableLength());
        contents.back()->item = items.back().get();
        items.back()->setAutosaveName(name);
        items.back()->setLength(60);
        items.back()->setContent(contents.back().get());
        auto menu = std::make_shared<KVXMenu>();
        menu->addItem(KVXMenuItem::itemWithTitle(std::string(name) + " row"));
        items.back()->setMenu(menu);
        QtMenu* qt = QtMenu::forMenu(menu);
        ASSERT_NE(qt, nullptr);
        menus.push_back(qt->qMenu());
    }
    bar.appletBar()->publishNow();
    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "strip-host");
    ASSERT_TRUE(host.isConnected());
    StripsCaller strips(host);
    auto visibleMenus = [&] {
        std::vector<int> shown;
        for (std::size_t i = 0; i < menus.size(); ++i)
            if (menus[i]->isVisible()) shown.push_back(int(i));
        return shown;
    };
    auto lastChange = [&] { return menuChanges.isEmpty() ? QString("none") : menuChanges.last().at(0).toString(); };

    ASSERT_EQ(callAndWait(strips, "PopUpMenu", "MemoryTopic", 10, 22, "top").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::spinUntil([&] { return visibleMenus() == std::vector<int>{0}; }));
    EXPECT_EQ(bar.openMenuTopic(), "MemoryTopic");
    EXPECT_TRUE(test::spinUntil([&] { return lastChange() == "MemoryTopic"; }));

    // Another strip: the open menu closes, the other one opens, never both.
    ASSERT_EQ(callAndWait(strips, "PopUpMenu", "DiskTopic", 80, 22, "top").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(visibleMenus().size() <= 1u);
    ASSERT_TRUE(test::spinUntil([&] { return visibleMenus() == std::vector<int>{1}; }));
    EXPECT_FALSE(contents[0]->showingMenu);
    EXPECT_TRUE(test::spinUntil([&] { return lastChange() == "DiskTopic"; }));

    // The same strip again: its menu closes and stays closed.
    ASSERT_EQ(callAndWait(strips, "PopUpMenu", "DiskTopic", 80, 22, "top").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(visibleMenus().empty());
    test::spinFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(visibleMenus().empty()) << "the second click opened the menu again";
    EXPECT_EQ(contents[1]->mouseDowns, 1);
    EXPECT_EQ(bar.openMenuTopic(), "");
    EXPECT_TRUE(test::spinUntil([&] { return lastChange() == ""; }));

    // CloseMenu closes what is open; with nothing open it does nothing.
    callAndWait(strips, "PopUpMenu", "NetworkTopic", 150, 22, "top");
    ASSERT_TRUE(test::spinUntil([&] { return visibleMenus() == std::vector<int>{2}; }));
    EXPECT_EQ(callAndWait(strips, "CloseMenu").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(visibleMenus().empty());
    EXPECT_FALSE(contents[2]->showingMenu);
    EXPECT_EQ(callAndWait(strips, "CloseMenu").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(test::spinUntil([&] { return lastChange() == ""; }));

    // Folded strips: the overflow strip's menu toggles and gives way to a
    // strip's menu like any other.
    callAndWait(strips, "SetPanelSpace", 100, 22, "horizontal", 0);
    ASSERT_TRUE(test::spinUntil([&] { return bar.appletBar()->isFolding(); }));
    ASSERT_EQ(callAndWait(strips, "PopUpMenu", "MoreStrips", 70, 22, "top").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(bar.openMenuTopic(), "MoreStrips");
    EXPECT_TRUE(test::spinUntil([&] { return lastChange() == "MoreStrips"; }));
    callAndWait(strips, "PopUpMenu", "MemoryTopic", 10, 22, "top");
    ASSERT_TRUE(test::spinUntil([&] { return visibleMenus() == std::vector<int>{0}; }));
    EXPECT_FALSE(bar.appletBar()->isShowingOverflowMenu());
    callAndWait(strips, "PopUpMenu", "MoreStrips", 70, 22, "top");
    ASSERT_TRUE(test::spinUntil([&] { return bar.openMenuTopic() == "MoreStrips"; }));
    EXPECT_TRUE(visibleMenus().empty());
    callAndWait(strips, "PopUpMenu", "MoreStrips", 70, 22, "top");
    EXPECT_EQ(bar.openMenuTopic(), "");
    QDBusConnection::disconnectFromBus("strip-host");
}

}  // namespace

// Where the agent cannot show windows next to a strip, the host shows the
// open menu as images: MenuImageChanged names a PNG of the whole menu, a new
// one when its pixels change (a key or the pointer moving the highlighted
// row), the pointer given on the image chooses a row, and the menu closing
// (by CloseMenu or a chosen row) removes the files and sends an empty path.
// Keys reach the open menu whether the host or the agent shows it.
TEST_F(PanelStatusBarTest, HostsShowTheOpenMenuAsImagesAndPassOnItsKeysAndPointer) {
    PanelStatusBar::Backends drawn = backends();
    drawn.hostDrawsMenus = true;
    PanelStatusBar bar(StatusBarMode::Applet, std::move(drawn));
    auto* service = bar.findChild<StripService*>();
    ASSERT_NE(service, nullptr);
    QSignalSpy images(service, &StripService::MenuImageChanged);
    MenuStrip content;
    auto item = memoryItem(bar, content, 60);
    auto menu = std::make_shared<KVXMenu>();
    std::vector<std::string> chosen;
    for (const char* title : {"First row", "Second row", "Third row"})
        menu->addItem(KVXMenuItem::itemWithTitle(title, [&chosen, title] { chosen.push_back(title); }));
    item->setMenu(menu);
    QMenu* qmenu = QtMenu::forMenu(menu)->qMenu();
    bar.appletBar()->publishNow();
    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "strip-host");
    ASSERT_TRUE(host.isConnected());
    StripsCaller strips(host);

    // Nothing open: keys and the pointer are refused.
    EXPECT_EQ(callAndWait(strips, "MenuKey", "Down").errorName(), "com.veltrax.demo.vantrelmenu.Strips.Error.NoMenu");
    EXPECT_EQ(callAndWait(strips, "MenuPointer", 5, 5, "move").errorName(),
              "com.veltrax.demo.vantrelmenu.Strips.Error.NoMenu");

    ASSERT_EQ(callAndWait(strips, "PopUpMenu", "MemoryTopic", 10, 22, "top").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::spinUntil([&] { return !images.isEmpty(); }));
    EXPECT_TRUE(qmenu->isVisible());
    EXPECT_TRUE(qmenu->testAttribute(Qt::WA_DontShowOnScreen)) << "the menu would show as a window of its own";
    auto last = [&] { return images.last(); };
    EXPECT_EQ(last().at(0).toString(), "MemoryTopic");
    const QString firstPath = last().at(1).toString();
    EXPECT_TRUE(firstPath.startsWith(runtime.path() + "/vantrel/strips/menu-MemoryTopic-")) << firstPath.toStdString();
    const QImage first(firstPath);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), qmenu->size() * qmenu->devicePixelRatio());
    EXPECT_EQ(QSize(last().at(2).toInt(), last().at(3).toInt()), first.size());

    // Bad keys and points are refused; a key moves the highlighted row, which
    // a new image shows.
    EXPECT_EQ(callAndWait(strips, "MenuKey", "q").errorName(), "com.veltrax.demo.vantrelmenu.Strips.Error.InvalidArgs");
    EXPECT_EQ(callAndWait(strips, "MenuPointer", -1, 5, "move").errorName(),
              "com.veltrax.demo.vantrelmenu.Strips.Error.InvalidArgs");
    EXPECT_EQ(callAndWait(strips, "MenuPointer", 5, 5, "drag").errorName(),
              "com.veltrax.demo.vantrelmenu.Strips.Error.InvalidArgs");
    const qsizetype before = images.size();
    ASSERT_EQ(callAndWait(strips, "MenuKey", "Down").type(), QDBusMessage::ReplyMessage);
    ASSERT_NE(qmenu->activeAction(), nullptr);
    EXPECT_EQ(qmenu->activeAction()->text(), "First row");
    ASSERT_TRUE(test::spinUntil([&] { return images.size() > before; }));
    const QString secondPath = last().at(1).toString();
    EXPECT_NE(secondPath, firstPath);
    EXPECT_NE(QImage(secondPath), first) << "the highlighted row does not show";
    EXPECT_TRUE(QFile::exists(firstPath)) << "the image before went while a host may still read it";

    // The pointer on the third row's place in the image highlights it; a
    // press and release there chooses it, which closes the menu.
    const QRect third = qmenu->actionGeometry(qmenu->actions().at(2));
    const QPoint at = third.center() * qmenu->devicePixelRatio();
    for (int step = 0; step < 8; ++step)  // a menu ignores the first motions after opening
        callAndWait(strips, "MenuPointer", at.x(), at.y() - 2 + step % 3, "move");
    ASSERT_NE(qmenu->activeAction(), nullptr);
    EXPECT_EQ(qmenu->activeAction()->text(), "Third row");
    callAndWait(strips, "MenuPointer", at.x(), at.y(), "press");
    callAndWait(strips, "MenuPointer", at.x(), at.y(), "release");
    ASSERT_TRUE(test::spinUntil([&] { return chosen == std::vector<std::string>{"Third row"}; }));
    EXPECT_FALSE(qmenu->isVisible());
    ASSERT_TRUE(test::spinUntil([&] { return last().at(1).toString().isEmpty(); }));
    EXPECT_EQ(last().at(0).toString(), "MemoryTopic");
    EXPECT_TRUE(QDir(runtime.path() + "/vantrel/strips").entryList({"menu-*"}, QDir::Files).isEmpty())
        << "the menu images stayed";

    // Opened again and closed by the host.
    callAndWait(strips, "PopUpMenu", "MemoryTopic", 10, 22, "top");
    ASSERT_TRUE(test::spinUntil([&] { return !last().at(1).toString().isEmpty(); }));
    EXPECT_EQ(callAndWait(strips, "CloseMenu").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(test::spinUntil([&] { return last().at(1).toString().isEmpty(); }));
    EXPECT_FALSE(qmenu->isVisible());
    QDBusConnection::disconnectFromBus("strip-host");
}

// A host that shows the menus itself (Plasma's applet under Wayland) gets
// them as images while it is there, even where the agent could show them:
// the strips folder's menu file names the open menu and its image.
TEST_F(PanelStatusBarTest, AHostThatShowsMenusItselfGetsThemAsImagesWhileItIsThere) {
    PanelStatusBar bar(StatusBarMode::Applet, backends());
    MenuStrip content;
    auto item = memoryItem(bar, content, 60);
    auto menu = std::make_shared<KVXMenu>();
    menu->addItem(KVXMenuItem::itemWithTitle("Entry", [] {}));
    item->setMenu(menu);
    QMenu* qmenu = QtMenu::forMenu(menu)->qMenu();
    bar.appletBar()->publishNow();
    const QString folder = runtime.path() + "/vantrel/strips";
    auto menuFile = [&] {
        QFile file(folder + "/menu");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("none");
    };

    // No such host: the menu shows itself; the file still names it.
    ASSERT_TRUE(bar.popUpMenuForTopic("MemoryTopic", 10, 22, "top"));
    ASSERT_TRUE(test::spinUntil([&] { return qmenu->isVisible(); }));
    EXPECT_FALSE(qmenu->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_TRUE(test::spinUntil([&] { return menuFile() == "menu\tMemoryTopic\n"; })) << menuFile().toStdString();
    bar.closeMenu();
    EXPECT_TRUE(test::spinUntil([&] { return menuFile() == "menu\t\n"; })) << menuFile().toStdString();

    // It comes: the next menu is drawn for it, and the file names the image.
    announceHost("plasmawayland");
    ASSERT_TRUE(test::spinUntil([&] { return bar.hostDrawnMenu() != nullptr; }));
    ASSERT_TRUE(bar.popUpMenuForTopic("MemoryTopic", 10, 22, "top"));
    ASSERT_TRUE(test::spinUntil([&] { return menuFile().contains("\nimage\tMemoryTopic\t"); }))
        << menuFile().toStdString();
    EXPECT_TRUE(qmenu->testAttribute(Qt::WA_DontShowOnScreen));
    const QStringList image = menuFile().split('\n').at(1).split('\t');
    ASSERT_EQ(image.size(), 6);
    EXPECT_TRUE(image[2].startsWith(folder + "/menu-MemoryTopic-")) << image[2].toStdString();
    EXPECT_EQ(QImage(image[2]).width(), image[3].toInt());
    bar.closeMenu();
    EXPECT_TRUE(test::spinUntil([&] { return menuFile() == "menu\t\n"; })) << menuFile().toStdString();

    // It leaves: menus show themselves again.
    for (auto& process : hostProcesses) {
        process->kill();
        process->waitForFinished(3000);
    }
    ASSERT_TRUE(test::spinUntil([&] {
        bar.popUpMenuForTopic("MemoryTopic", 10, 22, "top");
        const bool onScreen = qmenu->isVisible() && !qmenu->testAttribute(Qt::WA_DontShowOnScreen);
        bar.closeMenu();
        return onScreen;
    })) << "menus stayed drawn for a host that left";
}
