/*
 * Exercises KVXSystemManagementController against a simulated controller transport. The fixture
 * builds controllers over that simulation and reads time from the manual run loop the test
 * services install, which lets cache ages be stepped exactly. Keys are listed once at
 * construction. Values are read through a key-information and a read-bytes transaction and then
 * decoded by their four-character type, with fixed-point, dictionary and text families. Decoded
 * entries are cached for one second. Static helpers convert between key text and 32-bit codes,
 * fixed-point divisors and 16-bit encodings, and the shared controller is built from the installed
 * sensorTransport source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXSources.h"
#include "instruments/KVXSystemManagementController.h"
#include "tests/support/SimulatedSystemManagementController.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using Bytes = std::vector<std::uint8_t>;
using Command = KVXSMCCommand;

namespace {

// Copies the float's bytes in host order, which is how the "flt " case below expects them to
// arrive.
std::vector<std::uint8_t> hostFloat(float value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Builds the exact text the controller returns when the byte count does not suit the type, such as
// "<received 2 bytes for type 'ui8 ': mismatch detected>".
std::string mismatch(unsigned size, std::string_view type) {
    return "<received " + std::to_string(size) + " bytes for type '" + std::string(type) + "': mismatch detected>";
}

class KVXSystemManagementControllerTest : public ::testing::Test {
protected:
    KVXSystemManagementControllerTest() {
        // The cast yields null unless the test services installed a KVXManualRunLoop; SetUp then
        // stops the test, because advancing time needs that clock.
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
    }
    void SetUp() override { ASSERT_TRUE(clock); }
    // Some tests install sources for the shared controller; installing an empty set puts the
    // defaults back afterwards.
    void TearDown() override { KVXSources::install({}); }

    // Each call builds a fresh controller, so keys set on the simulation after construction are
    // only seen by the next controller.
    std::unique_ptr<KVXSystemManagementController> controller() { return KVXSystemManagementController::init(sim); }

    // Declared before clock so the services exist when the constructor looks up the run loop.
    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> clock;
    std::shared_ptr<test::SimulatedSystemManagementController> sim =
        std::make_shared<test::SimulatedSystemManagementController>();
    KVXLogCapture log;
};

}  // namespace

TEST(KVXSystemManagementControllerCodes, KeyTextsAndCodes) {
    struct Case {
        std::string_view text;
        std::uint32_t code;
    };
    // Each character becomes one byte, the first the highest: "TC0D" is 'T' 0x54, 'C' 0x43, '0'
    // 0x30, 'D' 0x44, giving 0x54433044. Texts that are not exactly four characters give code 0.
    const Case cases[] = {
        {"TC0D", 0x54433044},
        {"ui32", 0x75693332},
        {"#KEY", 0x234B4559},
        {"F0Ac", 0x46304163},
        {"TC0", 0},
        {"TC0DX", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(KVXSystemManagementController::smcKeyFromString(c.text), c.code);
        // Code 0 marks a rejected text, so only accepted codes are checked in the reverse
        // direction.
        if (c.code) {
            EXPECT_EQ(KVXSystemManagementController::stringFromSMCKey(c.code), c.text);
        }
    }
    // "%-4s": the text stops at a zero byte and is padded with blanks.
    EXPECT_EQ(KVXSystemManagementController::stringFromSMCKey(0x75693800), "ui8 ");
    EXPECT_EQ(KVXSystemManagementController::stringFromSMCKey(0), "    ");
    EXPECT_EQ(KVXSystemManagementController::valueDecodingNotImplementedMarker(),
              "<decoding is currently not implemented>");
}

TEST(KVXSystemManagementControllerCodes, DivisorsOfTheFixedPointCodes) {
    struct Case {
        std::string_view type;
        double divisor;
    };
    // The second pair of hex digits gives the number of fraction bits, so the divisor is 2 to that
    // power: "fp88" gives 256 and "fp1f" gives 32768. The two digits must add to 16 for "fp" and
    // to 15 for "sp". That is why "fp0f", "fp87" and "sp1f" give -1, as do upper case, wrong
    // lengths and codes outside the family. "flt " divides by 1.
    const Case cases[] = {
        {"flt ", 1},  {"fp1f", 32768}, {"fp88", 256}, {"fpe2", 4},  {"fpf1", 2},   {"sp0f", 32768}, {"sp78", 256},
        {"spf0", 1},  {"spb4", 16},    {"fp0f", -1},  {"fp0g", -1}, {"sp1f", -1},  {"fp87", -1},    {"FP88", -1},
        {"ui8 ", -1}, {"flt", -1},     {"", -1},      {"sp7", -1},  {"sp78 ", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type));
        EXPECT_EQ(KVXSystemManagementController::divisorForFloatingPointCode(c.type), c.divisor);
    }
    // Exactly the fifteen unsigned and sixteen signed codes have a divisor.
    int withDivisor = 0;
    const std::string digits = "0123456789abcdef";
    // Trying every pair of lower-case hex digits in both families, the sums rule leaves a from 1
    // to 15 for "fp" and a from 0 to 15 for "sp", which is 15 plus 16.
    for (std::string family : {"fp", "sp"})
        for (char a : digits)
            for (char b : digits)
                if (KVXSystemManagementController::divisorForFloatingPointCode(family + a + b) > 0) ++withDivisor;
    EXPECT_EQ(withDivisor, 31);
}

TEST(KVXSystemManagementControllerCodes, ShortsForDoubles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::string_view type;
        bool accepted;
        std::uint16_t result;
    };
    // The value is multiplied by the type's divisor and truncated toward zero; negative results
    // are stored in two's complement. For example 1.5 times 256 is 384, or 0x0180, and -0.5 times
    // 256 is -128, or 0xFF80. Results outside the type's range are refused: 256 times 256 is
    // 65536, and 128 in "sp78" gives 32768. NaN, an unknown code and "ui8 " are refused as well.
    const Case cases[] = {
        {1.5, "fp88", true, 0x0180},
        {-0.5, "sp78", true, 0xFF80},
        {42.5, "sp78", true, 0x2A80},
        {1.25, "fpe2", true, 5},
        {0.0039, "fp88", true, 0},           // 0.998 truncates to 0
        {-1.7 / 256, "sp78", true, 0xFFFF},  // -1.7 truncates toward zero to -1
        {255.99, "fp88", true, 0xFFFD},
        {-128.0, "sp78", true, 0x8000},
        {1234.9, "flt ", true, 1234},
        {256.0, "fp88", false, 0},
        {-0.5, "fp88", false, 0},
        {128.0, "sp78", false, 0},
        {-128.01, "sp78", false, 0},
        {70000.0, "flt ", false, 0},
        {nan, "sp78", false, 0},
        {1.0, "", false, 0},
        {1.0, "ui8 ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value));
        // The output is preset to a marker so the check can prove a refused conversion leaves it
        // untouched.
        std::uint16_t out = 0x5A5A;
        EXPECT_EQ(KVXSystemManagementController::getSMCShortForDoubleUsingTypeCode(out, c.value, c.type), c.accepted);
        EXPECT_EQ(out, c.accepted ? c.result : 0x5A5A);
    }
}

TEST_F(KVXSystemManagementControllerTest, DecodesEachTypeFamily) {
    struct Case {
        std::string_view type;
        Bytes bytes;
        KVXValue value;
        std::string_view typeText = "";  // when it differs from `type`
    };
    // Multi-byte integers are big-endian: 0x12, 0x34 gives 0x1234. Each "si8 " and "char" byte
    // becomes a one-character text: 0 gives an empty text, and a lone 0xC3 is not valid UTF-8, so
    // it is reported as a mismatch. "flag" is true for any non-zero byte. "ch8*" that is not UTF-8
    // comes out as lower-case hex without blanks, while "hex_" writes two digits and a blank for
    // each byte. Fixed-point values are divided by the divisor: 0x2A80 is 10880, and 10880 / 256 =
    // 42.5. For "{rev", the first two bytes give "1.2", the third byte in hex gives "a", the
    // fourth byte is not shown, and the last two bytes as a 16-bit number give 258.
    const Case cases[] = {
        {"ui8 ", {0xFE}, KVXValue(254)},
        {"ui8", {7}, KVXValue(7), "ui8 "},  // a zero fourth byte
        {"byte", {0x80}, KVXValue(128)},
        {"{lsm", {1}, KVXValue(1)},
        {"{mss", {2}, KVXValue(2)},
        {"ui16", {0x12, 0x34}, KVXValue(0x1234)},
        {"ui6", {0xFF, 0xFF}, KVXValue(65535), "ui6 "},
        {"{pwm", {0x01, 0x00}, KVXValue(256)},
        {"ui32", {0x80, 0, 0, 1}, KVXValue(2147483649LL)},
        {"si16", {0xFF, 0xFE}, KVXValue(-2)},
        {"si8 ", {0x41}, KVXValue("A")},
        {"si8 ", {0}, KVXValue("")},
        {"si8 ", {0xC3}, KVXValue(mismatch(1, "si8 "))},  // not a UTF-8 character
        {"flag", {0}, KVXValue(false)},
        {"flag", {2}, KVXValue(true)},
        {"char", {0x41}, KVXValue("A")},
        {"flt ", hostFloat(3.25f), KVXValue(3.25)},
        {"ch8*", {'h', 'e', 'l', 'l', 'o'}, KVXValue("hello")},
        {"ch8*", {0xFF, 0x41}, KVXValue("ff41")},  // not UTF-8: hexadecimal
        {"ch8*", {}, KVXValue("")},
        {"hex_", {0x0A, 0xFF}, KVXValue("0a ff ")},
        {"fp88", {0x01, 0x80}, KVXValue(1.5)},
        {"fpe2", {0x00, 0x05}, KVXValue(1.25)},
        {"sp78", {0xFF, 0x80}, KVXValue(-0.5)},
        {"sp78", {0x2A, 0x80}, KVXValue(42.5)},
        {"spf0", {0x80, 0x00}, KVXValue(-32768.0)},
        {"fp87", {0x01, 0x80}, KVXValue(mismatch(2, "fp87"))},  // no divisor
        {"sp78", {0x2A}, KVXValue(mismatch(1, "sp78"))},
        {"{rev", {1, 2, 0x0A, 0, 0x01, 0x02}, KVXValue("1.2a258")},
        {"abcd", {1, 2, 3}, KVXValue("<decoding is currently not implemented>")},
        {"ui8 ", {1, 2}, KVXValue(mismatch(2, "ui8 "))},
        {"ui32", {1, 2}, KVXValue(mismatch(2, "ui32"))},
        {"{lso", {1, 2, 3}, KVXValue(mismatch(3, "{lso"))},
    };
    for (const Case& c : cases) {
        // The same key is redefined each round, and a new controller is built so that it sees the
        // new type and bytes.
        sim->setKey("TEST", c.type, c.bytes);
        auto smc = controller();
        ASSERT_TRUE(smc);
        SCOPED_TRACE(std::string(c.type) + " " + c.value.description());
        EXPECT_EQ(smc->valueForPropertyWithKey("TEST"), c.value);
        EXPECT_EQ(smc->typeCodeOfPropertyWithKey("TEST"), c.typeText.empty() ? c.type : c.typeText);
        EXPECT_FALSE(smc->isWriteOnlyPropertyWithKey("TEST"));
    }
    // None of these decodings, mismatches included, writes a log line.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KVXSystemManagementControllerTest, DecodesDictionaries) {
    using D = KVXDictionary;
    struct Case {
        std::string_view type;
        Bytes bytes;
        D value;
    };
    // Fields are read at fixed offsets and in big-endian order. In "{fds", byte 3 is skipped and
    // the 12-byte function text stops at the first zero. In "{alr", 0x000A is divided by 8 to give
    // 1.25. In "{alv", the 0xEE pair is skipped and the last four bytes, 0x00010000 = 65536, give
    // 4.0. In "{lsc", 0x4000 is divided by 32768 to give 0.5. Single bytes marked signed, such as
    // 0xFF and 0xFE, give -1 and -2.
    const Case cases[] = {
        {"{fds",
         {0xFF, 3, 0xFE, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'},
         D{{"SMCFanType", -1}, {"SMCFanZone", 3}, {"SMCFanLocation", -2}, {"SMCFanFunction", "ABCDEFGHIJKL"}}},
        {"{fds",
         {1, 0, 0, 0, 'E', 'x', 'h', 0, 'X', 'Y', 0, 0, 0, 0, 0, 0},
         D{{"SMCFanType", 1}, {"SMCFanZone", 0}, {"SMCFanLocation", 0}, {"SMCFanFunction", "Exh"}}},
        {"{fds",  // a function that is not UTF-8 counts as none
         {0, 0, 0, 0, 0xFF, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         D{{"SMCFanType", 0}, {"SMCFanZone", 0}, {"SMCFanLocation", 0}, {"SMCFanFunction", ""}}},
        {"{ala",
         {0x01, 0x02, 0xFF, 0xFE, 0x00, 0x03},
         D{{"SMCAmbientLightLuxFunctionSlope", 258},
           {"SMCAmbientLightLuxFunctionYIntercept", -2},
           {"SMCAmbientLightLuxFunctionRegion", 3}}},
        {"{alc",
         {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0x01, 0x00, 9, 10},
         D{{"SMCAmbientLightI2CTime", 1},
           {"SMCAmbientLightADCTime", 2},
           {"SMCAmbientLightPowerLightMax", 3},
           {"SMCAmbientLightPowerLightMin", 4},
           {"SMCAmbientLightLowRoomLux", 5},
           {"SMCAmbientLightHighRoomLux", 6},
           {"SMCAmbientLightBezelReflection", 256},
           {"SMCAmbientLightSensorCount", 9},
           {"SMCAmbientLightLidDelay", 10}}},
        {"{ali",
         {0xFF, 1, 0},
         D{{"SMCAmbientLightSensorType", -1},
           {"SMCAmbientLightSensorIsValidWhenLidClosed", true},
           {"SMCAmbientLightSensorIsControllingPowerLight", false}}},
        {"{alr",
         {0xFF, 0xFF, 0x00, 0x0A, 0x01, 0x00, 0xFF, 0xF6, 0x00, 0x64},
         D{{"SMCAmbientLightTemperatureBaseline", -1},
           {"SMCAmbientLightTemperatureCoefficient", 1.25},
           {"SMCAmbientLightInflectionVoltage", 256},
           {"SMCAmbientLightLowTempBoundary", -10},
           {"SMCAmbientLightHighTempBoundary", 100}}},
        {"{alt",
         {0, 7, 1, 0},
         D{{"SMCAmbientLightLuxThresholdLowGain", 7}, {"SMCAmbientLightLuxThresholdHighGain", 256}}},
        {"{alv",
         {1, 0, 0, 2, 0, 3, 0xEE, 0xEE, 0x00, 0x01, 0x00, 0x00},
         D{{"SMCAmbientLightIsValid", true},
           {"SMCAmbientLightIsHighGain", false},
           {"SMCAmbientLightChannel0", 2},
           {"SMCAmbientLightChannel1", 3},
           {"SMCAmbientLightRoomLux", 4.0}}},
        {"{lsc",
         {0, 1, 0, 2, 0x40, 0x00, 0xFE, 5, 1, 9},
         D{{"SMCPowerLightBreathePWM", 1},
           {"SMCPowerLightPWMChangePerTick", 2},
           {"SMCPowerLightScaling", 0.5},
           {"SMCPowerLightScaleMode", -2},
           {"SMCPowerLightRampDuration", 5},
           {"SMCPowerLightIsSwitchOverridingBrightness", true},
           {"SMCPowerLightMinimumTicksToTarget", 9}}},
        {"{lsd",
         {0, 1, 0, 2, 0, 3, 0, 4},
         D{{"SMCPowerLightFadeConfigMidToStartRatio", 1},
           {"SMCPowerLightFadeConfigMidToEndRatio", 2},
           {"SMCPowerLightFadeConfigStartTicks", 3},
           {"SMCPowerLightFadeConfigEndTicks", 4}}},
        {"{lsf",
         {0, 1, 0, 2, 0, 3},
         D{{"SMCPowerLightFlareConfigCeiling", 1},
           {"SMCPowerLightFlareConfigMinChange", 2},
           {"SMCPowerLightFlareConfigAdjust", 3}}},
        {"{lso", {0xFF, 1}, D{{"SMCPowerLightOverrideTargetBehavior", -1}, {"SMCPowerLightOverrideRamp", true}}},
    };
    for (const Case& c : cases) {
        sim->setKey("TEST", c.type, c.bytes);
        auto smc = controller();
        ASSERT_TRUE(smc);
        SCOPED_TRACE(std::string(c.type));
        EXPECT_EQ(smc->valueForPropertyWithKey("TEST"), KVXValue(c.value));
    }
}

TEST_F(KVXSystemManagementControllerTest, DeclaredSizeBeyondTheRecordIsAMismatchAndNothingMoreIsCopied) {
    // 40 declared bytes, of which the record carries 32.
    sim->setKey("TEXT", "ch8*", Bytes(40, 'a'));
    // The last argument sets the declared size apart from the bytes given; only 32 bytes fit in
    // the record, so a declared 255 or 33 cannot be decoded.
    sim->setKey("HEX_", "hex_", Bytes(32, 1), 255);
    sim->setKey("UNKN", "abcd", Bytes(32, 1), 33);
    auto smc = controller();
    ASSERT_TRUE(smc);
    // Even a text type, and a type with no decoder, reports the mismatch before trying to decode.
    EXPECT_EQ(smc->valueForPropertyWithKey("TEXT"), KVXValue(mismatch(40, "ch8*")));
    EXPECT_EQ(smc->valueForPropertyWithKey("HEX_"), KVXValue(mismatch(255, "hex_")));
    EXPECT_EQ(smc->valueForPropertyWithKey("UNKN"), KVXValue(mismatch(33, "abcd")));
    // The full 32 bytes still decode.
    sim->setKey("FULL", "ch8*", Bytes(32, 'b'));
    smc = controller();
    // Exactly 32 declared bytes fit, so the full text comes back.
    EXPECT_EQ(smc->valueForPropertyWithKey("FULL"), KVXValue(std::string(32, 'b')));
}

TEST_F(KVXSystemManagementControllerTest, AControllerFailureWhileReadingMarksTheKeyWriteOnly) {
    // The 0x85 answer is given either on the data read or earlier, on the key-information step;
    // both are treated as a write-only key.
    for (Command failing : {Command::ReadBytes, Command::KeyInformation}) {
        SCOPED_TRACE(static_cast<int>(failing));
        sim->clearInjections();
        sim->addUI8("WOKY", 9);
        sim->answerResult("WOKY", failing, 0x85);
        auto smc = controller();
        ASSERT_TRUE(smc);
        EXPECT_EQ(smc->valueForPropertyWithKey("WOKY"), KVXValue("<write-only property>"));
        EXPECT_TRUE(smc->isWriteOnlyPropertyWithKey("WOKY"));
        // The write-only entry is still cached, holding four fields, with the time of access as a
        // date.
        const KVXDictionary& entry = smc->propertyCache().at("WOKY");
        EXPECT_EQ(entry.size(), 4u);
        EXPECT_EQ(*KVXFind(entry, "IsWriteOnly"), KVXValue(true));
        EXPECT_TRUE(KVXFind(entry, "LastAccess")->isDate());
        // When key information fails, no type is known, so the type is code 0, which prints as
        // four blanks; after a failed read the type learned from key information is kept.
        EXPECT_EQ(*KVXFind(entry, "Type"), KVXValue(failing == Command::ReadBytes ? "ui8 " : "    "));
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KVXSystemManagementControllerTest, OtherReadFailuresGiveNoneWithALogLine) {
    struct Case {
        Command command;
        std::uint32_t transportError;  // 0: the controller answers "key not found"
        std::string line;
    };
    // The error in the log line is the 32-bit status read as a signed number: 0xE00002BC becomes
    // -536870212. A "key not found" answer, whether on the read or on the information step, logs
    // -536870160.
    const Case cases[] = {
        {Command::KeyInformation, 0xE00002BC,
         "KVXSystemManagementController: failed to get value for key 'GONE' (error -536870212)\n"},
        {Command::ReadBytes, 0,
         "KVXSystemManagementController: failed to get value for key 'GONE' (error -536870160)\n"},
        {Command::KeyInformation, 0,
         "KVXSystemManagementController: failed to get value for key 'GONE' (error -536870160)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        sim->clearInjections();
        sim->addUI8("GONE", 1);
        if (c.transportError)
            sim->failTransport("GONE", c.command, c.transportError);
        else
            sim->answerResult("GONE", c.command, KVXSMCResult::kKeyNotFound);
        auto smc = controller();
        ASSERT_TRUE(smc);
        // Construction may log on its own, so the log is cleared to check only the lines written
        // by the read.
        log.clear();
        EXPECT_EQ(smc->valueForPropertyWithKey("GONE"), std::nullopt);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        // A failed read leaves no cache entry, so the type and write-only queries also find
        // nothing.
        EXPECT_FALSE(smc->propertyCache().contains("GONE"));
        EXPECT_FALSE(smc->isWriteOnlyPropertyWithKey("GONE"));
        EXPECT_EQ(smc->typeCodeOfPropertyWithKey("GONE"), std::nullopt);
    }
}

TEST_F(KVXSystemManagementControllerTest, KeysNotListedAreNeverAskedFor) {
    sim->addUI8("LIST", 1);
    auto smc = controller();
    ASSERT_TRUE(smc);
    // Counters are zeroed after construction so that only what the queries send is counted.
    sim->resetCounters();
    // A key missing from the list built at construction is answered from that list alone, without
    // asking the controller.
    EXPECT_EQ(smc->valueForPropertyWithKey("ZZZZ"), std::nullopt);
    EXPECT_EQ(smc->typeCodeOfPropertyWithKey("ZZZZ"), std::nullopt);
    EXPECT_FALSE(smc->isWriteOnlyPropertyWithKey("ZZZZ"));
    EXPECT_EQ(smc->updateCacheForPropertyWithKey(""), std::nullopt);
    EXPECT_EQ(sim->totalTransactions(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KVXSystemManagementControllerTest, ValuesAreKeptForOneSecondOnTheRunLoopClock) {
    sim->addSP78("TC0P", 40.0);
    auto smc = controller();
    ASSERT_TRUE(smc);
    struct Step {
        double advance;
        double sensor;  // the controller's reading from this step on
        double value;   // what the request answers
        std::size_t reads;
    };
    // A cached value is kept while its age is at most one second. At 0.9 s and at exactly 1.0 s
    // the first reading, 40, is still returned. At 1.5 s the value is read again and 43 is cached.
    // After 0.9 more it is still kept, and at 1.1 s it is read again. Each read costs one
    // key-information and one read-bytes transaction.
    const Step steps[] = {
        {0.0, 40.0, 40.0, 1}, {0.9, 41.0, 40.0, 1}, {0.1, 42.0, 40.0, 1},  // exactly one second: still cached
        {0.5, 43.0, 43.0, 2},                                              // 1.5 s: read again
        {0.9, 44.0, 43.0, 2}, {0.2, 45.0, 45.0, 3},
    };
    for (const Step& s : steps) {
        clock->advance(s.advance);
        SCOPED_TRACE(clock->now());
        // The simulated reading changes at every step, so a stale answer shows when the cache was
        // used.
        sim->addSP78("TC0P", s.sensor);
        EXPECT_EQ(smc->valueForPropertyWithKey("TC0P"), KVXValue(s.value));
        EXPECT_EQ(sim->transactions(Command::ReadBytes, "TC0P"), s.reads);
        EXPECT_EQ(sim->transactions(Command::KeyInformation, "TC0P"), s.reads);
    }
    // Type and write-only flag come from the entry whatever its age.
    clock->advance(10);
    EXPECT_EQ(smc->typeCodeOfPropertyWithKey("TC0P"), "sp78");
    EXPECT_FALSE(smc->isWriteOnlyPropertyWithKey("TC0P"));
    EXPECT_EQ(sim->transactions(Command::ReadBytes, "TC0P"), 3u);
    // An explicit update always reads.
    ASSERT_TRUE(smc->updateCacheForPropertyWithKey("TC0P"));
    EXPECT_EQ(sim->transactions(Command::ReadBytes, "TC0P"), 4u);
}

TEST_F(KVXSystemManagementControllerTest, ConstructionListsEveryKey) {
    sim->addUI8("FNum", 1);
    sim->addFlt("F0Ac", 1200.0f);
    sim->addSP78("TC0P", 40.0);
    auto smc = controller();
    ASSERT_TRUE(smc);
    EXPECT_EQ(smc->availableKeys(), (std::set<std::string>{"FNum", "F0Ac", "TC0P"}));
    // Without a "#KEY", the controller asks for one key per index until the listing runs out, and
    // here that costs exactly three transactions. Construction reads no values, so the cache
    // starts empty.
    EXPECT_EQ(sim->transactions(Command::KeyAtIndex), 3u);
    EXPECT_TRUE(smc->propertyCache().empty());
    EXPECT_TRUE(log.lines().empty());

    // A "#KEY" of its own counts the keys listed.
    sim->addUI32("#KEY", 2);
    smc = controller();
    ASSERT_TRUE(smc);
    EXPECT_EQ(smc->availableKeys(), (std::set<std::string>{"FNum", "F0Ac"}));
}

TEST_F(KVXSystemManagementControllerTest, ConstructionFailures) {
    const std::string noKeys = "KVXSystemManagementController: could not determine available keys on this platform\n";
    struct Case {
        std::string name;
        std::function<void(test::SimulatedSystemManagementController&)> prepare;
        std::string line;
    };
    // "#KEY" must be a four-byte "ui32". Another type, a short value, a not-found answer, a
    // transport error, or a count of 0xFFFFFFFF all end construction with the same line. A count
    // of 5 with only four keys listed fails at index 4, the first index with no key.
    const Case cases[] = {
        {"#KEY of another type",
         [](auto& s) {
             s.setKey("#KEY", "ui16", {0, 4});
         },
         noKeys},
        {"#KEY with two bytes",
         [](auto& s) {
             s.setKey("#KEY", "ui32", {0, 4});
         },
         noKeys},
        {"#KEY not found", [](auto& s) { s.answerResult("#KEY", Command::KeyInformation, KVXSMCResult::kKeyNotFound); },
         noKeys},
        {"#KEY transport error", [](auto& s) { s.failTransport("#KEY", Command::ReadBytes, 0xE00002C7); }, noKeys},
        {"#KEY beyond any controller", [](auto& s) { s.addUI32("#KEY", 0xFFFFFFFF); }, noKeys},
        {"listing fails at 2", [](auto& s) { s.failEnumerationAt(2); },
         "KVXSystemManagementController: could not get key at index 2\n"},
        {"listing carries no record at 0", [](auto& s) { s.failEnumerationAt(0, 0xE00002BC); },
         "KVXSystemManagementController: could not get key at index 0\n"},
        {"more keys counted than listed",
         [](auto& s) {
             s.setKey("#KEY", "ui32", {0, 0, 0, 5});
         },
         "KVXSystemManagementController: could not get key at index 4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh simulation for each case keeps earlier injections out.
        sim = std::make_shared<test::SimulatedSystemManagementController>();
        sim->addUI8("FNum", 1);
        sim->addFlt("F0Ac", 1200.0f);
        sim->addSP78("TC0P", 40.0);
        c.prepare(*sim);
        log.clear();
        EXPECT_EQ(controller(), nullptr);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        // Whatever fails, the listing stops after at most five index requests.
        EXPECT_LE(sim->transactions(Command::KeyAtIndex), 5u);
    }
    log.clear();
    // Without any transport, construction fails with the same line as a failed key count.
    EXPECT_EQ(KVXSystemManagementController::init(nullptr), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{noKeys});
}

TEST_F(KVXSystemManagementControllerTest, TheSharedControllerIsBuiltOncePerTransportAndRetriedAfterFailure) {
    // With the defaults in force there is no sensor transport, so the shared controller cannot be
    // built.
    KVXSources::install({});
    EXPECT_EQ(KVXSystemManagementController::controller(), nullptr);
    // A second call tries again and fails again, but the log keeps at most one line across both.
    EXPECT_EQ(KVXSystemManagementController::controller(), nullptr);
    // Its failure is reported at most once per process.
    EXPECT_LE(log.lines().size(), 1u);

    sim->addSP78("TC0P", 40.0);
    // A transport is now installed, but the listing fails at once, so this attempt also returns
    // null.
    sim->failEnumerationAt(0);
    KVXSources sources;
    sources.sensorTransport = sim;
    KVXSources::install(sources);
    EXPECT_EQ(KVXSystemManagementController::controller(), nullptr);
    EXPECT_LE(log.lines().size(), 1u);

    // Once the failure is removed, the next call builds the shared controller.
    sim->clearInjections();
    auto shared = KVXSystemManagementController::controller();
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->availableKeys().contains("TC0P"));
    sim->resetCounters();
    EXPECT_EQ(KVXSystemManagementController::controller(), shared);
    // The cached controller is returned without asking the transport anything.
    EXPECT_EQ(sim->totalTransactions(), 0u);
}

TEST_F(KVXSystemManagementControllerTest, WritesGoAheadOnlyForTheKeysLength) {
    struct Case {
        std::string name;
        Bytes bytes;
        std::size_t length;
        std::string key;
        std::function<void(test::SimulatedSystemManagementController&)> prepare;
        bool written;
        std::size_t informationTransactions;
        std::size_t writeTransactions;
        std::string line;
    };
    const auto none = [](auto&) {};
    // A write goes ahead only when the length taken modulo 256 equals the key's length, here 1. So
    // 257 is written, but only its first byte reaches the key. A zero length, or a key text that
    // does not give a non-zero code, is refused before any transaction. An unknown key, or failed
    // key information, stops after the information step. A refusal from the controller, 0x85, is
    // not logged. A transport failure is logged with the status split into its system, subsystem
    // and code fields: 0xE00002C9 gives system 0x38, subsystem 0x0 and code 0x2c9.
    const Case cases[] = {
        {"matching length", {9}, 1, "FS! ", none, true, 1, 1, ""},
        {"length one too many", {9, 9}, 2, "FS! ", none, false, 1, 0, ""},
        {"length modulo 256", Bytes(257, 7), 257, "FS! ", none, true, 1, 1, ""},
        {"zero length", {9}, 0, "FS! ", none, false, 0, 0, ""},
        {"three-character key", {9}, 1, "FS!", none, false, 0, 0, ""},
        {"key code 0", {9}, 1, std::string(4, '\0'), none, false, 0, 0, ""},
        {"key not found", {9}, 1, "NONE", none, false, 1, 0, ""},
        {"information fails",
         {9},
         1,
         "FS! ",
         [](auto& s) { s.failTransport("FS! ", Command::KeyInformation, 0xE00002C7); },
         false,
         1,
         0,
         ""},
        {"controller refuses the write",
         {9},
         1,
         "FS! ",
         [](auto& s) { s.answerResult("FS! ", Command::WriteBytes, 0x85); },
         false,
         1,
         1,
         ""},
        {"transport fails the write",
         {9},
         1,
         "FS! ",
         [](auto& s) { s.failTransport("FS! ", Command::WriteBytes, 0xE00002C9); },
         false,
         1,
         1,
         "SMC write failure: system 0x38 subsystem 0x0 error code 0x2c9.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<test::SimulatedSystemManagementController>();
        sim->addUI8("FS! ", 1);
        auto smc = controller();
        ASSERT_TRUE(smc);
        // Injections are added after construction so that they only affect the write, not the
        // listing.
        c.prepare(*sim);
        sim->resetCounters();
        log.clear();
        EXPECT_EQ(smc->writeRawBytesLengthToSMCKey(c.bytes.data(), c.length, c.key), c.written);
        EXPECT_EQ(sim->transactions(Command::KeyInformation), c.informationTransactions);
        EXPECT_EQ(sim->transactions(Command::WriteBytes), c.writeTransactions);
        // A failed write must leave the key's single byte at its original value, 1.
        EXPECT_EQ(sim->key("FS! ")->bytes, c.written ? Bytes{c.bytes[0]} : Bytes{1});
        EXPECT_EQ(log.lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
    // A null buffer is refused even when the length and key are valid.
    EXPECT_FALSE(controller()->writeRawBytesLengthToSMCKey(nullptr, 1, "FS! "));
}

TEST_F(KVXSystemManagementControllerTest, SoftwareVersionAndBuild) {
    struct Case {
        std::string name;
        std::function<void(test::SimulatedSystemManagementController&)> prepare;
        std::string version;
        std::string build;
    };
    // The version is "{rev" decoded as text, or a "REV " value that is already text, and "<?>"
    // otherwise. The build joins the "RBr " text and the "RSvn" number in parentheses, and needs
    // both to be of the right kind: a text "RSvn" or a numeric "RBr " gives "<?>".
    const Case cases[] = {
        {"all present",
         [](auto& s) {
             s.setKey("REV ", "{rev", {2, 3, 0x0f, 0, 0, 7});
             s.addText("RBr ", "j152");
             s.addUI32("RSvn", 4000000000u);
         },
         "2.3f7", "j152 (4000000000)"},
        {"none", [](auto&) {}, "<?>", "<?>"},
        {"generation not a number",
         [](auto& s) {
             s.addText("REV ", "1.0");
             s.addText("RBr ", "j152");
             s.addText("RSvn", "3");
         },
         "1.0", "<?>"},
        {"branch not a text",
         [](auto& s) {
             s.addUI8("REV ", 1);
             s.addUI8("RBr ", 1);
             s.addUI8("RSvn", 3);
         },
         "<?>", "<?>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<test::SimulatedSystemManagementController>();
        // Each simulation starts with one key so that construction has something to list before
        // the case adds its own.
        sim->addUI8("FNum", 0);
        c.prepare(*sim);
        auto smc = controller();
        ASSERT_TRUE(smc);
        EXPECT_EQ(smc->softwareVersion(), c.version);
        EXPECT_EQ(smc->softwareBranchAndBuildGeneration(), c.build);
    }
}
