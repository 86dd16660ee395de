// The strips and their menus in a GNOME Shell Wayland session (headless, a
// virtual 1280x720 monitor), with real input through the shell's virtual
// devices and the shell's own screenshots. With Xwayland the agent's menus
// are X windows whose grabs cover only X windows: the extension must close
// them as the shell's own menus close (a second click, another strip, the
// desktop, a window, Escape, the overview) and take the keyboard from the
// focused window while one is open. Without X the agent cannot show windows
// at all: the extension shows its menus as images.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRect>
#include <chrono>
#include <optional>
#include <vector>

#include "tests/integration/hosts/GnomeShellTest.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const std::string kTwoItems = R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:P</string></array>)";

class GnomeWaylandTest : public GnomeShellTest {
protected:
    GnomeWaylandTest() : GnomeShellTest(true) {}

    // The shown windows of a process, as the shell places them.
    std::vector<QRect> windowsOf(const QProcess& process) const {
        const auto json = evalInShell(QString("JSON.stringify(global.get_window_actors().filter(a => a.visible && "
                                              "a.meta_window.get_pid() === %1).map(a => { const r = "
                                              "a.meta_window.get_frame_rect(); return [r.x, r.y, r.width, "
                                              "r.height]; }))")
                                          .arg(process.processId()));
        std::vector<QRect> windows;
        if (!json) return windows;
        // Eval answers with the JSON of the string JSON.stringify made.
        const QJsonArray outer = QJsonDocument::fromJson("[" + json->toUtf8() + "]").array();
        for (const QJsonValue& rect : QJsonDocument::fromJson(outer.at(0).toString().toUtf8()).array()) {
            const QJsonArray r = rect.toArray();
            windows.emplace_back(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
        }
        return windows;
    }
    // The shell on the desktop and the agent with the processor and memory
    // items; the strips' places, none when they do not show.
    QProcess& startWithTwoStrips(QImage& screen, std::optional<QRect>& processor, std::optional<QRect>& memory) {
        startShellOnTheDesktop();
        QProcess& agent = startAgent(kTwoItems);
        if (!waitForProcessorAndMemory(screen, processor, memory)) processor.reset();
        return agent;
    }
    bool shellHoldsNoKeyFocus() const { return evalInShell("global.stage.get_key_focus() === global.stage") == "true"; }
    std::optional<QString> focusedWindowTitle() const {
        return evalInShell("global.display.focus_window ? global.display.focus_window.get_title() : ''");
    }

    // The agent's newest menu image and the one before, newest first.
    std::vector<QString> menuImages(const QString& topic) const {
        QDir strips(runtimeFolder() + "/strips");
        std::vector<QString> files;
        for (const QString& name :
             strips.entryList({"menu-" + topic + "-*.png"}, QDir::Files, QDir::Name | QDir::Reversed))
            files.push_back(strips.filePath(name));
        return files;
    }
    // Where the screen shows one of the topic's menu images one to one.
    std::optional<QRect> shownMenuImage(const QString& topic, const QImage& screen, QImage* shown = nullptr) const {
        const QRgb desktop = commonestColour(screen, screen.height() - 2);
        for (const QString& file : menuImages(topic)) {
            const QImage image(file);
            if (image.isNull()) continue;
            const std::vector<QRect> places = ExpectedStrip(image, desktop).placesIn(screen, 200);
            if (places.size() != 1) continue;
            if (shown) *shown = image;
            return places.front();
        }
        return std::nullopt;
    }
};

}  // namespace

TEST_F(GnomeWaylandTest, MenusThroughXwaylandCloseAsTheShellsOwnAndTakeTheKeyboard) {
    QImage screen;
    std::optional<QRect> processor, memory;
    QProcess& agent = startWithTwoStrips(screen, processor, memory);
    ASSERT_TRUE(processor && memory) << "the strips do not show in the top bar";
    const int barHeight = topBarHeight(screen);

    // A window of the user's has the keyboard: the configuration window, a
    // Wayland client of its own.
    QProcessEnvironment windowEnvironment = agentEnvironment();
    windowEnvironment.remove("DISPLAY");
    windowEnvironment.insert("QT_QPA_PLATFORM", "wayland");
    session.start(VANTREL_EXECUTABLE, {}, windowEnvironment, QProcess::ForwardedErrorChannel);
    ASSERT_TRUE(test::spinUntil([&] { return focusedWindowTitle() == "\"Vantrel\""; }, 30s))
        << "the configuration window did not take the focus";
    const auto windowJson = evalInShell(
        "const r = global.display.focus_window.get_frame_rect(); JSON.stringify([Math.round(r.x + r.width / 2), "
        "Math.round(r.y + r.height / 2)])");
    ASSERT_TRUE(windowJson);
    const QJsonArray windowCentre =
        QJsonDocument::fromJson(
            QJsonDocument::fromJson("[" + windowJson->toUtf8() + "]").array().at(0).toString().toUtf8())
            .array();
    const QPoint inWindow(windowCentre.at(0).toInt(), windowCentre.at(1).toInt());

    auto menus = [&] { return windowsOf(agent); };
    auto openMenuOf = [&](const QRect& strip) {
        EXPECT_TRUE(clickAt(strip.center()));
        return test::spinUntil([&] { return menus().size() == 1; }, 10s);
    };
    auto closed = [&] { return test::spinUntil([&] { return menus().empty(); }, 10s); };

    // A click opens the menu below the strip.
    ASSERT_TRUE(openMenuOf(*processor)) << "the click opened no menu";
    QRect menu = menus().front();
    EXPECT_NEAR(menu.top(), barHeight, 2);
    EXPECT_TRUE(menu.left() < processor->right() && menu.right() > processor->left()) << "the menu is not at the strip";

    // It takes the keyboard from the window: Down highlights an entry.
    ASSERT_FALSE(shellHoldsNoKeyFocus()) << "the shell did not take the keyboard";
    const QImage before = screenshot().copy(menu);
    ASSERT_TRUE(pressKey("Down"));
    EXPECT_TRUE(test::spinUntil([&] { return changedRows(before, screenshot().copy(menu)) >= 10; }, 10s))
        << "Down highlighted no entry";

    // Escape closes it and gives the keyboard back to the window.
    ASSERT_TRUE(pressKey("Escape"));
    EXPECT_TRUE(closed()) << "Escape left the menu open";
    EXPECT_TRUE(test::spinUntil([&] { return shellHoldsNoKeyFocus(); }, 5s)) << "the keyboard stayed with the shell";
    EXPECT_EQ(focusedWindowTitle(), "\"Vantrel\"");

    // A second click on the strip closes it, and it stays closed.
    ASSERT_TRUE(openMenuOf(*processor));
    ASSERT_TRUE(clickAt(processor->center()));
    EXPECT_TRUE(closed()) << "a second click left the menu open";
    spinFor(1s);
    EXPECT_TRUE(menus().empty()) << "the second click opened the menu again";

    // Another strip while a menu is open: only that strip's menu.
    ASSERT_TRUE(openMenuOf(*processor));
    ASSERT_TRUE(clickAt(memory->center()));
    EXPECT_TRUE(test::spinUntil(
        [&] {
            const std::vector<QRect> shown = menus();
            return shown.size() == 1 && shown.front().left() < memory->right() &&
                   shown.front().right() > memory->left();
        },
        10s))
        << "the memory strip's menu did not replace the processor's";
    spinFor(1s);
    EXPECT_EQ(menus().size(), 1u) << "two menus are open";

    // A click on the desktop, a click in a window, the overview: each closes it.
    ASSERT_TRUE(clickAt({640, 650}));
    EXPECT_TRUE(closed()) << "a click on the desktop left the menu open";
    ASSERT_TRUE(openMenuOf(*processor));
    ASSERT_TRUE(clickAt(inWindow));
    EXPECT_TRUE(closed()) << "a click in a window left the menu open";
    EXPECT_EQ(focusedWindowTitle(), "\"Vantrel\"");
    EXPECT_EQ(evalInShell("Main.modalCount"), "0") << "the click opened something of the shell's";
    ASSERT_TRUE(openMenuOf(*processor));
    ASSERT_TRUE(pressKey("Super_L"));
    ASSERT_TRUE(test::spinUntil([&] { return overviewActive() == true; }, 10s)) << "the overview did not open";
    EXPECT_TRUE(closed()) << "the menu stayed open over the overview";
    EXPECT_EQ(agent.state(), QProcess::Running);
}

TEST_F(GnomeWaylandTest, WithoutXTheShellShowsTheMenusTheAgentDraws) {
    agentThroughXwayland = false;
    QImage screen;
    std::optional<QRect> processor, memory;
    QProcess& agent = startWithTwoStrips(screen, processor, memory);
    ASSERT_TRUE(processor && memory) << "the strips do not show in the top bar";
    const int barHeight = topBarHeight(screen);

    // A click shows the menu's image below the strip, one to one; the agent
    // has no window of its own.
    ASSERT_TRUE(clickAt(processor->center()));
    std::optional<QRect> shown;
    QImage first;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            screen = screenshot();
            shown = shownMenuImage("ProcessorTopic", screen, &first);
            return shown.has_value();
        },
        15s))
        << "the menu's image does not show; images: "
        << QDir(runtimeFolder() + "/strips").entryList({"menu-*"}).join(' ').toStdString();
    EXPECT_NEAR(shown->top(), barHeight, 2);
    EXPECT_TRUE(shown->left() <= processor->left() + 2 && shown->right() >= processor->left())
        << "the menu is not at its strip";
    EXPECT_TRUE(windowsOf(agent).empty()) << "the agent showed a window of its own";
    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    EXPECT_TRUE(screen.copy(640, 0, 640, 300).save(VANTREL_BUILD_DIR "/screenshots/gnome-wayland-menu.png"));

    // Down highlights an entry in a new image, which the shell shows.
    ASSERT_TRUE(pressKey("Down"));
    QImage highlighted;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            return shownMenuImage("ProcessorTopic", screenshot(), &highlighted) &&
                   changedRows(first, highlighted) >= 10;
        },
        10s))
        << "Down highlighted no entry";

    // Escape takes it away.
    ASSERT_TRUE(pressKey("Escape"));
    EXPECT_TRUE(test::spinUntil([&] { return !shownMenuImage("ProcessorTopic", screenshot()); }, 10s))
        << "Escape left the menu's image";
    EXPECT_TRUE(test::spinUntil([&] { return menuImages("ProcessorTopic").empty(); }, 10s))
        << "the menu's image files stayed";

    // Opened again, nothing highlighted: the pointer on the picture reaches
    // the menu, and resting on its last entry highlights it.
    ASSERT_TRUE(clickAt(processor->center()));
    QImage fresh;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            shown = shownMenuImage("ProcessorTopic", screenshot(), &fresh);
            return shown.has_value();
        },
        15s));
    EXPECT_LT(changedRows(first, fresh), 5) << "the menu opened with a highlight";
    const QPoint lastEntry = shown->bottomLeft() + QPoint(40, -12);
    for (int step = 0; step < 8; ++step) ASSERT_TRUE(pointTo(lastEntry + QPoint(step, step % 3)));
    EXPECT_TRUE(test::spinUntil(
        [&] {
            QImage pointed;
            return shownMenuImage("ProcessorTopic", screenshot(), &pointed) && changedRows(fresh, pointed) >= 10;
        },
        10s))
        << "the pointer over the menu's last entry did not highlight it";

    // A click on the desktop takes it away.
    ASSERT_TRUE(clickAt({640, 650}));
    EXPECT_TRUE(test::spinUntil([&] { return !shownMenuImage("ProcessorTopic", screenshot()); }, 10s))
        << "a click on the desktop left the menu's image";
    EXPECT_EQ(agent.state(), QProcess::Running);
}
