/*
 * Tests KVXSensorInstrument over a simulated system management controller. Each test fills the
 * simulation with typed keys, builds a controller and instrument through instrument(), and then
 * checks which temperature key is chosen, which fans are found, and how readings change from one
 * sample to the next. Values read within a second are cached, so sampleLater advances 1.5 s before
 * sampling. Readings that fail or are not numbers keep the last value for two samples and become
 * the undefined value on the third. TearDown reinstalls empty sources so that an installed
 * transport does not carry over into later tests.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXSensorInstrument.h"
#include "instruments/KVXSources.h"
#include "instruments/KVXSystemManagementController.h"
#include "tests/support/SimulatedSystemManagementController.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using Simulated = test::SimulatedSystemManagementController;

namespace {

// The sentinel that every temperature and fan accessor returns when it has no value.
const double kUndefined = KVXSensorInstrument::undefinedSensorValue();

std::string fanCharacter(int index) {
    // Index 0..9 maps to '0'..'9' and 10 onward to 'A'...; for example 10 gives 'A' and 35 gives
    // 'Z'. Higher indexes run past 'Z', which the fan-count test at index 36 relies on.
    return std::string(1, index < 10 ? static_cast<char>('0' + index) : static_cast<char>('A' + index - 10));
}

class KVXSensorInstrumentTest : public ::testing::Test {
protected:
    KVXSensorInstrumentTest() { clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop); }
    void SetUp() override { ASSERT_TRUE(clock); }
    void TearDown() override { KVXSources::install({}); }

    std::unique_ptr<KVXSensorInstrument> instrument() {
        // The controller is built from whatever `sim` holds at the time of the call, so
        // reassigning `sim` first gives a fresh controller. EXPECT rather than ASSERT lets a null
        // controller still reach the instrument.
        std::shared_ptr<KVXSystemManagementController> smc = KVXSystemManagementController::init(sim);
        EXPECT_TRUE(smc);
        return std::make_unique<KVXSensorInstrument>(smc);
    }
    // The next sample, after the controller's cached values have expired.
    void sampleLater(KVXSensorInstrument& sensors) {
        // 1.5 s is past the cache window; the 0.5 s step in the read-count test is not.
        clock->advance(1.5);
        sensors.collectNewSample();
    }

    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> clock;
    std::shared_ptr<Simulated> sim = std::make_shared<Simulated>();
    // Captures log lines so tests can require none, or exactly one.
    KVXLogCapture log;
};

}  // namespace

// The cases show the preferences: TC0D before TC0P and TCAD, TC0H before TC0P, and TCAD when TC0D
// reads 0. A value is acceptable only with an integer part of at least 1 and a numeric type that
// can be read. The key is chosen at construction, but the temperature is read only by a sample.
TEST_F(KVXSensorInstrumentTest, ChoosesTheFirstCandidateWithAnAcceptableTemperature) {
    struct Case {
        std::string name;
        std::function<void(Simulated&)> prepare;
        std::optional<std::string> key;
        double temperature;  // after construction and one sample
    };
    const Case cases[] = {
        {"TC0D reads 0",
         [](Simulated& s) {
             s.addSP78("TCAD", 45.0);
             s.addSP78("TC0D", 0.0);
         },
         "TCAD", 45.0},
        {"TC0D first",
         [](Simulated& s) {
             s.addSP78("TC0P", 40.0);
             s.addSP78("TCAD", 45.0);
             s.addSP78("TC0D", 50.0);
         },
         "TC0D", 50.0},
        {"integer part 0", [](Simulated& s) { s.addSP78("TC0P", 0.9); }, std::nullopt, kUndefined},
        {"negative", [](Simulated& s) { s.addSP78("TC0D", -5.0); }, std::nullopt, kUndefined},
        {"TC0H before TC0P",
         [](Simulated& s) {
             s.addSP78("TC0P", 40.0);
             s.addUI8("TC0H", 30);
         },
         "TC0H", 30.0},
        {"a text is no temperature",
         [](Simulated& s) {
             s.addText("TC0D", "50");
             s.addSP78("TC0P", 41.0);
         },
         "TC0P", 41.0},
        {"write-only",
         [](Simulated& s) {
             s.addSP78("TC0D", 50.0);
             // Injects a result code for ReadBytes on this key, so the key exists but cannot be
             // read.
             s.answerResult("TC0D", KVXSMCCommand::ReadBytes, 0x85);
         },
         std::nullopt, kUndefined},
        {"other keys only", [](Simulated& s) { s.addSP78("TG0P", 50.0); }, std::nullopt, kUndefined},
        {"no keys", [](Simulated&) {}, std::nullopt, kUndefined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh simulation per case keeps keys from one case out of the next.
        sim = std::make_shared<Simulated>();
        c.prepare(*sim);
        auto sensors = instrument();
        EXPECT_EQ(sensors->temperatureAccessKey(), c.key);
        EXPECT_EQ(sensors->bestAccessKeyForMainCPUTemperatureMonitoring(), c.key);
        EXPECT_EQ(sensors->mainProcessorTemperature(), kUndefined);  // nothing read before the first sample
        sensors->collectNewSample();
        EXPECT_EQ(sensors->mainProcessorTemperature(), c.temperature);
    }
    // No case, not even "no keys", writes to the log.
    EXPECT_TRUE(log.lines().empty());
}

// 1.0 is accepted and 0.99 is not, so the integer part must be at least 1. Text, missing and empty
// keys are all rejected.
TEST_F(KVXSensorInstrumentTest, AcceptableTemperatureValues) {
    sim->addSP78("GOOD", 1.0);
    sim->addSP78("LOW!", 0.99);
    sim->addText("TEXT", "45");
    auto sensors = instrument();
    EXPECT_TRUE(sensors->hasAcceptableTemperatureValueForSMCKey("GOOD"));
    EXPECT_FALSE(sensors->hasAcceptableTemperatureValueForSMCKey("LOW!"));
    EXPECT_FALSE(sensors->hasAcceptableTemperatureValueForSMCKey("TEXT"));
    EXPECT_FALSE(sensors->hasAcceptableTemperatureValueForSMCKey("NONE"));
    EXPECT_FALSE(sensors->hasAcceptableTemperatureValueForSMCKey(""));
}

// Zero and negative temperatures become undefined at once. Text or refused reads hold 50 or 55 for
// two samples and become undefined on the third. A good read in between resets the count, so after
// "a number in between" three more failures are needed. A transport failure on KeyInformation
// counts as a failure too.
TEST_F(KVXSensorInstrumentTest, TemperatureAcrossSamples) {
    sim->addSP78("TC0P", 40.0);
    auto sensors = instrument();
    struct Step {
        std::string name;
        std::function<void(Simulated&)> change;
        double temperature;
    };
    const Step steps[] = {
        {"a reading", [](Simulated&) {}, 40.0},
        {"zero", [](Simulated& s) { s.addSP78("TC0P", 0.0); }, kUndefined},
        {"below zero", [](Simulated& s) { s.addSP78("TC0P", -3.0); }, kUndefined},
        {"a reading again", [](Simulated& s) { s.addSP78("TC0P", 50.0); }, 50.0},
        {"not a number once", [](Simulated& s) { s.addText("TC0P", "hot"); }, 50.0},
        {"not a number twice", [](Simulated&) {}, 50.0},
        {"not a number three times", [](Simulated&) {}, kUndefined},
        {"and more", [](Simulated&) {}, kUndefined},
        {"a number restores it", [](Simulated& s) { s.addSP78("TC0P", 55.0); }, 55.0},
        {"read refused once", [](Simulated& s) { s.answerResult("TC0P", KVXSMCCommand::ReadBytes, 0x85); }, 55.0},
        {"read refused twice", [](Simulated&) {}, 55.0},
        {"a number in between", [](Simulated& s) { s.clearInjections(); }, 55.0},
        {"refused once more", [](Simulated& s) { s.failTransport("TC0P", KVXSMCCommand::KeyInformation, 0xE00002C7); },
         55.0},
        {"refused twice more", [](Simulated&) {}, 55.0},
        {"refused a third time", [](Simulated&) {}, kUndefined},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(*sim);
        sampleLater(*sensors);
        EXPECT_EQ(sensors->mainProcessorTemperature(), s.temperature);
    }
}

TEST_F(KVXSensorInstrumentTest, SamplesWithinOneSecondReadTheControllerOnce) {
    sim->addSP78("TC0P", 40.0);
    sim->addUI8("FNum", 1);
    sim->addFlt("F0Ac", 1200.0f);
    auto sensors = instrument();
    sensors->collectNewSample();
    // Counts reads after the first sample, so the later checks measure only new reads.
    const std::size_t reads = sim->transactions(KVXSMCCommand::ReadBytes);
    sim->addFlt("F0Ac", 1500.0f);
    clock->advance(0.5);
    sensors->collectNewSample();
    // At 0.5 s the cached 1200 is still used and the controller is not read.
    EXPECT_EQ(sim->transactions(KVXSMCCommand::ReadBytes), reads);
    EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(0), 1200.0);
    sampleLater(*sensors);
    // Two new reads happen, TC0P and F0Ac, and the new fan speed appears.
    EXPECT_EQ(sim->transactions(KVXSMCCommand::ReadBytes), reads + 2);
    EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(0), 1500.0);
}

// Unlike a temperature, a fan speed of 0 is a valid reading. The description's RPMValue must
// mirror each reading, including the undefined value.
TEST_F(KVXSensorInstrumentTest, FanSpeedsAcrossSamples) {
    sim->addUI8("FNum", 1);
    sim->addFlt("F0Ac", 1200.0f);
    auto sensors = instrument();
    ASSERT_EQ(sensors->numberOfFans(), 1u);
    struct Step {
        std::string name;
        std::function<void(Simulated&)> change;
        double rpm;
    };
    const Step steps[] = {
        {"a reading", [](Simulated& s) { s.addFlt("F0Ac", 1300.0f); }, 1300.0},
        {"zero is a speed", [](Simulated& s) { s.addFlt("F0Ac", 0.0f); }, 0.0},
        {"not a number once", [](Simulated& s) { s.addText("F0Ac", "?"); }, 0.0},
        {"not a number twice", [](Simulated&) {}, 0.0},
        {"not a number three times", [](Simulated&) {}, kUndefined},
        {"a number restores it", [](Simulated& s) { s.addFlt("F0Ac", 900.0f); }, 900.0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(*sim);
        sampleLater(*sensors);
        EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(0), s.rpm);
        EXPECT_EQ(*KVXFind(sensors->fanDescriptions()[0], "RPMValue"), KVXValue(s.rpm));
    }
}

// Fan 0 has no F0Ac key and fan 2's speed is text, so both are left out. Fan 1 keeps its own
// characters: key F1Ac, identifier "2" (index plus one) and MaxRPM from F1Mx. Skipping logs
// nothing.
TEST_F(KVXSensorInstrumentTest, FansWithoutASpeedAreSkippedAndKeepTheirCharacters) {
    sim->addUI8("FNum", 3);
    sim->addFlt("F1Ac", 1100.0f);
    sim->addFlt("F1Mx", 5000.0f);
    sim->addText("F2Ac", "n/a");
    auto sensors = instrument();
    ASSERT_EQ(sensors->numberOfFans(), 1u);
    EXPECT_EQ(sensors->fanDescriptions()[0],
              (KVXDictionary{{"SMCAccessKey", "F1Ac"}, {"Identifier", "2"}, {"RPMValue", 1100.0}, {"MaxRPM", 5000.0}}));
    EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(0), 1100.0);
    EXPECT_EQ(sensors->maxSpecifiedRoundsPerMinuteForFanAtIndex(0), 5000.0);
    EXPECT_EQ(sensors->locationIdentifierForFanAtIndex(0), "2");
    EXPECT_TRUE(log.lines().empty());
}

// Identifiers come from the F?ID descriptor with surrounding blanks and control characters
// trimmed. An empty descriptor, a missing one or a non-descriptor type falls back to index plus
// one, but an all-blank descriptor trims to "". The maximum is read from F?Mx, and it is 10000
// when the key is missing or holds text.
TEST_F(KVXSensorInstrumentTest, FanIdentifiersAndMaxima) {
    struct Fan {
        std::function<void(Simulated&, const std::string& key)> descriptor;
        std::function<void(Simulated&, const std::string& key)> maximum;
        std::string identifier;
        double maxRPM;
    };
    const auto noKey = [](Simulated&, const std::string&) {};
    const Fan fans[] = {
        {[](Simulated& s, const std::string& k) { s.addFanDescriptor(k, "  Left side "); },
         [](Simulated& s, const std::string& k) { s.addFlt(k, 6000.0f); }, "Left side", 6000.0},
        {[](Simulated& s, const std::string& k) { s.addFanDescriptor(k, ""); }, noKey, "2", 10000.0},
        {noKey,
         [](Simulated& s, const std::string& k) {
             // A raw fpe2-typed key is accepted as a maximum.
             s.setKey(k, "fpe2", {0x4E, 0x20});
         },
         "3", 5000.0},
        {[](Simulated& s, const std::string& k) { s.addUI8(k, 7); },
         [](Simulated& s, const std::string& k) { s.addText(k, "fast"); }, "4", 10000.0},
        {[](Simulated& s, const std::string& k) { s.addFanDescriptor(k, "\tPump\n"); }, noKey, "Pump", 10000.0},
        {[](Simulated& s, const std::string& k) { s.addFanDescriptor(k, "   "); }, noKey, "", 10000.0},
    };
    sim->addUI8("FNum", std::size(fans));
    for (std::size_t i = 0; i < std::size(fans); ++i) {
        const std::string c = fanCharacter(static_cast<int>(i));
        fans[i].descriptor(*sim, "F" + c + "ID");
        fans[i].maximum(*sim, "F" + c + "Mx");
        // Giving each fan a distinct speed of 1000+i ties each reading to its index.
        sim->addFlt("F" + c + "Ac", 1000.0f + static_cast<float>(i));
    }
    auto sensors = instrument();
    ASSERT_EQ(sensors->numberOfFans(), std::size(fans));
    for (std::size_t i = 0; i < std::size(fans); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sensors->locationIdentifierForFanAtIndex(i), fans[i].identifier);
        EXPECT_EQ(sensors->maxSpecifiedRoundsPerMinuteForFanAtIndex(i), fans[i].maxRPM);
        EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(i), 1000.0 + static_cast<double>(i));
    }
    // One past the last fan.
    EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(std::size(fans)), kUndefined);
    EXPECT_EQ(sensors->maxSpecifiedRoundsPerMinuteForFanAtIndex(std::size(fans)), kUndefined);
    EXPECT_EQ(sensors->locationIdentifierForFanAtIndex(std::size(fans)), std::nullopt);
}

// FNum reports 40 fans, but only the 36 indexes that have a key character ('0'..'9', 'A'..'Z') are
// handled. The first index without one, 36, is logged once and stops the search. Fan 35 uses key
// FZAc and identifier "36".
TEST_F(KVXSensorInstrumentTest, FanCountsBeyondTheIndexCharactersStopAtIndex36) {
    sim->addUI8("FNum", 40);
    for (int i = 0; i < 40; ++i) sim->addFlt("F" + fanCharacter(i) + "Ac", 1000.0f);
    auto sensors = instrument();
    ASSERT_EQ(sensors->numberOfFans(), 36u);
    EXPECT_EQ(*KVXFind(sensors->fanDescriptions()[0], "SMCAccessKey"), KVXValue("F0Ac"));
    EXPECT_EQ(*KVXFind(sensors->fanDescriptions()[9], "SMCAccessKey"), KVXValue("F9Ac"));
    EXPECT_EQ(*KVXFind(sensors->fanDescriptions()[10], "SMCAccessKey"), KVXValue("FAAc"));
    EXPECT_EQ(*KVXFind(sensors->fanDescriptions()[35], "SMCAccessKey"), KVXValue("FZAc"));
    EXPECT_EQ(sensors->locationIdentifierForFanAtIndex(35), "36");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KVXSensorInstrument: cannot handle fan with index 36.\n"});
}

// The fan count comes only from FNum, so F0Ac alone yields no fans when FNum is missing, text,
// zero or negative.
TEST_F(KVXSensorInstrumentTest, FanCountsThatAreNoNumbers) {
    struct Case {
        std::string name;
        std::function<void(Simulated&)> prepare;
    };
    const Case cases[] = {
        {"no FNum", [](Simulated&) {}},
        {"FNum a text", [](Simulated& s) { s.addText("FNum", "1"); }},
        {"FNum zero", [](Simulated& s) { s.addUI8("FNum", 0); }},
        {"FNum negative",
         [](Simulated& s) {
             s.setKey("FNum", "si16", {0xFF, 0xFF});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<Simulated>();
        sim->addFlt("F0Ac", 1000.0f);
        c.prepare(*sim);
        EXPECT_EQ(instrument()->numberOfFans(), 0u);
    }
}

TEST_F(KVXSensorInstrumentTest, WithoutAControllerThereAreNoReadings) {
    // A null controller is allowed. Every accessor then returns its empty value, and the
    // description shows '(null)' for the key.
    KVXSensorInstrument sensors(nullptr);
    sensors.collectNewSample();
    EXPECT_EQ(sensors.smc(), nullptr);
    EXPECT_EQ(sensors.temperatureAccessKey(), std::nullopt);
    EXPECT_EQ(sensors.bestAccessKeyForMainCPUTemperatureMonitoring(), std::nullopt);
    EXPECT_EQ(sensors.mainProcessorTemperature(), kUndefined);
    EXPECT_EQ(sensors.numberOfFans(), 0u);
    EXPECT_EQ(sensors.roundsPerMinuteForFanAtIndex(0), kUndefined);
    EXPECT_EQ(sensors.description(),
              "<KVXSensorInstrument>: Temp: Selected access Key '(null)' value: 0.000000 Fans: 0\n");
}

TEST_F(KVXSensorInstrumentTest, DescriptionSamplesFirst) {
    sim->addSP78("TC0P", 40.0);
    sim->addUI8("FNum", 1);
    sim->addFlt("F0Ac", 1200.0f);
    const std::shared_ptr<const KVXSensorInstrument> sensors = instrument();
    sim->addSP78("TC0P", 45.5);
    sim->addFlt("F0Ac", 1250.0f);
    clock->advance(1.5);
    const std::string text = sensors->description();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "<KVXSensorInstrument>: Temp: Selected access Key 'TC0P' value: 45.500000 Fans: 1\n");
    // Each fan follows as a tab, its index and the KVXValue description of its dictionary.
    EXPECT_EQ(text.substr(text.find('\n') + 1), "\t0: " + KVXValue(sensors->fanDescriptions()[0]).description() + "\n");
    EXPECT_EQ(sensors->mainProcessorTemperature(), 45.5);
    EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(0), 1250.0);
}

// The shared instrument wraps the installed sensorTransport and is returned again while the
// sources stay the same. After empty sources are installed, it has no controller.
TEST_F(KVXSensorInstrumentTest, TheSharedInstrumentUsesTheInstalledTransport) {
    sim->addSP78("TC0P", 40.0);
    KVXSources sources;
    sources.sensorTransport = sim;
    KVXSources::install(sources);
    auto shared = KVXSensorInstrument::sharedSensorInstrument();
    ASSERT_TRUE(shared->smc());
    EXPECT_EQ(shared->temperatureAccessKey(), "TC0P");
    EXPECT_EQ(KVXSensorInstrument::sharedSensorInstrument(), shared);

    KVXSources::install({});
    auto none = KVXSensorInstrument::sharedSensorInstrument();
    EXPECT_EQ(none->smc(), nullptr);
    EXPECT_EQ(none->numberOfFans(), 0u);
}

TEST(KVXSensorInstrumentConversions, Temperatures) {
    EXPECT_EQ(KVXSensorInstrument::undefinedSensorValue(), 2.2250738585072014e-308);
    struct Case {
        double celsius, fahrenheit, kelvin;
    };
    // The conversions follow F = C·9/5 + 32 and K = C + 273.15; −40 is where Celsius and
    // Fahrenheit meet.
    const Case cases[] = {{20, 68, 293.15}, {-40, -40, 233.15}, {100, 212, 373.15}, {0, 32, 273.15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.celsius);
        EXPECT_DOUBLE_EQ(KVXSensorInstrument::fahrenheitFromCelsius(c.celsius), c.fahrenheit);
        EXPECT_DOUBLE_EQ(KVXSensorInstrument::kelvinFromCelsius(c.celsius), c.kelvin);
    }
}
