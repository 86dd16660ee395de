/*
 * Runs the two headless modes on the Qt event loop: after one tick, it either prints the agent
 * report to stdout or saves a PNG of the offscreen status bar. For a snapshot with a topic, that
 * topic's menu is opened one tick earlier and drawn below its status item. Each path ends the loop
 * with status 0 on success and 1 on failure.
 */
#include "platform/qt/services/AgentHeadlessModes.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>

#include "agent/KVXAgentReport.h"
#include "agent/KVXMonitorItem.h"
#include "agent/MenuAppDelegate.h"
#include "platform/qt/menus/OffscreenMenuRenderer.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"

namespace vantrel {

namespace {

constexpr int kOneTickMilliseconds = 1100;  // one 1 s sampling interval, and some slack

// Both timer lambdas share it through a shared_ptr, so it lives until the later one has run. The
// controller is held by reference and must outlive both timers.
struct Snapshot {
    MenuAppDelegate& controller;
    std::shared_ptr<OffscreenStatusBar> statusBar;
    std::string file;
    std::optional<std::string> openTopic;
    KVXMonitorItem* opened = nullptr;

    void openMenu() {
        // Only called when openTopic is set, so dereferencing it here is valid.
        auto className = MenuAppDelegate::monitorItemClassNameForTopicName(*openTopic);
        opened = className ? controller.activeMonitorItemWithClassName(*className) : nullptr;
        if (!opened) {
            std::fprintf(stderr, "vantrel-menu: the topic '%s' has no active item to open\n", openTopic->c_str());
            QCoreApplication::exit(1);
            return;
        }
        opened->openAttachedMenu();
    }

    void write() const {
        const double ratio = 1.0;
        QImage image = statusBar->snapshot(ratio);
        // The menu is composed only when the item has a menu and a screen frame for its status
        // item; otherwise only the status bar is saved.
        if (opened && opened->menu() && opened->statusItemScreenFrame()) {
            QImage menu = OffscreenMenuRenderer::render(*opened->menu(), ratio);
            image = OffscreenMenuRenderer::composeStatusBarWithMenu(image, *opened->statusItemScreenFrame(), menu);
        }
        if (image.isNull() || !image.save(QString::fromStdString(file), "PNG")) {
            std::fprintf(stderr, "vantrel-menu: cannot write '%s'\n", file.c_str());
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::exit(0);
    }
};

}  // namespace

void scheduleAgentReport(const MenuAppDelegate& controller) {
    // The lambda captures the controller by reference, so the controller must outlive the timer.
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
    // With a topic, drawing waits one tick after the menu opens: 2200 ms instead of 1100 ms.
    const int drawAfter = snapshot->openTopic ? 2 * kOneTickMilliseconds : kOneTickMilliseconds;
    QTimer::singleShot(drawAfter, application, [snapshot] { snapshot->write(); });
}

}  // namespace vantrel
