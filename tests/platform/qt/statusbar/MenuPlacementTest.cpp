// Where a strip's menu opens: beside the host's point on the screen holding
// it, else beside the strip's place, else centred under the panel at the top
// of the primary screen; never at the pointer.

#include "platform/qt/statusbar/MenuPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

using Screens = std::vector<MenuPlacement::Screen>;

// A 1280x720 primary screen whose panel reserves no room (GNOME's top bar
// under Xwayland), and a 1920x1080 screen right of it with a 30-pixel panel.
const Screens kTwoScreens = {{QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720)},
                             {QRect(1280, 0, 1920, 1080), QRect(1280, 30, 1920, 1050)}};
// One screen with a 27-pixel panel at the top that X clients see.
const Screens kReservedPanel = {{QRect(0, 0, 1280, 720), QRect(0, 27, 1280, 693)}};

std::optional<MenuAnchor> at(int x, int y, const char* edge) { return MenuAnchor{QPoint(x, y), edge}; }

}  // namespace

TEST(MenuPlacementTest, HostPointThenStripPlaceThenCentredUnderThePanel) {
    const QSize menu(200, 300);
    struct Case {
        const char* name;
        std::optional<MenuAnchor> host;
        std::optional<MenuAnchor> strip;
        const Screens* screens;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        // Beside a strip, by the panel's edge.
        {"below a top strip", at(100, 30, "top"), std::nullopt, &kTwoScreens, {100, 30}},
        {"above a bottom strip", at(100, 690, "bottom"), std::nullopt, &kTwoScreens, {100, 390}},
        {"right of a left strip", at(40, 100, "left"), std::nullopt, &kTwoScreens, {40, 100}},
        {"left of a right strip", at(1240, 100, "right"), std::nullopt, &kTwoScreens, {1040, 100}},
        {"a top strip at the screen's right end", at(1200, 30, "top"), std::nullopt, &kTwoScreens, {1080, 30}},
        // At a point (PopUpMenu "pointer", a tray's click), as a context menu.
        {"at the point", at(300, 200, "pointer"), std::nullopt, &kTwoScreens, {300, 200}},
        {"an unknown edge is a point", at(300, 200, ""), std::nullopt, &kTwoScreens, {300, 200}},
        {"a tray icon at the top right", at(1270, 10, "pointer"), std::nullopt, &kTwoScreens, {1070, 10}},
        {"a tray icon at the bottom right", at(1270, 710, "pointer"), std::nullopt, &kTwoScreens, {1070, 410}},
        {"kept on the second screen", at(3190, 5, "pointer"), std::nullopt, &kTwoScreens, {2990, 5}},
        {"on the second screen below its panel", at(2000, 30, "top"), std::nullopt, &kTwoScreens, {2000, 30}},
        // The host's point wins over the strip's place.
        {"the host's point first", at(300, 200, "pointer"), at(500, 33, "top"), &kTwoScreens, {300, 200}},
        // Points that say nothing: the strip's place, else the fixed spot.
        {"(0, 0) from a tray: the strip's place", at(0, 0, "pointer"), at(500, 33, "top"), &kTwoScreens, {500, 33}},
        {"off every screen: the strip's place", at(-40, 9000, "top"), at(500, 690, "bottom"), &kTwoScreens, {500, 390}},
        {"no host point: the strip's place", std::nullopt, at(500, 33, "top"), &kTwoScreens, {500, 33}},
        {"(0, 0) and no strip: centred under the top bar",
         at(0, 0, "pointer"),
         std::nullopt,
         &kTwoScreens,
         {540, MenuPlacement::kAssumedPanelHeight}},
        {"neither usable: centred",
         at(0, 0, "top"),
         at(5000, 5, "top"),
         &kTwoScreens,
         {540, MenuPlacement::kAssumedPanelHeight}},
        {"nothing: centred", std::nullopt, std::nullopt, &kTwoScreens, {540, MenuPlacement::kAssumedPanelHeight}},
        {"nothing: centred under a reserved panel", std::nullopt, std::nullopt, &kReservedPanel, {540, 27}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuPlacement::topLeft(c.host, c.strip, menu, *c.screens), c.expected) << c.name;
}

TEST(MenuPlacementTest, MenusLargerThanTheScreenAndNoScreensAtAll) {
    // Taller than the screen: flipped above the point, then moved down to
    // the screen's top edge, which wins.
    EXPECT_EQ(MenuPlacement::topLeft(at(300, 200, "pointer"), std::nullopt, QSize(200, 900), kTwoScreens),
              QPoint(300, 0));
    // Wider than the screen, centred: the left edge wins.
    EXPECT_EQ(MenuPlacement::topLeft(std::nullopt, std::nullopt, QSize(1500, 100), kTwoScreens),
              QPoint(0, MenuPlacement::kAssumedPanelHeight));
    // No screen known: no point is usable, and the menu goes to the origin.
    EXPECT_FALSE(MenuPlacement::isUsable(QPoint(300, 200), {}));
    EXPECT_EQ(MenuPlacement::topLeft(at(300, 200, "pointer"), std::nullopt, QSize(200, 300), {}), QPoint(0, 0));
    // The screens' last pixels are on them; one past is not.
    EXPECT_TRUE(MenuPlacement::isUsable(QPoint(3199, 1079), kTwoScreens));
    EXPECT_FALSE(MenuPlacement::isUsable(QPoint(1279, 720), kTwoScreens));
}
