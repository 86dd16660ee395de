// The tray backend as a tray host sees it: items on the test's private
// session bus, registered with a stand-in status notifier watcher, read and
// clicked over the bus.

#include "platform/qt/statusbar/TrayStatusBar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCursor>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "menubar/KVXBezierPath.h"
#include "menubar/KVXCanvas.h"
#include "menubar/KVXMenu.h"
#include "platform/qt/statusbar/MenuPlacement.h"
#include "platform/qt/statusbar/StatusNotifierMenu.h"
#include "platform/qt/statusbar/StripColors.h"
#include "platform/qt/statusbar/TrayStatusItem.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/qt/StatusNotifierWatcherHost.h"

using namespace vantrel;
using test::StatusNotifierWatcherHost;

namespace {

constexpr const char* kPlaceholderTitle = "\u2327";

// The strip: an opaque red band at 0-10 points and a half-transparent blue
// band at 40-50 points. The compact form: an opaque green band at 0-10 points
// and a half-transparent blue one at 14-22 points of the square. Counts what
// the item reports to it.
class BandsContent : public KVXStatusItemContent {
public:
    void drawRect(KVXCanvas& canvas, const KVXRect&) override {
        canvas.fill(KVXBezierPath::rect(KVXRect(0, 0, 10, 22)), KVXColor::rgba(1, 0, 0));
        canvas.fill(KVXBezierPath::rect(KVXRect(40, 0, 10, 22)), KVXColor::rgba(0, 0, 1, 0.5));
    }
    void drawCompactForm(KVXCanvas& canvas, double side) override {
        canvas.fill(KVXBezierPath::rect(KVXRect(0, 0, 10, side)), KVXColor::rgba(0, 1, 0));
        canvas.fill(KVXBezierPath::rect(KVXRect(14, 0, 8, side)), KVXColor::rgba(0, 0, 1, 0.5));
    }
    std::string valuesText() const override { return values; }
    void mouseDown() override { ++mouseDowns; }
    void menuWillOpen() override { ++menusOpened; }
    void menuDidClose() override { ++menusClosed; }

    std::string values;
    int mouseDowns = 0;
    int menusOpened = 0;
    int menusClosed = 0;
};

// A compact form filled in the strip text colour.
class TextColouredContent : public BandsContent {
public:
    void drawCompactForm(KVXCanvas& canvas, double side) override {
        canvas.fill(KVXBezierPath::rect(KVXRect(0, 0, side, side)), KVXColor::systemColor(KVXSystemColor::Text));
    }
};

// Sets an environment variable (or unsets it for nullopt) while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<QByteArray> value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment() {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

int pixels(double points, double ratio) { return static_cast<int>(std::ceil(points * ratio)); }

int visiblePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

unsigned folderMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class TrayStatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        ASSERT_TRUE(runtime_.isValid());
        runtimeEnvironment_.emplace("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        desktopEnvironment_.emplace("XDG_CURRENT_DESKTOP", std::nullopt);  // a tray that reads icon files
        bar_ = TrayStatusBar::create();
        ASSERT_TRUE(bar_) << "the Qt tests run under dbus-run-session";
        ASSERT_TRUE(QGuiApplication::primaryScreen());
        ratio_ = QGuiApplication::primaryScreen()->devicePixelRatio();
        EXPECT_EQ(TrayStatusBar::imageDevicePixelRatio(), ratio_);
    }

    std::unique_ptr<TrayStatusItem> newItem() {
        auto item = bar_->statusItemWithVariableLength();
        auto* tray = dynamic_cast<TrayStatusItem*>(item.get());
        if (!tray) return nullptr;
        item.release();
        return std::unique_ptr<TrayStatusItem>(tray);
    }

    // The agent's placeholder: square, with the one-character title.
    std::unique_ptr<TrayStatusItem> newPlaceholder() {
        auto item = newItem();
        if (!item) return nullptr;
        item->setLength(bar_->thickness());
        item->setTitle(kPlaceholderTitle);
        return item;
    }

    static bool waitForRegistration(StatusNotifierWatcherHost& host, const TrayStatusItem& item) {
        return test::spinUntil([&] { return host.registeredStatusNotifierItems().contains(item.busName()); });
    }

    QTemporaryDir runtime_;
    std::optional<ScopedEnvironment> runtimeEnvironment_;
    std::optional<ScopedEnvironment> desktopEnvironment_;
    std::unique_ptr<TrayStatusBar> bar_;
    double ratio_ = 1;
};

TEST_F(TrayStatusBarTest, PlaceholderRegistersWithAWatcherThatRunsAlreadyAppearsLaterOrRestarts) {
    for (bool watcherFirst : {true, false}) {
        SCOPED_TRACE(watcherFirst ? "watcher runs before the item" : "watcher appears after the item");
        std::unique_ptr<StatusNotifierWatcherHost> host;
        if (watcherFirst) host = std::make_unique<StatusNotifierWatcherHost>();
        auto item = newPlaceholder();
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isOnBus());
        if (!watcherFirst) {
            // The item has drawn and looked for a watcher before one exists.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            host = std::make_unique<StatusNotifierWatcherHost>();
        }
        ASSERT_TRUE(host->isServing());
        ASSERT_TRUE(waitForRegistration(*host, *item));

        const QString expectedPrefix =
            QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
        EXPECT_TRUE(item->busName().startsWith(expectedPrefix)) << item->busName().toStdString();
        const QString owner = host->ownerOf(item->busName());
        ASSERT_FALSE(owner.isEmpty());
        EXPECT_NE(owner, host->ownerOf(QStringLiteral("org.kde.StatusNotifierWatcher")));

        const QImage image = host->iconPixmap(item->busName());
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(pixels(22, ratio_), pixels(22, ratio_)));
        EXPECT_GT(visiblePixels(image), 0);

        ASSERT_EQ(host->registrations().size(), 1u);
        EXPECT_EQ(host->registrations()[0].service, item->busName());
        EXPECT_EQ(host->registrations()[0].sender, owner);  // the item's own connection

        // A restarted watcher hears of the item again.
        host.reset();
        host = std::make_unique<StatusNotifierWatcherHost>();
        ASSERT_TRUE(host->isServing());
        ASSERT_TRUE(waitForRegistration(*host, *item));
        EXPECT_EQ(host->registrations().size(), 1u);
    }
}

// A tray follows an item's bus name from when it takes the registration, so
// an item that drops its name while the tray is still handling the call (the
// agent handing its strips to a panel host that appeared meanwhile) would
// stay listed for good. The item keeps its name until the tray has answered.
TEST_F(TrayStatusBarTest, AnItemGoneWhileTheTrayTakesItsRegistrationLeavesTheTray) {
    for (const char* desktop : {"XFCE", "GNOME"}) {  // by bus name, and by object path
        SCOPED_TRACE(desktop);
        ScopedEnvironment desktopEnvironment("XDG_CURRENT_DESKTOP", QByteArray(desktop));
        auto bar = TrayStatusBar::create();
        ASSERT_TRUE(bar);
        StatusNotifierWatcherHost host;
        std::unique_ptr<KVXStatusItem> item = bar->statusItemWithVariableLength();
        ASSERT_TRUE(item);
        const QString busName = dynamic_cast<TrayStatusItem&>(*item).busName();
        host.setRegistrationHandler([&](const QString&) { item.reset(); });
        item->setLength(22);
        item->setTitle(kPlaceholderTitle);
        ASSERT_TRUE(test::spinUntil([&] { return !host.registrations().empty(); }));
        EXPECT_FALSE(item);
        EXPECT_TRUE(test::spinUntil([&] { return host.registeredStatusNotifierItems().isEmpty(); }))
            << "the tray still lists " << host.registeredStatusNotifierItems().join(", ").toStdString();
        EXPECT_TRUE(test::spinUntil([&] { return host.ownerOf(busName).isEmpty(); }))
            << "the bus name outlived the item";
    }
}

TEST_F(TrayStatusBarTest, PublishesTheFixedPropertiesOfAStatusNotifierItem) {
    StatusNotifierWatcherHost host;
    auto item = newPlaceholder();
    ASSERT_TRUE(item);
    ASSERT_TRUE(waitForRegistration(host, *item));

    QVariantMap properties = host.allItemProperties(item->busName());
    EXPECT_EQ(properties.value("Category").toString(), "SystemServices");
    EXPECT_TRUE(properties.value("Id").toString().startsWith("vantrel-"))
        << properties.value("Id").toString().toStdString();
    EXPECT_EQ(properties.value("Title").toString(), "Vantrel");
    EXPECT_EQ(properties.value("Status").toString(), "Active");
    EXPECT_EQ(properties.value("WindowId").metaType(), QMetaType::fromType<int>());
    EXPECT_EQ(properties.value("WindowId").toInt(), 0);
    for (const char* empty : {"IconThemePath", "OverlayIconName", "AttentionIconName", "AttentionMovieName"}) {
        ASSERT_TRUE(properties.contains(empty)) << empty;
        EXPECT_EQ(properties.value(empty).toString(), "") << empty;
    }
    for (const char* emptyImages : {"OverlayIconPixmap", "AttentionIconPixmap"}) {
        SCOPED_TRACE(emptyImages);
        const QDBusArgument images = properties.value(emptyImages).value<QDBusArgument>();
        ASSERT_EQ(images.currentSignature(), "a(iiay)");
        images.beginArray();
        EXPECT_TRUE(images.atEnd());
        images.endArray();
    }
    EXPECT_EQ(properties.value("ItemIsMenu").metaType(), QMetaType::fromType<bool>());
    EXPECT_FALSE(properties.value("ItemIsMenu").toBool());
    // Always a bus menu: GNOME's tray shows no item without one.
    EXPECT_EQ(properties.value("Menu").value<QDBusObjectPath>().path(), "/MenuBar");

    // The tool tip: the icon's name, no images, the title and the values
    // (none for the placeholder).
    const QDBusArgument toolTip = properties.value("ToolTip").value<QDBusArgument>();
    ASSERT_EQ(toolTip.currentSignature(), "(sa(iiay)ss)");
    QString iconName, title, description;
    toolTip.beginStructure();
    toolTip >> iconName;
    toolTip.beginArray();
    EXPECT_TRUE(toolTip.atEnd());
    toolTip.endArray();
    toolTip >> title >> description;
    toolTip.endStructure();
    EXPECT_EQ(title, "Vantrel");
    EXPECT_EQ(iconName, properties.value("IconName").toString());
    EXPECT_FALSE(iconName.isEmpty());
    EXPECT_EQ(description, "");
    // For screen readers: the title while there are no values.
    EXPECT_EQ(properties.value("IconAccessibleDesc").toString(), "Vantrel");
    EXPECT_EQ(properties.value("AttentionAccessibleDesc").toString(), "");

    // The autosave name, once given, is the item's identity.
    item->setAutosaveName("ProcessorTopic-Item");
    EXPECT_EQ(host.itemProperty(item->busName(), "Id").toString(), "ProcessorTopic-Item");
}

TEST_F(TrayStatusBarTest, ItemsArePublishedAsTheirCompactFormInASquareInNetworkByteOrder) {
    StatusNotifierWatcherHost host;
    for (double length : {60.0, 50.5}) {
        SCOPED_TRACE(length);
        BandsContent content;
        auto item = newItem();
        ASSERT_TRUE(item);
        item->setContent(&content);
        item->setLength(length);
        ASSERT_TRUE(waitForRegistration(host, *item));

        // Trays squeeze icons into squares: the item gives them its compact
        // form at the bar's thickness, never the strip.
        const QImage image = host.iconPixmap(item->busName());
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(pixels(22, ratio_), pixels(22, ratio_)));
        const int middle = image.height() / 2;
        auto at = [&](double points) { return image.pixel(static_cast<int>(points * ratio_), middle); };
        EXPECT_EQ(at(5), qRgba(0, 255, 0, 255));  // opaque green: A, R, G, B in that order
        EXPECT_EQ(qAlpha(at(12)), 0);             // nothing drawn there
        const QRgb blue = at(18);                 // half-transparent blue, not premultiplied
        EXPECT_NEAR(qAlpha(blue), 128, 1);
        EXPECT_GE(qBlue(blue), 250);
        EXPECT_EQ(qRed(blue), 0);
        EXPECT_EQ(qGreen(blue), 0);
        item->setContent(nullptr);
    }
}

TEST_F(TrayStatusBarTest, ThicknessIsTwentyTwoPointsUnlessGivenAndTheMouseIsTheCursor) {
    EXPECT_EQ(bar_->thickness(), 22.0);
    auto thick = TrayStatusBar::create(30);
    ASSERT_TRUE(thick);
    EXPECT_EQ(thick->thickness(), 30.0);
    StatusNotifierWatcherHost host;
    auto item = thick->statusItemWithVariableLength();
    auto* tray = dynamic_cast<TrayStatusItem*>(item.get());
    ASSERT_TRUE(tray);
    item->setLength(thick->thickness());
    item->setTitle(kPlaceholderTitle);
    ASSERT_TRUE(waitForRegistration(host, *tray));
    EXPECT_EQ(host.iconPixmap(tray->busName()).size(), QSize(pixels(30, ratio_), pixels(30, ratio_)));

    QCursor::setPos(123, 45);
    EXPECT_EQ(bar_->mouseLocation(), std::optional<KVXPoint>(KVXPoint{123, 45}));
}

TEST_F(TrayStatusBarTest, ChangesInOneTurnOfTheEventLoopMakeOneNewIcon) {
    StatusNotifierWatcherHost host;
    auto item = newPlaceholder();
    ASSERT_TRUE(item);
    ASSERT_TRUE(waitForRegistration(host, *item));
    const QString sender = host.ownerOf(item->busName());
    const QImage before = host.iconPixmap(item->busName());
    ASSERT_FALSE(before.isNull());
    const int iconsBefore = host.newIconCount(sender);
    EXPECT_EQ(iconsBefore, 1);  // the first image, published before the registration

    item->setTitle("A");
    item->setTitle("\u2326");
    item->setNeedsDisplay();
    ASSERT_TRUE(test::spinUntil([&] { return host.newIconCount(sender) > iconsBefore; }));
    const QImage after = host.iconPixmap(item->busName());  // a round trip: later signals would be in
    EXPECT_EQ(host.newIconCount(sender), iconsBefore + 1);
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
}

TEST_F(TrayStatusBarTest, AnItemOfLengthZeroPublishesNothingNew) {
    StatusNotifierWatcherHost host;
    auto item = newItem();
    ASSERT_TRUE(item);
    item->setTitle(kPlaceholderTitle);
    // Nothing to show yet: the item stays out of the tray.
    const QString sender = host.ownerOf(item->busName());
    ASSERT_FALSE(sender.isEmpty());
    EXPECT_TRUE(host.iconPixmap(item->busName()).isNull());
    EXPECT_EQ(host.newIconCount(sender), 0);
    EXPECT_TRUE(host.registrations().empty());

    item->setLength(22);
    ASSERT_TRUE(waitForRegistration(host, *item));
    const QImage shown = host.iconPixmap(item->busName());
    const QString shownFile = host.iconName(item->busName());
    ASSERT_FALSE(shown.isNull());
    const int icons = host.newIconCount(sender);

    item->setLength(0);
    item->setTitle("A");
    QCoreApplication::processEvents();
    EXPECT_EQ(host.iconPixmap(item->busName()), shown);
    EXPECT_EQ(host.iconName(item->busName()), shownFile);
    EXPECT_EQ(host.newIconCount(sender), icons);
}

TEST_F(TrayStatusBarTest, ActivateAndContextMenuClickTheContentAtTheGivenPoint) {
    StatusNotifierWatcherHost host;
    struct Case {
        const char* method;
        int x;
        int y;
        bool onScreen;  // a point on no screen, or (0, 0), places no icon
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint beyond = screen.bottomRight() + QPoint(400, 160);
    for (const Case& c : {Case{"Activate", 300, 4, true}, Case{"ContextMenu", screen.right() - 2, 5, true},
                          Case{"ContextMenu", beyond.x(), beyond.y(), false}, Case{"Activate", 0, 0, false}}) {
        SCOPED_TRACE(c.method);
        BandsContent content;
        auto item = newItem();
        ASSERT_TRUE(item);
        item->setContent(&content);
        item->setLength(60);
        ASSERT_TRUE(waitForRegistration(host, *item));
        EXPECT_FALSE(item->screenFrame().has_value());

        const bool called = std::string(c.method) == "Activate" ? host.activate(item->busName(), c.x, c.y)
                                                                : host.contextMenu(item->busName(), c.x, c.y);
        ASSERT_TRUE(called);
        EXPECT_EQ(content.mouseDowns, 1);
        // The icon on screen is the square.
        EXPECT_EQ(item->screenFrame(),
                  c.onScreen ? std::optional<KVXRect>(KVXRect(c.x, c.y, 22, 22)) : std::optional<KVXRect>());

        // The item has no menu: popping it up opens nothing.
        item->popUpMenu();
        item->cancelMenuTracking();
        EXPECT_EQ(content.menusOpened, 0);
        EXPECT_EQ(content.menusClosed, 0);
        item->setContent(nullptr);
    }
}

// Opens the item's menu on a click, as the menu-bar view does, and owns the
// item, as the view does.
class MenuOpeningContent : public BandsContent {
public:
    void mouseDown() override {
        BandsContent::mouseDown();
        if (item) item->popUpMenu();
    }
    void menuDidClose() override {
        BandsContent::menuDidClose();
        if (closesSeenOutside) ++*closesSeenOutside;
    }

    std::unique_ptr<TrayStatusItem> item;
    int* closesSeenOutside = nullptr;
};

TEST_F(TrayStatusBarTest, ClickPopsUpTheItemsMenuAtTheClickNeverAtTheCursor) {
    StatusNotifierWatcherHost host;
    auto menu = std::make_shared<KVXMenu>();
    menu->addItem(KVXMenuItem::itemWithTitle("About Vantrel"));
    auto content = std::make_unique<MenuOpeningContent>();
    content->item = newItem();
    ASSERT_TRUE(content->item);
    TrayStatusItem& item = *content->item;
    item.setContent(content.get());
    item.setLength(60);
    item.setMenu(menu);
    ASSERT_TRUE(waitForRegistration(host, item));
    QMenu* qmenu = item.qtMenu();
    ASSERT_TRUE(qmenu);

    // Without a click the menu opens centred under the panel, not at the
    // pointer (under Xwayland a stale point).
    QCursor::setPos(200, 120);
    const QPoint centred = MenuPlacement::fallback(qmenu->sizeHint(), MenuPlacement::currentScreens());
    ASSERT_NE(centred, QPoint(200, 120));
    item.popUpMenu();
    EXPECT_TRUE(qmenu->isVisible());
    EXPECT_EQ(qmenu->pos(), centred);
    EXPECT_EQ(content->menusOpened, 1);
    EXPECT_TRUE(menu->isOpen());
    item.popUpMenu();  // already open
    EXPECT_EQ(content->menusOpened, 1);
    item.cancelMenuTracking();
    EXPECT_FALSE(qmenu->isVisible());
    EXPECT_EQ(content->menusClosed, 1);
    EXPECT_FALSE(menu->isOpen());

    // A click from the tray opens it where the tray says, the pointer elsewhere.
    ASSERT_TRUE(host.activate(item.busName(), 100, 50));
    EXPECT_EQ(content->mouseDowns, 1);
    EXPECT_TRUE(qmenu->isVisible());
    EXPECT_EQ(qmenu->pos(), QPoint(100, 50));
    EXPECT_EQ(content->menusOpened, 2);
    qmenu->hide();  // closed by the user
    EXPECT_EQ(content->menusClosed, 2);

    // An icon at the screen's top right: the menu ends at the point, on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint corner(screen.right() - 5, screen.top() + 4);
    ASSERT_TRUE(host.activate(item.busName(), corner.x(), corner.y()));
    ASSERT_TRUE(qmenu->isVisible());
    EXPECT_EQ(qmenu->geometry().topRight(), corner - QPoint(1, 0));
    EXPECT_TRUE(screen.contains(qmenu->geometry()));
    qmenu->hide();

    // A tray that sends no position: the icon's last known place, not the pointer.
    ASSERT_TRUE(host.activate(item.busName(), 0, 0));
    ASSERT_TRUE(qmenu->isVisible());
    EXPECT_EQ(qmenu->geometry().topRight(), corner - QPoint(1, 0));
    qmenu->hide();
    EXPECT_EQ(content->menusClosed, 4);

    // An item that dies with its menu open, taking the menu with it as its
    // owner goes away, leaves the owner alone.
    ASSERT_TRUE(host.contextMenu(item.busName(), 100, 50));
    EXPECT_TRUE(qmenu->isVisible());
    std::weak_ptr<KVXMenu> menuHeldByItem = menu;
    menu.reset();
    int closesAfterwards = 0;
    content->closesSeenOutside = &closesAfterwards;
    content.reset();
    EXPECT_TRUE(menuHeldByItem.expired());
    EXPECT_EQ(closesAfterwards, 0);
}

TEST_F(TrayStatusBarTest, IconNameIsAPngOfTheSameImageInAPrivateRuntimeFolder) {
    const mode_t umask = ::umask(0);
    const std::shared_ptr<void> restoreUmask(nullptr, [umask](void*) { ::umask(umask); });
    StatusNotifierWatcherHost host;
    auto item = newPlaceholder();
    ASSERT_TRUE(item);
    ASSERT_TRUE(waitForRegistration(host, *item));

    const QString folder = runtime_.path() + "/vantrel";
    EXPECT_EQ(folderMode(folder), 0700u);
    const QString first = host.iconName(item->busName());
    EXPECT_EQ(QFileInfo(first).absolutePath(), folder);
    EXPECT_TRUE(first.endsWith(".png"));
    QImage file(first, "PNG");
    ASSERT_FALSE(file.isNull()) << first.toStdString();
    const QImage pixmap = host.iconPixmap(item->busName());
    EXPECT_EQ(file.size(), pixmap.size());
    EXPECT_EQ(file.convertToFormat(QImage::Format_ARGB32), pixmap);

    // Every image gets the other of two names, so the name changes with the
    // image; the file before it stays whole for hosts still reading it. Files
    // are the user's alone, whatever the umask.
    EXPECT_EQ(QFileInfo(first).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    std::vector<QString> files = {first};
    std::vector<QImage> images = {pixmap};
    for (const char* title : {"A", "B"}) {
        const int icons = host.newIconCount(host.ownerOf(item->busName()));
        item->setTitle(title);
        ASSERT_TRUE(test::spinUntil([&] { return host.newIconCount(host.ownerOf(item->busName())) > icons; }));
        files.push_back(host.iconName(item->busName()));
        images.push_back(host.iconPixmap(item->busName()));
    }
    EXPECT_NE(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);
    EXPECT_EQ(QImage(files[1]).convertToFormat(QImage::Format_ARGB32), images[1]);
    EXPECT_EQ(QImage(files[2]).convertToFormat(QImage::Format_ARGB32), images[2]);
    EXPECT_FALSE(QFile::exists(files[2] + ".tmp"));

    // A destroyed item leaves the bus and removes its files.
    const QString busName = item->busName();
    item.reset();
    EXPECT_TRUE(host.ownerOf(busName).isEmpty());
    EXPECT_TRUE(test::spinUntil([&] { return !host.registeredStatusNotifierItems().contains(busName); }));
    for (const QString& path : files) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());  // the shared folder stays
}

TEST_F(TrayStatusBarTest, IconFilesGoToAPrivateTemporaryFolderWhenTheRuntimeFolderIsUnusable) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QFile plainFile(scratch.path() + "/not-a-folder");
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    struct Case {
        const char* label;
        std::optional<QByteArray> runtime;
    };
    const std::vector<Case> cases = {
        {"unset", std::nullopt},
        {"relative", QByteArray("run/user")},
        {"a plain file", QFile::encodeName(plainFile.fileName())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnvironment environment("XDG_RUNTIME_DIR", c.runtime);
        StatusNotifierWatcherHost host;
        auto bar = TrayStatusBar::create();
        ASSERT_TRUE(bar);
        auto item = bar->statusItemWithVariableLength();
        auto* tray = dynamic_cast<TrayStatusItem*>(item.get());
        ASSERT_TRUE(tray);
        item->setLength(22);
        item->setTitle(kPlaceholderTitle);
        ASSERT_TRUE(waitForRegistration(host, *tray));

        const QString file = host.iconName(tray->busName());
        ASSERT_FALSE(file.isEmpty());
        const QString folder = QFileInfo(file).absolutePath();
        EXPECT_TRUE(folder.startsWith(QDir::tempPath() + "/vantrel-")) << folder.toStdString();
        EXPECT_EQ(folderMode(folder), 0700u);
        EXPECT_FALSE(QImage(file).isNull());

        // The folder lives as long as the bar or any of its items.
        bar.reset();
        EXPECT_TRUE(QFile::exists(file));
        item.reset();
        EXPECT_FALSE(QFileInfo(folder).exists());
    }
}

TEST_F(TrayStatusBarTest, TheToolTipCarriesTheValuesAndAnnouncesOnlyTheirChanges) {
    StatusNotifierWatcherHost host;
    BandsContent content;
    content.values = "CPU 12.5%";
    auto item = newItem();
    ASSERT_TRUE(item);
    item->setContent(&content);
    item->setLength(60);
    ASSERT_TRUE(waitForRegistration(host, *item));
    const QString sender = host.ownerOf(item->busName());

    StatusNotifierWatcherHost::ToolTip shown = host.toolTip(item->busName());
    ASSERT_EQ(shown.images, 0) << host.lastError().toStdString();
    EXPECT_EQ(shown.title, "Vantrel");
    EXPECT_EQ(shown.description, "CPU 12.5%");
    const int announced = host.newToolTipCount(sender);
    EXPECT_EQ(announced, 1);  // the first values, published with the first image

    struct Step {
        std::string values;
        bool announced;
    };
    const std::vector<Step> steps = {{"CPU 13%", true}, {"CPU 13%", false}, {"", true}, {"MEM 1.2 GB", true}};
    int expected = announced;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.values);
        content.values = step.values;
        item->setNeedsDisplay();
        QCoreApplication::processEvents();      // the item publishes in the next turn
        shown = host.toolTip(item->busName());  // a round trip: a signal sent before the answer is in
        EXPECT_EQ(shown.description, QString::fromStdString(step.values));
        EXPECT_EQ(host.itemProperty(item->busName(), "IconAccessibleDesc").toString(),
                  step.values.empty() ? QString("Vantrel") : QString::fromStdString(step.values));
        expected += step.announced ? 1 : 0;
        EXPECT_EQ(host.newToolTipCount(sender), expected);
    }
}

TEST_F(TrayStatusBarTest, TheBusMenuHasOneEntryThatOpensTheItemsMenuWhereTheTrayLastClicked) {
    StatusNotifierWatcherHost host;
    auto menu = std::make_shared<KVXMenu>();
    menu->addItem(KVXMenuItem::itemWithTitle("About Vantrel"));
    auto content = std::make_unique<MenuOpeningContent>();
    content->item = newItem();
    ASSERT_TRUE(content->item);
    TrayStatusItem& item = *content->item;
    item.setContent(content.get());
    item.setLength(60);
    item.setMenu(menu);
    ASSERT_TRUE(waitForRegistration(host, item));
    const QString service = item.busName();

    const std::optional<StatusNotifierWatcherHost::MenuEntry> layout = host.menuLayout(service);
    ASSERT_TRUE(layout) << host.lastError().toStdString();
    EXPECT_EQ(layout->id, 0);
    EXPECT_EQ(layout->properties.value("children-display").toString(), "submenu");
    ASSERT_EQ(layout->children.size(), 1u);
    const StatusNotifierWatcherHost::MenuEntry& entry = layout->children[0];
    EXPECT_EQ(entry.properties.value("label").toString(), "Open Menu");
    EXPECT_TRUE(entry.properties.value("enabled").toBool());
    EXPECT_TRUE(entry.properties.value("visible").toBool());
    EXPECT_TRUE(entry.children.empty());

    // The calls trays make before they show the menu.
    QDBusMessage reply = host.callMenu(service, "GetProperty", {entry.id, QStringLiteral("label")});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << host.lastError().toStdString();
    EXPECT_EQ(reply.arguments()[0].value<QDBusVariant>().variant().toString(), "Open Menu");
    reply = host.callMenu(service, "AboutToShow", {0});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << host.lastError().toStdString();
    EXPECT_FALSE(reply.arguments()[0].toBool());  // the layout never changes
    reply = host.callMenu(service, "GetGroupProperties",
                          {QVariant::fromValue(QList<int>{entry.id, 77}), QStringList{QStringLiteral("label")}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << host.lastError().toStdString();
    const QDBusArgument group = reply.arguments()[0].value<QDBusArgument>();
    ASSERT_EQ(group.currentSignature(), "a(ia{sv})");
    std::vector<std::pair<int, QVariantMap>> entries;
    group.beginArray();
    while (!group.atEnd()) {
        int id = 0;
        QVariantMap properties;
        group.beginStructure();
        group >> id >> properties;
        group.endStructure();
        entries.emplace_back(id, properties);
    }
    group.endArray();
    ASSERT_EQ(entries.size(), 1u);  // the unknown id is left out
    EXPECT_EQ(entries[0].first, entry.id);
    EXPECT_EQ(entries[0].second.keys(), QStringList{"label"});

    // Unknown entries are errors.
    for (const auto& [method, arguments] : std::vector<std::pair<QString, QVariantList>>{
             {"GetLayout", {77, -1, QStringList()}},
             {"GetProperty", {entry.id, QStringLiteral("icon-data")}},
             {"Event", {77, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}},
             {"AboutToShow", {77}}}) {
        SCOPED_TRACE(method.toStdString());
        EXPECT_EQ(host.callMenu(service, method, arguments).type(), QDBusMessage::ErrorMessage);
    }

    // Hovering opens nothing; a click opens the item's own menu, never at the
    // pointer: centred under the panel while the tray has given no point.
    QMenu* qmenu = item.qtMenu();
    ASSERT_TRUE(qmenu);
    QCursor::setPos(240, 30);
    for (const char* event : {"opened", "hovered", "closed"}) {
        reply = host.callMenu(service, "Event",
                              {entry.id, QString::fromLatin1(event), QVariant::fromValue(QDBusVariant(0)), 0u});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << event << ": " << host.lastError().toStdString();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(content->mouseDowns, 0);
    EXPECT_FALSE(qmenu->isVisible());
    reply = host.callMenu(service, "Event",
                          {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << host.lastError().toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return qmenu->isVisible(); }));
    EXPECT_EQ(content->mouseDowns, 1);
    EXPECT_EQ(qmenu->pos(), MenuPlacement::fallback(qmenu->sizeHint(), MenuPlacement::currentScreens()));
    item.cancelMenuTracking();
    // Once the tray has clicked the icon, at that point.
    ASSERT_TRUE(host.contextMenu(service, 150, 20));
    ASSERT_TRUE(qmenu->isVisible());
    item.cancelMenuTracking();
    reply = host.callMenu(service, "Event",
                          {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << host.lastError().toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return qmenu->isVisible(); }));
    EXPECT_EQ(content->mouseDowns, 3);
    EXPECT_EQ(qmenu->pos(), QPoint(150, 20));
    item.cancelMenuTracking();

    // Trays that send events in groups (XFCE's): the unknown entries come
    // back, the click opens the menu; a group of unknown entries alone is an error.
    auto eventGroup = [](std::vector<std::pair<int, const char*>> events) {
        QList<DBusMenuEvent> list;
        for (const auto& [id, name] : events) list.push_back({id, QString::fromLatin1(name), QDBusVariant(0), 0u});
        return QVariantList{QVariant::fromValue(list)};
    };
    QCursor::setPos(300, 40);
    reply = host.callMenu(service, "EventGroup", eventGroup({{77, "hovered"}, {entry.id, "clicked"}}));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << host.lastError().toStdString();
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments()[0]), QList<int>{77});
    ASSERT_TRUE(test::spinUntil([&] { return qmenu->isVisible(); }));
    EXPECT_EQ(content->mouseDowns, 4);
    EXPECT_EQ(qmenu->pos(), QPoint(150, 20));
    item.cancelMenuTracking();
    EXPECT_EQ(host.callMenu(service, "EventGroup", eventGroup({{77, "clicked"}})).type(), QDBusMessage::ErrorMessage);
    reply = host.callMenu(service, "AboutToShowGroup", {QVariant::fromValue(QList<int>{0, 78})});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << host.lastError().toStdString();
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments()[0]), QList<int>{});    // nothing to update
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments()[1]), QList<int>{78});  // unknown
}

// GNOME's tray reads no icon files, and shows items registered by bus name
// only now and then: there items publish images alone and register by path.
TEST_F(TrayStatusBarTest, UnderGnomeIconsAreImagesOnlyAndItemsRegisterByPath) {
    struct Case {
        std::optional<QByteArray> desktop;
        bool files;  // icon files, and registration by bus name
    };
    const std::vector<Case> cases = {
        {QByteArray("GNOME"), false}, {QByteArray("ubuntu:GNOME"), false}, {QByteArray("gnome-flashback"), false},
        {QByteArray("KDE"), true},    {QByteArray("XFCE"), true},          {std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop ? c.desktop->toStdString() : "unset");
        EXPECT_EQ(TrayStatusBar::desktopReadsIconFiles(c.desktop.value_or(QByteArray())), c.files);
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        ScopedEnvironment runtimeEnvironment("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        StatusNotifierWatcherHost host;
        auto bar = TrayStatusBar::create();
        ASSERT_TRUE(bar);
        auto item = bar->statusItemWithVariableLength();
        auto* tray = dynamic_cast<TrayStatusItem*>(item.get());
        ASSERT_TRUE(tray);
        item->setLength(22);
        item->setTitle(kPlaceholderTitle);
        ASSERT_TRUE(test::spinUntil([&] { return !host.registrations().empty(); }));
        const QString owner = host.ownerOf(tray->busName());
        ASSERT_EQ(host.registrations().size(), 1u);
        EXPECT_EQ(host.registrations()[0].sender, owner);
        EXPECT_EQ(host.registrations()[0].service, c.files ? tray->busName() : QString("/StatusNotifierItem"));
        EXPECT_EQ(host.registeredStatusNotifierItems(),
                  QStringList{c.files ? tray->busName() : owner + "/StatusNotifierItem"});

        EXPECT_EQ(host.iconPixmap(tray->busName()).size(), QSize(pixels(22, ratio_), pixels(22, ratio_)));
        const QString file = host.iconName(tray->busName());
        EXPECT_EQ(host.toolTip(tray->busName()).iconName, file);
        if (c.files) {
            EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        } else {
            EXPECT_EQ(file, "");
            EXPECT_TRUE(QDir(runtime.path() + "/vantrel").isEmpty());
        }
    }
}

TEST_F(TrayStatusBarTest, ANewStripTextColourIsANewIcon) {
    StatusNotifierWatcherHost host;
    TextColouredContent content;
    auto item = newItem();
    ASSERT_TRUE(item);
    item->setContent(&content);
    item->setLength(40);
    ASSERT_TRUE(waitForRegistration(host, *item));
    const QString sender = host.ownerOf(item->busName());
    const std::shared_ptr<void> restore(nullptr, [](void*) { StripColors::shared().setOverride(std::nullopt); });

    for (const QColor& colour : {QColor(200, 30, 40), QColor(10, 220, 90)}) {
        SCOPED_TRACE(colour.name().toStdString());
        const int icons = host.newIconCount(sender);
        StripColors::shared().setOverride(colour);
        ASSERT_TRUE(test::spinUntil([&] { return host.newIconCount(sender) > icons; }));
        const QImage image = host.iconPixmap(item->busName());
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), colour.rgba());
    }
}

TEST(TrayStatusBarWithoutBus, CreateGivesNullWithOneLogLine) {
    // A fresh process, whose session bus address leads nowhere.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-test-bus");
            test::qtTestApplication();
            KVXLogCapture capture;
            auto bar = TrayStatusBar::create();
            for (const std::string& line : capture.lines()) std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            ::_exit(bar ? 1 : capture.lines().size() == 1 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "TrayStatusBar: no session bus");
}

}  // namespace

TEST_F(TrayStatusBarTest, ItemsRegisterInTheOrderTheyWereMadeWhateverOrderTheyDraw) {
    for (const bool gnome : {false, true}) {
        SCOPED_TRACE(gnome ? "GNOME" : "other trays");
        ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", gnome ? std::optional<QByteArray>("GNOME") : std::nullopt);
        StatusNotifierWatcherHost host;
        auto bar = TrayStatusBar::create();
        ASSERT_TRUE(bar);
        std::vector<std::unique_ptr<KVXStatusItem>> items;
        std::vector<QString> names;
        for (int i = 0; i < 3; ++i) {
            items.push_back(bar->statusItemWithVariableLength());
            names.push_back(dynamic_cast<TrayStatusItem&>(*items.back()).busName());
        }
        // The items draw in the opposite of the order they register in.
        for (int step = 0; step < 3; ++step) {
            const int i = gnome ? step : 2 - step;
            items[i]->setLength(22);
            items[i]->setTitle(kPlaceholderTitle);
            test::spinFor(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(test::spinUntil([&] { return host.registrations().size() == 3; }));
        std::vector<QString> order;
        for (const auto& registration : host.registrations()) {
            // By bus name elsewhere, by path (with the sender) under GNOME.
            for (std::size_t i = 0; i < names.size(); ++i)
                if (registration.service == names[i] || registration.sender == host.ownerOf(names[i]))
                    order.push_back(names[i]);
        }
        // GNOME's extension puts each new item left of the others: there the
        // last registers first.
        const std::vector<QString> expected = gnome ? std::vector<QString>{names[2], names[1], names[0]} : names;
        EXPECT_EQ(order, expected);
    }
}

// Plasma's tray sorts the items of one category by title, again whenever
// one changes: the titles sort in the stored order (plain and locale-aware
// comparison alike, ten items and more included) and follow the items'
// places and short names.
TEST_F(TrayStatusBarTest, TitlesSortInTheStoredOrderAndFollowTheItemsPlacesAndNames) {
    EXPECT_EQ(TrayStatusItem::titleFor(0, 1, ""), "Vantrel");
    EXPECT_EQ(TrayStatusItem::titleFor(0, 1, "CPU"), "Vantrel: CPU");
    EXPECT_EQ(TrayStatusItem::titleFor(1, 3, "MEM"), "Vantrel 2: MEM");
    EXPECT_EQ(TrayStatusItem::titleFor(8, 12, "NET"), "Vantrel 09: NET");
    for (const std::size_t count : {std::size_t{3}, std::size_t{12}, std::size_t{105}}) {
        SCOPED_TRACE(count);
        // Short names against the alphabet, so that only the places decide.
        const std::vector<std::string> labels = {"ZZZ", "MEM", "CPU", ""};
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const QString here = TrayStatusItem::titleFor(i, count, labels[i % labels.size()]);
            const QString next = TrayStatusItem::titleFor(i + 1, count, labels[(i + 1) % labels.size()]);
            EXPECT_LT(here.compare(next), 0) << here.toStdString() << " / " << next.toStdString();
            EXPECT_LT(here.compare(next, Qt::CaseInsensitive), 0) << here.toStdString();
            EXPECT_LT(here.localeAwareCompare(next), 0) << here.toStdString() << " / " << next.toStdString();
        }
    }

    StatusNotifierWatcherHost host;
    std::vector<std::unique_ptr<TrayStatusItem>> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(newPlaceholder());
        ASSERT_TRUE(items.back());
    }
    for (const auto& item : items) ASSERT_TRUE(waitForRegistration(host, *item));
    const auto titles = [&] {
        std::vector<QString> all;
        for (const auto& item : items) all.push_back(host.itemProperty(item->busName(), "Title").toString());
        return all;
    };
    EXPECT_EQ(titles(), (std::vector<QString>{"Vantrel 1", "Vantrel 2", "Vantrel 3"}));
    // An item's short name comes with its content's summary.
    class NamedContent : public BandsContent {
    public:
        KVXItemSummary summary() const override {
            KVXItemSummary named;
            named.label = "MEM";
            named.value = "42%";
            return named;
        }
    } named;
    items[2]->setContent(&named);
    EXPECT_TRUE(test::spinUntil([&] { return titles()[2] == "Vantrel 3: MEM"; })) << titles()[2].toStdString();
    // The first goes: the others move up, each announcing its new title.
    const auto announced = [&](const TrayStatusItem& item) { return host.newTitleCount(host.ownerOf(item.busName())); };
    const int before[] = {announced(*items[1]), announced(*items[2])};
    items.erase(items.begin());
    EXPECT_TRUE(test::spinUntil([&] {
        return titles() == std::vector<QString>{"Vantrel 1", "Vantrel 2: MEM"};
    })) << titles()[0].toStdString()
        << ", " << titles()[1].toStdString();
    EXPECT_TRUE(test::spinUntil([&] { return announced(*items[0]) > before[0] && announced(*items[1]) > before[1]; }))
        << "an item did not announce its new title";
    items.erase(items.begin());
    EXPECT_TRUE(test::spinUntil([&] { return titles() == std::vector<QString>{"Vantrel: MEM"}; }))
        << titles()[0].toStdString();
    items.front()->setContent(nullptr);
}

TEST_F(TrayStatusBarTest, UnderGnomeTheShownBusMenuGivesWayToTheItemsMenu) {
    ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", QByteArray("GNOME"));
    StatusNotifierWatcherHost host;
    auto bar = TrayStatusBar::create();
    ASSERT_TRUE(bar);
    BandsContent content;
    auto item = bar->statusItemWithVariableLength();
    auto& tray = dynamic_cast<TrayStatusItem&>(*item);
    item->setContent(&content);
    item->setLength(60);
    ASSERT_TRUE(test::spinUntil([&] { return !host.registrations().empty(); }));
    EXPECT_EQ(host.itemProperty(tray.busName(), "Status").toString(), "Active");

    // The shell shows the bus menu (the root's "opened"): the item hides for
    // a moment, which closes the shell's menu, shows again, then is clicked.
    const QDBusMessage reply =
        host.callMenu(tray.busName(), "Event", {0, QStringLiteral("opened"), QVariant::fromValue(QDBusVariant(0)), 0u});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(test::spinUntil([&] { return host.itemProperty(tray.busName(), "Status").toString() == "Passive"; },
                                std::chrono::milliseconds(100)));
    EXPECT_EQ(content.mouseDowns, 0);
    EXPECT_TRUE(test::spinUntil([&] { return content.mouseDowns == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(host.itemProperty(tray.busName(), "Status").toString(), "Active");
    item->setContent(nullptr);
}

TEST_F(TrayStatusBarTest, ElsewhereTheShownBusMenuChangesNothing) {
    StatusNotifierWatcherHost host;
    BandsContent content;
    auto item = newItem();
    ASSERT_TRUE(item);
    item->setContent(&content);
    item->setLength(60);
    ASSERT_TRUE(waitForRegistration(host, *item));
    host.callMenu(item->busName(), "Event", {0, QStringLiteral("opened"), QVariant::fromValue(QDBusVariant(0)), 0u});
    test::spinFor(std::chrono::milliseconds(500));
    EXPECT_EQ(content.mouseDowns, 0);
    EXPECT_EQ(host.itemProperty(item->busName(), "Status").toString(), "Active");
    item->setContent(nullptr);
}
