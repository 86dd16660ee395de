// The strip editor on a real X server: a window with a palette and a layout
// strip (tests/integration/StripEditorProgram.cpp, on the xcb platform) on a
// private Xvfb display with openbox, dragged with the real pointer through
// xdotool. Qt's drag on xcb runs only on real X input, and the offscreen
// platform ends every drag at once without a drop, so only here do drops,
// moves and drags out of the window happen as users make them.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "tests/integration/XDisplaySession.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

const QStringList kTools = {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"};

// A place on the screen where no window of the program lies.
const QPoint kNowhere(900, 700);

struct ShownCell {
    QString code;
    double offset = 0;
    double width = 0;
};

struct ShownStrip {
    QRect place;  // on the screen
    std::vector<ShownCell> cells;
    int notifications = 0;

    QStringList codes() const {
        QStringList result;
        for (const auto& cell : cells) result << cell.code;
        return result;
    }
    // The middle of the cell on the screen.
    QPoint centreOf(std::size_t index) const {
        const ShownCell& cell = cells.at(index);
        return place.topLeft() + QPoint(static_cast<int>(cell.offset + cell.width / 2), place.height() / 2);
    }
    // A point of the strip right of every cell.
    QPoint pastTheCells() const { return place.topLeft() + QPoint(place.width() - 10, place.height() / 2); }
};

// The program's window, and what it reported.
class StripEditorWindow {
public:
    explicit StripEditorWindow(QProcess& process) : process_(process) {}

    ShownStrip& strip(const QString& name) { return strips_[name]; }
    int beeps() const { return beeps_; }
    const QString& focus() const { return focus_; }

    // Reads reports until the condition holds; false after `within`.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds within = 10s) {
        QDeadlineTimer deadline(within);
        while (true) {
            while (process_.canReadLine()) consume(QString::fromUtf8(process_.readLine()).trimmed());
            if (condition()) return true;
            if (deadline.hasExpired() || process_.state() != QProcess::Running) return false;
            process_.waitForReadyRead(100);
        }
    }
    // Asks for a full report and waits for it.
    bool refresh() {
        reported_ = false;
        focus_.clear();
        process_.write("state\n");
        return waitFor([this] { return reported_; });
    }

private:
    void consume(const QString& line) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) return;
        const QString& kind = words[0];
        if (kind == "strip" && words.size() == 6) {
            strips_[words[1]].place = QRect(words[2].toInt(), words[3].toInt(), words[4].toInt(), words[5].toInt());
        } else if (kind == "cells" && words.size() >= 2) {
            std::vector<ShownCell> cells;
            for (const QString& word : words.mid(2)) {
                const qsizetype at = word.indexOf('@'), plus = word.indexOf('+', at);
                cells.push_back(
                    {word.left(at), word.mid(at + 1, plus - at - 1).toDouble(), word.mid(plus + 1).toDouble()});
            }
            strips_[words[1]].cells = cells;
        } else if (kind == "notified" && words.size() == 2) {
            ++strips_[words[1]].notifications;
        } else if (kind == "beep") {
            ++beeps_;
        } else if (kind == "focus" && words.size() == 2) {
            focus_ = words[1];
        } else if (kind == "reported") {
            reported_ = true;
        } else if (kind == "ready") {
            ready_ = true;
        }
    }

public:
    bool ready() const { return ready_; }

private:
    QProcess& process_;
    std::map<QString, ShownStrip> strips_;
    int beeps_ = 0;
    QString focus_;
    bool reported_ = false;
    bool ready_ = false;
};

class StripEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        if (const QStringList missing = test::XDisplaySession::missingTools(kTools); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                         << " (scripts/install-deps installs xvfb, openbox, xdotool, x11-utils)";
        ASSERT_TRUE(session.startServer());
        ASSERT_TRUE(session.startWindowManager());
        process = &session.start(VANTREL_STRIP_EDITOR_PROGRAM, {}, session.agentEnvironment(),
                                 QProcess::ForwardedErrorChannel);
        ASSERT_TRUE(process->waitForStarted(10000));
        window = std::make_unique<StripEditorWindow>(*process);
        ASSERT_TRUE(window->waitFor([&] { return window->ready(); })) << "the strip editor did not start";
        windowId = session.waitForOnlyWindowOf(*process);
        ASSERT_FALSE(windowId.isEmpty()) << "the strip editor shows no window";
        // The window manager places the window after it is mapped: the
        // strips' places count once two reports agree.
        QRect previous;
        ASSERT_TRUE(test::spinUntil([&] {
            if (!window->refresh()) return false;
            const QRect place = window->strip("layout").place;
            const bool settled = place == previous && place.width() > 0;
            previous = place;
            if (!settled) std::this_thread::sleep_for(200ms);
            return settled;
        })) << "the strips never settled";
        ASSERT_EQ(palette().codes(), kPalette);
        ASSERT_EQ(layout().codes(), kLayout);
    }

    ShownStrip& palette() { return window->strip("palette"); }
    ShownStrip& layout() { return window->strip("layout"); }

    bool drag(QPoint from, QPoint to) { return session.drag(from, to); }
    bool keys(const QStringList& names) {
        return session
            .run("xdotool", QStringList{"windowactivate", "--sync", windowId, "key", "--delay", "100"} + names)
            .has_value();
    }

    const QStringList kPalette = {"KVXStateMenuBarCell:T", "KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:B"};
    const QStringList kLayout = {"KVXNumericMenuBarCell:P", "KVXStateMenuBarCell:T"};

    test::XDisplaySession session;
    QProcess* process = nullptr;
    std::unique_ptr<StripEditorWindow> window;
    QString windowId;
};

TEST_F(StripEditorTest, APaletteCellDroppedInTheLayoutStripIsCopiedToTheMarker) {
    ASSERT_TRUE(drag(palette().centreOf(2), layout().centreOf(1)));
    EXPECT_TRUE(window->waitFor([&] { return layout().notifications > 0; })) << "no change notification";
    ASSERT_TRUE(window->refresh());
    EXPECT_EQ(layout().codes(),
              (QStringList{"KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:B", "KVXStateMenuBarCell:T"}));

    ASSERT_TRUE(drag(palette().centreOf(0), layout().pastTheCells()));
    EXPECT_TRUE(window->waitFor([&] { return layout().notifications > 1; }));
    ASSERT_TRUE(window->refresh());
    EXPECT_EQ(layout().codes(), (QStringList{"KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:B",
                                             "KVXStateMenuBarCell:T", "KVXStateMenuBarCell:T"}));
    EXPECT_EQ(layout().notifications, 2);
    EXPECT_EQ(palette().codes(), kPalette);
    EXPECT_EQ(palette().notifications, 0);
}

TEST_F(StripEditorTest, ALayoutCellDraggedWithinTheStripMoves) {
    ASSERT_TRUE(drag(layout().centreOf(0), layout().pastTheCells()));
    EXPECT_TRUE(window->waitFor([&] { return layout().notifications > 0; })) << "no change notification";
    ASSERT_TRUE(window->refresh());
    EXPECT_EQ(layout().codes(), (QStringList{"KVXStateMenuBarCell:T", "KVXNumericMenuBarCell:P"}));
    EXPECT_EQ(layout().notifications, 1);
}

TEST_F(StripEditorTest, ALayoutCellDraggedOutOfTheWindowIsRemoved) {
    ASSERT_TRUE(drag(layout().centreOf(0), kNowhere));
    EXPECT_TRUE(window->waitFor([&] { return layout().notifications > 0; })) << "no change notification";
    ASSERT_TRUE(window->refresh());
    EXPECT_EQ(layout().codes(), QStringList{"KVXStateMenuBarCell:T"});
    EXPECT_EQ(layout().notifications, 1);
}

TEST_F(StripEditorTest, PaletteCellsDroppedNowhereOrOnThePaletteStay) {
    ASSERT_TRUE(drag(palette().centreOf(0), kNowhere));
    ASSERT_TRUE(drag(palette().centreOf(1), palette().pastTheCells()));
    // A layout cell dropped on the palette leaves the layout strip.
    ASSERT_TRUE(drag(layout().centreOf(1), palette().centreOf(0)));
    EXPECT_TRUE(window->waitFor([&] { return layout().notifications > 0; })) << "no change notification";
    ASSERT_TRUE(window->refresh());
    EXPECT_EQ(palette().codes(), kPalette);
    EXPECT_EQ(palette().notifications, 0);
    EXPECT_EQ(layout().codes(), QStringList{"KVXNumericMenuBarCell:P"});
    EXPECT_EQ(layout().notifications, 1);
}

TEST_F(StripEditorTest, TheKeyboardAloneArrangesTheStrips) {
    // The palette has the focus: its second cell goes to the end of the
    // layout strip, then Tab reaches the layout strip, whose first cell
    // moves to the end and whose (new) first cell is removed.
    ASSERT_TRUE(keys({"Right", "Return", "Tab", "ctrl+Right", "ctrl+Right", "Left", "Left", "Delete"}));
    EXPECT_TRUE(window->waitFor([&] { return layout().notifications >= 4; }))
        << "notifications: " << layout().notifications;
    ASSERT_TRUE(window->refresh());
    EXPECT_EQ(window->focus(), "layout");
    EXPECT_EQ(layout().codes(), (QStringList{"KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:P"}));
    EXPECT_EQ(layout().notifications, 4);
    EXPECT_EQ(palette().codes(), kPalette);
}

}  // namespace
