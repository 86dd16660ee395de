/*
 * Tests the shared behaviour of KVXSystemInstrument and KVXHotPluggableInstrument using small
 * local subclasses. An instrument that does not override collectNewSample logs a warning each time
 * it is called. A hot-pluggable instrument runs processHotPlugChange only when setIsOffline
 * actually changes the state, and it reports that change to the application delegate when one
 * exists. The shared CPU load, memory and process instruments are created once and stay referenced
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXLog.h"
#include "instruments/KVXCPULoadInstrument.h"
#include "instruments/KVXHotPluggableInstrument.h"
#include "instruments/KVXMemoryInstrument.h"
#include "instruments/KVXProcessInstrument.h"

using namespace vantrel;

namespace {
// Only className is overridden, so collectNewSample and description come from the base class.
class ForgetfulInstrument : public KVXSystemInstrument {
public:
    std::string_view className() const override { return "ForgetfulInstrument"; }
};

// The test relies on a constructed delegate receiving the log lines while it lives; the
// last-but-one test asserts that none is current once it is gone.
class RecordingDelegate : public KVXApplicationDelegate {
public:
    void appendDiagnosticLogMessage(std::string_view message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

class Pluggable : public KVXHotPluggableInstrument {
public:
    std::string_view className() const override { return "Pluggable"; }
    // The base call runs first so that its log line is written before the state is recorded.
    void processHotPlugChange() override {
        KVXHotPluggableInstrument::processHotPlugChange();
        // isOffline is read here, inside processing, to show which state is stored by the time the
        // change is handled.
        statesSeen.push_back(isOffline());
    }
    std::vector<bool> statesSeen;
};
}  // namespace

TEST(KVXSystemInstrument, NotOverriddenSampleWarnsOnEveryCall) {
    KVXLogCapture log;
    ForgetfulInstrument instrument;
    instrument.collectNewSample();
    instrument.collectNewSample();
    // The warning is not limited to the first call: two calls give two identical lines.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "WARNING: ForgetfulInstrument does not override -collectNewSample.\n");
    EXPECT_EQ(log.lines()[1], log.lines()[0]);
    // rfind with position 0 only matches at the start, so this checks that the description begins
    // with the class name in angle-bracket form.
    EXPECT_EQ(instrument.description().rfind("<ForgetfulInstrument: ", 0), 0u);
}

TEST(KVXHotPluggableInstrument, OnlyRealChangesReachTheEventLog) {
    RecordingDelegate delegate;
    Pluggable instrument;
    EXPECT_FALSE(instrument.isOffline());
    // Setting the state it already has, online, must not run processing.
    instrument.setIsOffline(false);
    EXPECT_TRUE(instrument.statesSeen.empty());
    instrument.setIsOffline(true);
    // A repeated true is likewise ignored, so three calls yield two recorded changes.
    instrument.setIsOffline(true);
    instrument.setIsOffline(false);
    // The new state is stored before the change is processed.
    EXPECT_EQ(instrument.statesSeen, (std::vector<bool>{true, false}));
    EXPECT_EQ(delegate.messages, (std::vector<std::string>{
                                     "Pluggable is processing a hot-plug notification. The new state is offline.\n",
                                     "Pluggable is processing a hot-plug notification. The new state is online.\n"}));
}

TEST(KVXHotPluggableInstrument, WithoutApplicationDelegateNothingIsLogged) {
    // Without a current delegate the change is still processed, but neither the delegate path nor
    // the general log receives anything.
    ASSERT_EQ(KVXApplicationDelegate::current(), nullptr);
    KVXLogCapture log;
    Pluggable instrument;
    instrument.setIsOffline(true);
    EXPECT_EQ(instrument.statesSeen, std::vector<bool>{true});
    EXPECT_TRUE(log.lines().empty());
}

TEST(KVXSystemInstrument, SharedInstancesAreCreatedOnceAndKept) {
    auto cpu = KVXCPULoadInstrument::sharedCPULoadInstrument();
    EXPECT_EQ(cpu, KVXCPULoadInstrument::sharedCPULoadInstrument());
    auto memory = KVXMemoryInstrument::sharedMemoryInstrument();
    EXPECT_EQ(memory, KVXMemoryInstrument::sharedMemoryInstrument());
    auto processes = KVXProcessInstrument::sharedProcessInstrument();
    EXPECT_EQ(processes, KVXProcessInstrument::sharedProcessInstrument());
    // Dropping every caller's reference does not release them.
    EXPECT_GE(cpu.use_count(), 2);
    EXPECT_GE(memory.use_count(), 2);
    EXPECT_GE(processes.use_count(), 2);
}
