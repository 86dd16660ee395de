// The class-wide display settings: read when the agent starts, replaced by
// every announced change, seen by the cells at their next drawing.

#include <gtest/gtest.h>

#include "agent/KVXMonitorItemRegistry.h"
#include "agent/KVXUserDefaultsProxy.h"
#include "agent/MenuAppDelegate.h"
#include "foundation/CDP.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "instruments/KVXWANIPAddress.h"
#include "tests/menubar/CellTestSupport.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

class DisplaySettingsTest : public test::CellTest {
protected:
    DisplaySettingsTest() {
        KVXServices s = KVXServices::current();
        s.runLoop = loop;
        KVXServices::install(s);
        store("PassedFirstStart", 592);
    }
    ~DisplaySettingsTest() override { KVXWANIPAddress::setServiceProvider(0); }

    void store(const std::string& key, const KVXValue& value) {
        services.preferences->setValue(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost, key, value);
    }
    void announce(const std::string& key, const KVXValue& value) {
        store(key, value);
        services.notifications->postNotification(
            KVXMessages::kDefaultIsChanging,
            {{"Key", key}, {"Value", value}, {"Domain", KVXMessages::kSettingsDomain}});
    }
    void launch() {
        controller = std::make_unique<MenuAppDelegate>(bar, std::make_shared<KVXMonitorItemRegistry>(), &proxy);
        controller->applicationDidFinishLaunching();
    }
    // What a temperature cell showing `centigrade` draws now.
    std::string drawnTemperature(double centigrade) {
        KVXTemperatureMenuBarCell cell;
        cell.setCentigradeValue(centigrade);
        test::RecordingCanvas fresh;
        cell.drawWithFrame(fresh, KVXRect(0, 0, cell.width(), 22));
        const auto strings = fresh.strings();
        return strings.size() == 1 ? strings[0].text : "<" + std::to_string(strings.size()) + " strings>";
    }

    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    KVXUserDefaultsProxy proxy;
    std::unique_ptr<MenuAppDelegate> controller;
};

TEST_F(DisplaySettingsTest, AbsentSettingsLeaveTheDefaults) {
    launch();
    EXPECT_DOUBLE_EQ(KVXGraphMenuBarCell::widthScalingFactor(), 1.0);
    EXPECT_DOUBLE_EQ(KVXNumericMenuBarCell::barChartWidthScalingFactor(), 1.0);
    EXPECT_EQ(KVXTemperatureMenuBarCell::temperatureUnit(), 0);
    EXPECT_EQ(KVXWANIPAddress::serviceProvider(), 0u);
    EXPECT_EQ(drawnTemperature(41.3), " 41.3\u2103");
}

TEST_F(DisplaySettingsTest, StoredSettingsAreAppliedAtStart) {
    store("PreferencesTopic-TemperatureUnit", 2);
    store("PreferencesTopic-WANProviderCode", 1);
    store("MenuBarLayoutTopic-BarSuppressDecimalPlaces", true);
    store("MenuBarLayoutTopic-BarHistoryScaling", 150);
    store("MenuBarLayoutTopic-BarGraphScaling", 50);
    launch();
    EXPECT_EQ(drawnTemperature(21.85), "295K");
    EXPECT_EQ(KVXWANIPAddress::serviceProvider(), 1u);
    EXPECT_DOUBLE_EQ(KVXGraphMenuBarCell::widthScalingFactor(), 1.5);
    EXPECT_DOUBLE_EQ(KVXNumericMenuBarCell::barChartWidthScalingFactor(), 0.5);
    KVXNumericMenuBarCell percent;
    percent.setDoubleValue(0.634);
    EXPECT_EQ(percent.valueAsString(), " 63%");
}

TEST_F(DisplaySettingsTest, AnnouncedChangesReachTheCellsAtTheirNextDrawing) {
    launch();
    struct Step {
        const char* key;
        KVXValue value;
        double barFactor, graphFactor;
        const char* temperature;  // 21.85 °C drawn after the change
    };
    const Step steps[] = {
        {"MenuBarLayoutTopic-BarGraphScaling", 150, 1.5, 1.0, " 21.9\u2103"},
        {"MenuBarLayoutTopic-BarGraphScaling", 300, 1.5, 1.0, " 21.9\u2103"},  // refused: kept
        {"MenuBarLayoutTopic-BarHistoryScaling", 200, 1.5, 2.0, " 21.9\u2103"},
        {"MenuBarLayoutTopic-BarHistoryScaling", 49, 1.5, 2.0, " 21.9\u2103"},  // refused: kept
        {"PreferencesTopic-TemperatureUnit", 2, 1.5, 2.0, "  295K"},
        {"MenuBarLayoutTopic-BarSuppressDecimalPlaces", true, 1.5, 2.0, "295K"},
        {"PreferencesTopic-TemperatureUnit", 1, 1.5, 2.0, " 71\u2109"},
        {"MenuBarLayoutTopic-BarSuppressDecimalPlaces", false, 1.5, 2.0, " 71.3\u2109"},
    };
    for (const Step& step : steps) {
        announce(step.key, step.value);
        SCOPED_TRACE(std::string(step.key) + "=" + step.value.description());
        EXPECT_DOUBLE_EQ(KVXNumericMenuBarCell::barChartWidthScalingFactor(), step.barFactor);
        EXPECT_DOUBLE_EQ(KVXGraphMenuBarCell::widthScalingFactor(), step.graphFactor);
        EXPECT_EQ(drawnTemperature(21.85), step.temperature);
    }
    announce("PreferencesTopic-WANProviderCode", 1);
    EXPECT_EQ(KVXWANIPAddress::serviceProvider(), 1u);
}

TEST_F(DisplaySettingsTest, RemovedMemoryTerminologyRemovesTheAgentsCopy) {
    launch();
    auto own = [this] {
        return services.preferences->copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
    };
    announce("PreferencesTopic-KVXMemoryDisplayMode", 1);
    EXPECT_EQ(own().count("KVXMemoryDisplayMode"), 1u);
    EXPECT_EQ(CDP::displayTextForMemorySize(1536), "1.5 KiB");
    announce("PreferencesTopic-KVXMemoryDisplayMode", KVXValue());
    EXPECT_EQ(own().count("KVXMemoryDisplayMode"), 0u);
    EXPECT_EQ(CDP::displayTextForMemorySize(1536), "1.5 KB");
    // A value of another kind is not a terminology: the copy stays as it is.
    announce("PreferencesTopic-KVXMemoryDisplayMode", 2);
    announce("PreferencesTopic-KVXMemoryDisplayMode", "two");
    EXPECT_EQ(own().at("KVXMemoryDisplayMode"), KVXValue(2));
}

}  // namespace
