// What the programs install at start-up, on the test's private session bus:
// this machine's readings, the settings files, the bus when asked for, and the
// status bar that goes with it.

#include "apps/ProgramServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXOSReleaseSource.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXUserNotificationCenter.h"
#include "instruments/KVXCPULoadInstrument.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "foundation/KVXNotificationCenter.h"
#include "instruments/KVXMemoryInstrument.h"
#include "menubar/KVXMenuBarCell.h"
#include "menubar/KVXTextMeasurer.h"
#include "platform/linux/LinuxOSRelease.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/dbus/FreedesktopUserNotificationCenter.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "platform/qt/drawing/QtTextMeasurer.h"
#include "platform/qt/services/QtRunLoop.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"
#include "platform/qt/statusbar/PanelStatusBar.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {
class ProgramServicesTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtTestApplication(); }
    void TearDown() override {
        KVXServices::install({});
        KVXSources::install({});
        KVXTextMeasurer::install(measurer_);
        KVXMenuBarCell::setStatusBarThickness(thickness_);
    }

private:
    std::shared_ptr<const KVXTextMeasurer> measurer_ = KVXTextMeasurer::install(nullptr);
    double thickness_ = KVXMenuBarCell::statusBarThickness();
};
}  // namespace

TEST_F(ProgramServicesTest, InstallsOnceWithTheStatusBarTheBusAllows) {
    for (const bool useSessionBus : {false, true}) {
        SCOPED_TRACE(useSessionBus ? "with the session bus" : "without the session bus");
        KVXServices::install({});
        KVXSources::install({});
        KVXMenuBarCell::setStatusBarThickness(5);

        ProgramServices program(useSessionBus);
        EXPECT_EQ(program.hasSessionBus(), useSessionBus);
        auto offscreen = std::make_shared<OffscreenStatusBar>(30);
        // A running agent gets the panel bar (here, with neither a tray nor
        // a display, drawing offscreen); a look without a desktop the offscreen bar.
        std::shared_ptr<KVXStatusBar> statusBar =
            program.chooseStatusBar(offscreen, useSessionBus ? std::optional(StatusBarMode::Auto) : std::nullopt);
        ASSERT_TRUE(statusBar);
        if (useSessionBus) {
            auto panel = std::dynamic_pointer_cast<PanelStatusBar>(statusBar);
            ASSERT_TRUE(panel);
            EXPECT_EQ(panel->backend(), offscreen.get());
        } else {
            EXPECT_EQ(statusBar, offscreen);
        }
        EXPECT_EQ(KVXMenuBarCell::statusBarThickness(), statusBar->thickness());
        EXPECT_EQ(KVXServices::current().statusBar, nullptr);  // nothing installed before install()
        EXPECT_EQ(KVXCPULoadInstrument::numberOfActiveLogicalProcessors(), 0u);

        program.install();
        const KVXServices& services = KVXServices::current();
        EXPECT_EQ(services.statusBar, statusBar);
        EXPECT_TRUE(std::dynamic_pointer_cast<XdgPreferencesStore>(services.preferences));
        EXPECT_TRUE(std::dynamic_pointer_cast<LinuxOSRelease>(services.osRelease));
        EXPECT_TRUE(std::dynamic_pointer_cast<QtRunLoop>(services.runLoop));
        EXPECT_EQ(std::dynamic_pointer_cast<QtDBusNotificationCenter>(services.distributedNotifications) != nullptr,
                  useSessionBus);
        EXPECT_EQ(std::dynamic_pointer_cast<FreedesktopUserNotificationCenter>(services.userNotifications) != nullptr,
                  useSessionBus);
        EXPECT_NE(dynamic_cast<const QtTextMeasurer*>(&KVXTextMeasurer::current()), nullptr);
        // The instruments read this machine.
        EXPECT_GT(KVXCPULoadInstrument::numberOfActiveLogicalProcessors(), 0u);
        EXPECT_GT(KVXMemoryInstrument().physicalMemory(), 0u);
    }
}

TEST_F(ProgramServicesTest, ChoosingWithoutAnOffscreenBarIsAProgrammingError) {
    ProgramServices program(false);
    EXPECT_THROW(program.chooseStatusBar(nullptr, StatusBarMode::Auto), std::logic_error);
}

// Both programs watch devices from the one place that composes them: the
// agent's items and the window's pages hear of interfaces and disks that come
// and go, and of mounts, from the moment the services start watching; what
// is there already is announced as it starts (the loopback interface is on
// every machine).
TEST_F(ProgramServicesTest, DevicesAreWatchedForBothProgramsAndWhatIsThereIsAnnounced) {
    KVXServices::install({});
    KVXSources::install({});
    ProgramServices program(false);
    program.install();
    std::vector<std::string> added;
    auto& center = *KVXServices::current().notifications;
    const auto token =
        center.addObserver(KVXEquipmentMonitor::kEquipmentWasAddedNotification, nullptr,
                           [&](const KVXNotification& n) { added.push_back(n.userInfo.at("ID").stringValue()); });
    EXPECT_FALSE(program.isWatchingDevices());
    program.startDeviceWatching();
    EXPECT_TRUE(program.isWatchingDevices());
    EXPECT_NE(std::find(added.begin(), added.end(), "lo"), added.end());
    // Asked again, nothing is made twice: nothing is announced again.
    const std::size_t announced = added.size();
    program.startDeviceWatching();
    EXPECT_EQ(added.size(), announced);
    center.removeObserver(token);
}
