/*
 * Runs the agent's one-shot modes from timers on the application's event loop. Each mode waits
 * about one sampling tick, then draws the offscreen status bar (optionally with an item's menu
 * composited below it), a window or a report, writes it out and exits the loop with 0 or 1. The
 * multi-item modes keep their progress in a shared struct captured by each timer lambda and step
 * through the active topics one at a time: open a menu, wait a tick, save, close, repeat.
 * HeadlessLog collects the program's and Qt's log lines through a file-level pointer so the
 * summary can append them to its report.
 */
#include "platform/qt/agent/AgentHeadlessModes.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "agent/KVXAgentReport.h"
#include "agent/KVXMonitorItem.h"
#include "agent/KVXTextPairView.h"
#include "agent/MenuAppDelegate.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXTopicCatalogue.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "platform/qt/agent/AboutWindow.h"
#include "platform/qt/agent/DiagnosticsWindow.h"
#include "platform/qt/agent/QtAgentWindows.h"
#include "platform/qt/menus/OffscreenMenuRenderer.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"
#include "platform/qt/statusbar/StripColors.h"

namespace vantrel {

namespace {

// Every delay below is a multiple of this; a snapshot with an open menu waits two ticks, 2200 ms.
constexpr int kOneTickMilliseconds = 1100;  // one 1 s sampling interval, and some slack

// The panel behind the strips: the one a host gave, else a light one behind
// dark ink and a dark one behind light ink, each a shade off the menus'
// window colour so that an open menu stands out from the panel.
QColor panelBackground() {
    const StripColors& colors = StripColors::shared();
    // A host colour that is present but invalid is ignored, as if none were given.
    if (const std::optional<QColor> host = colors.hostBackground(); host && host->isValid())
        return QColor(host->rgb());  // opaque
    // Lightness below 128 means dark ink, which gets the light grey panel; lighter ink gets the
    // dark grey one.
    return colors.text().lightness() < 128 ? QColor(0xdc, 0xdc, 0xdc) : QColor(0x24, 0x24, 0x24);
}

// The image over an opaque panel-coloured background, at its pixel ratio.
QImage onPanel(const QImage& image) {
    // A null image passes through unchanged, so save() still reports it as unwritable.
    if (image.isNull()) return image;
    // The fill supplies the panel colour, and the strips are blended over it; RGB32 holds no
    // alpha, so the result is opaque.
    QImage opaque(image.size(), QImage::Format_RGB32);
    // Matching the source's pixel ratio makes drawImage at (0, 0) cover the target pixel for
    // pixel.
    opaque.setDevicePixelRatio(image.devicePixelRatio());
    opaque.fill(panelBackground());
    QPainter painter(&opaque);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return opaque;
}

// The status bar, with the item's open menu drawn below it, on the panel's
// background; null image when it cannot be drawn.
QImage statusBarWithMenu(OffscreenStatusBar& statusBar, KVXMonitorItem* opened) {
    // Drawn at ratio 1, so image pixels match logical pixels.
    const double ratio = 1.0;
    QImage image = statusBar.snapshot(ratio);
    // The menu is composited only when the item has a menu and a known screen frame for its status
    // item; otherwise only the bar is drawn.
    if (opened && opened->menu() && opened->statusItemScreenFrame()) {
        QImage menu = OffscreenMenuRenderer::render(*opened->menu(), ratio);
        image = OffscreenMenuRenderer::composeStatusBarWithMenu(image, *opened->statusItemScreenFrame(), menu);
    }
    return onPanel(image);
}

bool save(const QImage& image, const std::string& file) {
    // A null image is treated like a failed write: a message on stderr and false.
    if (!image.isNull() && image.save(QString::fromStdString(file), "PNG")) return true;
    std::fprintf(stderr, "vantrel-menu: cannot write '%s'\n", file.c_str());
    return false;
}

// State of one snapshot run, shared by its two timers. opened stays null without openTopic, so
// write draws the bare bar.
struct Snapshot {
    MenuAppDelegate& controller;
    std::shared_ptr<OffscreenStatusBar> statusBar;
    std::string file;
    std::optional<std::string> openTopic;
    KVXMonitorItem* opened = nullptr;

    void openMenu() {
        // openMenu is scheduled only when openTopic is set, so dereferencing it finds a value.
        auto className = MenuAppDelegate::monitorItemClassNameForTopicName(*openTopic);
        opened = className ? controller.activeMonitorItemWithClassName(*className) : nullptr;
        if (!opened) {
            std::fprintf(stderr, "vantrel-menu: the topic '%s' has no active item to open\n", openTopic->c_str());
            // exit only asks the loop to stop; returning here keeps the null item from being
            // opened.
            QCoreApplication::exit(1);
            return;
        }
        opened->openAttachedMenu();
    }

    // The exit code follows the write: 0 on success, 1 if save failed.
    void write() const { QCoreApplication::exit(save(statusBarWithMenu(*statusBar, opened), file) ? 0 : 1); }
};

// The topic's active item; null when it has none.
KVXMonitorItem* activeItemOf(MenuAppDelegate& controller, const std::string& topic) {
    const auto className = MenuAppDelegate::monitorItemClassNameForTopicName(topic);
    // A topic with no item class name, or whose class has no active item, gives null.
    return className ? controller.activeMonitorItemWithClassName(*className) : nullptr;
}

// The active items' topics, in the agent's order.
std::vector<std::string> activeTopics(MenuAppDelegate& controller) {
    std::vector<std::string> topics;
    // The order follows topicNames, not the order in which items became active.
    for (const std::string& topic : MenuAppDelegate::topicNames())
        if (activeItemOf(controller, topic)) topics.push_back(topic);
    return topics;
}

// One active item after the other: open its menu, a tick later draw and close it.
struct MenuSnapshots {
    MenuAppDelegate& controller;
    std::shared_ptr<OffscreenStatusBar> statusBar;
    std::string prefix;
    std::vector<std::string> topics;
    // Index of the next topic to snapshot; snapshotNextMenu advances it before scheduling the
    // draw.
    std::size_t next = 0;

    void start() {
        // The topics are fixed here. An item that goes inactive later gives null at its turn, and
        // the bar is then drawn without a menu.
        topics = activeTopics(controller);
        if (topics.empty()) {
            std::fputs("vantrel-menu: no item is active\n", stderr);
            QCoreApplication::exit(1);
        }
    }

    KVXMonitorItem* itemOf(const std::string& topic) const { return activeItemOf(controller, topic); }
};

void snapshotNextMenu(const std::shared_ptr<MenuSnapshots>& run) {
    // After the last topic the loop exits with 0; a failed save exits earlier with 1.
    if (run->next == run->topics.size()) {
        QCoreApplication::exit(0);
        return;
    }
    const std::string topic = run->topics[run->next++];
    if (KVXMonitorItem* item = run->itemOf(topic)) item->openAttachedMenu();
    // The lambda's copy of run keeps the shared state alive until the next step or the exit.
    QTimer::singleShot(kOneTickMilliseconds, QCoreApplication::instance(), [run, topic] {
        KVXMonitorItem* item = run->itemOf(topic);
        // For example, prefix /tmp/m and topic x give /tmp/m-x.png.
        const std::string file = run->prefix + "-" + topic + ".png";
        if (!save(statusBarWithMenu(*run->statusBar, item), file)) {
            QCoreApplication::exit(1);
            return;
        }
        std::printf("wrote %s\n", file.c_str());
        std::fflush(stdout);
        // Closing before the next step keeps one menu at most in each image.
        if (item) item->closeAttachedMenu();
        // The next step is called from inside a timer callback and only schedules another timer,
        // so the stack does not grow with the number of topics.
        snapshotNextMenu(run);
    });
}

// Text with its runs of white space (tabs of aligned columns included) as one space, trimmed.
std::string collapsedSpaces(std::string_view text) {
    std::string out;
    // Leading white space is dropped because nothing precedes it. For example, "\t 12  MB \n"
    // becomes "12 MB ", then "12 MB".
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    // At most one trailing space can remain, so one pop_back trims it.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// What a row's side shows: its styled text when it has one.
const std::string& shownText(const KVXTextPairView::TextCell& cell) {
    // A styled value takes precedence even when its text is empty.
    return cell.styledValue ? cell.styledValue->text : cell.stringValue;
}

// The only live HeadlessLog, which the sinks write to.
HeadlessLog* currentHeadlessLog = nullptr;
// The Qt handler that was in place before keepQtMessage, reinstalled by ~HeadlessLog.
QtMessageHandler previousQtMessageHandler = nullptr;

void keepQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    // A line feed is added here; messages that arrive while no HeadlessLog lives are dropped.
    if (currentHeadlessLog) currentHeadlessLog->add(message.toStdString() + "\n");
}

// One run of the summary: each active item measured with its menu open, then
// the status bar, the report and the text.
struct Summary {
    // One line of the printed summary: the catalogue title or the topic, the figures text, and the
    // path of the written image.
    struct Measured {
        std::string title;
        std::string figures;
        std::string image;
    };

    MenuAppDelegate& controller;
    std::shared_ptr<OffscreenStatusBar> statusBar;
    std::string folder;
    std::string settingsFolder;
    std::shared_ptr<HeadlessLog> log;
    std::vector<std::string> topics;
    std::size_t next = 0;
    std::vector<Measured> measured;

    // A file of the folder as the user named it ("." names none).
    std::string pathOf(const std::string& name) const {
        // For example, folder out and folder out/ both give out/name, and an empty folder or "."
        // gives the bare name.
        if (folder.empty() || folder == ".") return name;
        return folder.back() == '/' ? folder + name : folder + "/" + name;
    }
    KVXMonitorItem* itemOf(const std::string& topic) const { return activeItemOf(controller, topic); }

    // What the item measured: its menu's figures, else the values its strip shows.
    static std::string figuresOf(KVXMonitorItem& item) {
        std::string figures = item.menu() ? menuFiguresText(*item.menu()) : std::string();
        // Falls back to the strip's values when the menu yields no figures, and to a placeholder
        // when both are empty.
        if (figures.empty() && item.menuBarView()) figures = collapsedSpaces(item.menuBarView()->valuesText());
        return figures.empty() ? std::string("(no figures to show as text)") : figures;
    }

    bool writeReport() const {
        // trunc replaces any earlier report; binary writes line feeds exactly as they are.
        std::ofstream out(pathOf(kSummaryReportFile), std::ios::binary | std::ios::trunc);
        out << agentReport(controller);
        if (log && !log->lines().empty()) {
            out << "\nLog of this run:\n";
            for (const std::string& line : log->lines()) out << line;
        }
        out.flush();
        // The stream's state after the flush tells whether the file opened and every write
        // succeeded.
        return static_cast<bool>(out);
    }

    std::string text() const {
        std::string out;
        if (measured.empty()) {
            out += "No item is active, so nothing was measured; the image shows the placeholder item.\n";
        } else {
            out += "Measured on this machine (each item's figures, as its menu shows them):\n";
            std::size_t width = 0;
            // Titles are padded to the longest plus one space so the figures line up. Titles of 3
            // and 5 characters give width 5, and the shorter one gets 3 spaces after its colon.
            for (const Measured& item : measured) width = std::max(width, item.title.size());
            for (const Measured& item : measured)
                out += "  " + item.title + ":" + std::string(width - item.title.size() + 1, ' ') + item.figures + "\n";
        }
        // The images in a column, each with what it shows.
        std::vector<std::pair<std::string, std::string>> images = {
            {pathOf(kSummaryStatusBarFile), "the strips, as a panel shows them"}};
        for (const Measured& item : measured) images.emplace_back(item.image, item.title + " item, its menu open");
        // File names are padded to the longest plus two spaces before their description.
        std::size_t width = 0;
        for (const auto& [file, what] : images) width = std::max(width, file.size());
        out += "\nImages, for any image viewer (for example: xdg-open " + pathOf(kSummaryStatusBarFile) + "):\n";
        for (const auto& [file, what] : images)
            out += "  " + file + std::string(width - file.size() + 2, ' ') + what + "\n";
        out += "\nSettings: " + settingsFolder + " (the configuration window, vantrel, edits them)\n";
        out += "Full diagnostics report: " + pathOf(kSummaryReportFile);
        // The word is singular only for exactly one message.
        if (log && !log->lines().empty())
            out += " (with " + std::to_string(log->lines().size()) +
                   (log->lines().size() == 1 ? " message" : " messages") + " of this run at its end)";
        out += "\n";
        return out;
    }
};

void finishSummary(const std::shared_ptr<Summary>& run) {
    // The bare status bar, with no menu, is written first. A failure there still lets the report
    // and the text be written.
    bool written = save(statusBarWithMenu(*run->statusBar, nullptr), run->pathOf(kSummaryStatusBarFile));
    if (!run->writeReport()) {
        std::fprintf(stderr, "vantrel-menu: cannot write '%s'\n", run->pathOf(kSummaryReportFile).c_str());
        written = false;
    }
    // The text is printed even when a write failed, and the exit code reports any failure.
    std::fputs(run->text().c_str(), stdout);
    std::fflush(stdout);
    QCoreApplication::exit(written ? 0 : 1);
}

void measureNextItem(const std::shared_ptr<Summary>& run) {
    // With no active topics this goes straight to finishSummary, whose text then says nothing was
    // measured.
    if (run->next == run->topics.size()) {
        finishSummary(run);
        return;
    }
    const std::string topic = run->topics[run->next++];
    if (KVXMonitorItem* item = run->itemOf(topic)) item->openAttachedMenu();
    // One tick with the menu open, so that its rows show fresh readings.
    QTimer::singleShot(kOneTickMilliseconds, QCoreApplication::instance(), [run, topic] {
        KVXMonitorItem* item = run->itemOf(topic);
        const std::string image = run->pathOf("vantrel-" + topic + ".png");
        if (!save(statusBarWithMenu(*run->statusBar, item), image)) {
            QCoreApplication::exit(1);
            return;
        }
        const KVXTopicCatalogue::Row* row = KVXTopicCatalogue::rowNamed(topic);
        // The title comes from the topic catalogue when it has a row for the topic, else it is the
        // topic itself. An item that has gone inactive is recorded with empty figures.
        run->measured.push_back({row ? std::string(row->title) : topic, item ? Summary::figuresOf(*item) : "", image});
        if (item) item->closeAttachedMenu();
        measureNextItem(run);
    });
}

}  // namespace

void scheduleAgentReport(const MenuAppDelegate& controller) {
    // controller is captured by reference, so it must stay alive until the timer fires.
    QTimer::singleShot(kOneTickMilliseconds, QCoreApplication::instance(), [&controller] {
        std::fputs(agentReport(controller).c_str(), stdout);
        QCoreApplication::exit(0);
    });
}

void scheduleAgentSnapshot(MenuAppDelegate& controller, std::shared_ptr<OffscreenStatusBar> statusBar, std::string file,
                           std::optional<std::string> openTopic) {
    // The struct lives in a shared_ptr copied into both timers, so the later timer still finds it;
    // opened starts null.
    auto snapshot =
        std::make_shared<Snapshot>(Snapshot{controller, std::move(statusBar), std::move(file), std::move(openTopic)});
    QCoreApplication* application = QCoreApplication::instance();
    if (snapshot->openTopic)
        QTimer::singleShot(kOneTickMilliseconds, application, [snapshot] { snapshot->openMenu(); });
    // With a topic, the menu opens at 1100 ms and is drawn at 2200 ms, one tick later. Without a
    // topic, the bar is drawn at 1100 ms.
    const int drawAfter = snapshot->openTopic ? 2 * kOneTickMilliseconds : kOneTickMilliseconds;
    QTimer::singleShot(drawAfter, application, [snapshot] { snapshot->write(); });
}

std::optional<AgentWindow> agentWindowFromName(const std::string& name) {
    // Names are matched exactly and case-sensitively.
    if (name == "about") return AgentWindow::About;
    if (name == "diagnostics") return AgentWindow::Diagnostics;
    return std::nullopt;
}

void scheduleAgentWindowSnapshot(QtAgentWindows& windows, AgentWindow window, std::string file) {
    // A delay of 0 runs on the first turn of the loop once the caller starts it; windows must
    // still be alive then.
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
        // grab renders the widget itself into a pixmap, so no visible screen is needed.
        QCoreApplication::exit(save(widget->grab().toImage(), file) ? 0 : 1);
    });
}

void scheduleAgentMenuSnapshots(MenuAppDelegate& controller, std::shared_ptr<OffscreenStatusBar> statusBar,
                                std::string prefix) {
    auto run = std::make_shared<MenuSnapshots>(MenuSnapshots{controller, std::move(statusBar), std::move(prefix), {}});
    QTimer::singleShot(kOneTickMilliseconds, QCoreApplication::instance(), [run] {
        run->start();
        // start runs after one tick. When it finds no item it has already asked to exit with 1,
        // and no snapshot begins.
        if (!run->topics.empty()) snapshotNextMenu(run);
    });
}

HeadlessLog::HeadlessLog() {
    // Both sinks reach the log only through currentHeadlessLog, which the destructor sets to null
    // before the object goes away.
    currentHeadlessLog = this;
    KVXLog::setSink([](std::string_view line) {
        if (currentHeadlessLog) currentHeadlessLog->add(line);
    });
    // The previous handler is kept only to be reinstalled. Qt messages are not passed on to it, so
    // they stay off stderr while the log lives.
    previousQtMessageHandler = qInstallMessageHandler(keepQtMessage);
}

HeadlessLog::~HeadlessLog() {
    qInstallMessageHandler(previousQtMessageHandler);
    KVXLog::setSink({});
    currentHeadlessLog = nullptr;
}

void HeadlessLog::add(std::string_view line) {
    // Empty lines and lines equal to one already stored are skipped; each check is a linear scan.
    if (line.empty() || std::find(lines_.begin(), lines_.end(), line) != lines_.end()) return;
    lines_.emplace_back(line);
    // Every stored line ends in a line feed, so the report can write the lines back to back.
    if (lines_.back().back() != '\n') lines_.back() += '\n';
}

std::string menuFiguresText(const KVXMenu& menu, std::size_t maximum) {
    std::string text;
    std::size_t count = 0;
    for (const std::shared_ptr<KVXMenuItem>& item : menu.itemArray()) {
        // Hidden items are ignored entirely, separators included.
        if (item->isHidden()) continue;
        // The first section ends at its separator once it showed a figure.
        if (item->isSeparatorItem()) {
            // Separators before the first counted figure are skipped, so leading empty sections do
            // not end the scan.
            if (count > 0) break;
            continue;
        }
        const auto* row = dynamic_cast<const KVXTextPairView*>(item->view().get());
        // Items whose view is not a text-pair row are passed over.
        if (!row) continue;
        const std::string value = collapsedSpaces(shownText(row->rightTextCell()));
        if (value.empty()) continue;
        // The cap is checked only when another value is found, so at most maximum figures are
        // joined; a maximum of 0 gives empty text.
        if (count == maximum) break;
        const std::string label = collapsedSpaces(shownText(row->leftTextCell()));
        if (!text.empty()) text += ", ";
        // For example, label Used and value 4 GB give "Used 4 GB"; a row with no label contributes
        // only its value.
        text += label.empty() ? value : label + " " + value;
        ++count;
    }
    return text;
}

void scheduleAgentSummary(MenuAppDelegate& controller, std::shared_ptr<OffscreenStatusBar> statusBar,
                          std::string folder, std::string settingsFolder, std::shared_ptr<HeadlessLog> log) {
    auto run = std::make_shared<Summary>(Summary{
        controller, std::move(statusBar), std::move(folder), std::move(settingsFolder), std::move(log), {}, 0, {}});
    QTimer::singleShot(kOneTickMilliseconds, QCoreApplication::instance(), [run] {
        // Topics are collected after one tick, when the active items have their first readings.
        run->topics = activeTopics(run->controller);
        measureNextItem(run);
    });
}

}  // namespace vantrel
