#include "platform/qt/agent/AgentHeadlessModes.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "agent/KVXAgentReport.h"
#include "agent/KVXMonitorItem.h"
#include "agent/MenuAppDelegate.h"
#include "platform/qt/agent/AboutWindow.h"
#include "platform/qt/agent/DiagnosticsWindow.h"
#include "platform/qt/agent/QtAgentWindows.h"
#include "platform/qt/menus/OffscreenMenuRenderer.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"

namespace vantrel {

namespace {

constexpr int kOneTickMilliseconds = 1100;  // one 1 s sampling interval, and some slack

// The status bar, with the item's open menu drawn below it; null image when
// it cannot be drawn.
QImage statusBarWithMenu(OffscreenStatusBar& statusBar, KVXMonitorItem* opened) {
    const double ratio = 1.0;
    QImage image = statusBar.snapshot(ratio);
    if (opened && opened->menu() && opened->statusItemScreenFrame()) {
        QImage menu = OffscreenMenuRenderer::render(*opened->menu(), ratio);
        image = OffscreenMenuRenderer::composeStatusBarWithMenu(image, *opened->statusItemScreenFrame(), menu);
    }
    return image;
}

bool save(const QImage& image, const std::string& file) {
    if (!image.isNull() && image.save(QString::fromStdString(file), "PNG")) return true;
    std::fprintf(stderr, "vantrel-menu: cannot write '%s'\n", file.c_str());
    return false;
}

struct Snapshot {
    MenuAppDelegate& controller;
    std::shared_ptr<OffscreenStatusBar> statusBar;
    std::string file;
    std::optional<std::string> openTopic;
    KVXMonitorItem* opened = nullptr;

    void openMenu() {
        auto className = MenuAppDelegate::monitorItemClassNameForTopicName(*openTopic);
        opened = className ? controller.activeMonitorItemWithClassName(*className) : nullptr;
        if (!opened) {
            std::fprintf(stderr, "vantrel-menu: the topic '%s' has no active item to open\n", openTopic->c_str());
            QCoreApplication::exit(1);
            return;
        }
        opened->openAttachedMenu();
    }

    void write() const { QCoreApplication::exit(save(statusBarWithMenu(*statusBar, opened), file) ? 0 : 1); }
};

// One active item after the other: open its menu, a tick later draw and close it.
struct MenuSnapshots {
    MenuAppDelegate& controller;
    std::shared_ptr<OffscreenStatusBar> statusBar;
    std::string prefix;
    std::vector<std::string> topics;
    std::size_t next = 0;

    void start() {
        for (const std::string& topic : MenuAppDelegate::topicNames()) {
            const auto className = MenuAppDelegate::monitorItemClassNameForTopicName(topic);
            if (className && controller.activeMonitorItemWithClassName(*className)) topics.push_back(topic);
        }
        if (topics.empty()) {
            std::fputs("vantrel-menu: no item is active\n", stderr);
            QCoreApplication::exit(1);
        }
    }

    KVXMonitorItem* itemOf(const std::string& topic) const {
        const auto className = MenuAppDelegate::monitorItemClassNameForTopicName(topic);
        return className ? controller.activeMonitorItemWithClassName(*className) : nullptr;
    }
};

void snapshotNextMenu(const std::shared_ptr<MenuSnapshots>& run) {
    if (run->next == run->topics.size()) {
        QCoreApplication::exit(0);
        return;
    }
    const std::string topic = run->topics[run->next++];
    if (KVXMonitorItem* item = run->itemOf(topic)) item->openAttachedMenu();
    QTimer::singleShot(kOneTickMilliseconds, QCoreApplication::instance(), [run, topic] {
        KVXMonitorItem* item = run->itemOf(topic);
        const std::string file = run->prefix + "-" + topic + ".png";
        if (!save(statusBarWithMenu(*run->statusBar, item), file)) {
            QCoreApplication::exit(1);
            return;
        }
        std::printf("wrote %s\n", file.c_str());
        std::fflush(stdout);
        if (item) item->closeAttachedMenu();
        snapshotNextMenu(run);
    });
}

}  // namespace

void scheduleAgentReport(const MenuAppDelegate& controller) {
    QTimer::singleShot(kOneTickMilliseconds, QCoreApplication::instance(), [&controller] {
        std::fputs(agentReport(controller).c_str(), stdout);
        QCoreApplication::exit(0);
    });
}

void scheduleAgentSnapshot(MenuAppDelegate& controller, std::shared_ptr<OffscreenStatusBar> statusBar, std::string file,
                           std::optional<std::string> openTopic) {
    auto snapshot =
        std::make_shared<Snapshot>(Snapshot{controller, std::move(statusBar), std::move(file), std::move(openTopic)});
    QCoreApplication* application = QCoreApplication::instance();
    if (snapshot->openTopic)
        QTimer::singleShot(kOneTickMilliseconds, application, [snapshot] { snapshot->openMenu(); });
    const int drawAfter = snapshot->openTopic ? 2 * kOneTickMilliseconds : kOneTickMilliseconds;
    QTimer::singleShot(drawAfter, application, [snapshot] { snapshot->write(); });
}

std::optional<AgentWindow> agentWindowFromName(const std::string& name) {
    if (name == "about") return AgentWindow::About;
    if (name == "diagnostics") return AgentWindow::Diagnostics;
    return std::nullopt;
}

void scheduleAgentWindowSnapshot(QtAgentWindows& windows, AgentWindow window, std::string file) {
    QTimer::singleShot(0, QCoreApplication::instance(), [&windows, window, file] {
        QWidget* widget = nullptr;
        if (window == AgentWindow::About) {
            windows.showAboutPanel();
            widget = &windows.aboutWindow();
        } else {
            windows.showDiagnosticsWindow();
            widget = &windows.diagnosticWindow();
        }
        QCoreApplication::processEvents();  // lay the window out and fill its view
        QCoreApplication::exit(save(widget->grab().toImage(), file) ? 0 : 1);
    });
}

void scheduleAgentMenuSnapshots(MenuAppDelegate& controller, std::shared_ptr<OffscreenStatusBar> statusBar,
                                std::string prefix) {
    auto run = std::make_shared<MenuSnapshots>(MenuSnapshots{controller, std::move(statusBar), std::move(prefix), {}});
    QTimer::singleShot(kOneTickMilliseconds, QCoreApplication::instance(), [run] {
        run->start();
        if (!run->topics.empty()) snapshotNextMenu(run);
    });
}

}  // namespace vantrel
