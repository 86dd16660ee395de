/*
 * Tests KVXFileSystemInstrument, which measures one volume by path through a fake file-system
 * source, under a manual clock and fake idle-time and disk-sleep sources. Setting a path asks the
 * source at once. collectNewSample asks again only when a minute has passed since the last sample,
 * and skips asking while the user has been idle longer than the disk sleep delay. An answer
 * without sizes or a name, or one that belongs to another volume than the one mounted at the path,
 * makes the instrument offline, with zero figures and "-offline-" after its name, and the
 * recording delegate gets one message per change of state. With holdAnswers the fake keeps each
 * request until the test releases it, so the tests can check that one answer is awaited at a time
 * and that answers for an old path, an old mount or a destroyed instrument are dropped. The idle
 * time and sleep delay are cached for the whole class and reset between cases.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXFileSystemInstrument.h"
#include "tests/support/FakeFileSystemSource.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// Sizes are in bytes, and idle time is given in nanoseconds, kSecond to the second.
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kSecond = 1'000'000'000ull;

class RecordingDelegate : public KVXApplicationDelegate {
public:
    void appendDiagnosticLogMessage(std::string_view message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

// Important-use capacity is available plus 1 GiB, and opportunistic capacity is half of available.
// With 4 GiB free, the four sizes read 4, 16, 5 and 2 GiB.
KVXVolumeResourceValues volume(std::string name, std::uint64_t total, std::uint64_t available,
                               std::string mountPoint = "/media/STICK") {
    KVXVolumeResourceValues values;
    values.localizedName = std::move(name);
    values.supportsVolumeSizes = true;
    values.totalCapacity = total;
    values.availableCapacity = available;
    values.availableCapacityForImportantUsage = available + kGiB;
    values.availableCapacityForOpportunisticUsage = available / 2;
    values.volumeMountPoint = std::move(mountPoint);
    values.isVolume = true;
    return values;
}

// The answer for a folder a volume is mounted on while it is not: the root
// volume's figures, and the path is no volume's mount point.
KVXVolumeResourceValues folderOnRoot() {
    // The answer is the 500 GiB root volume with 100 GiB free, and its mount point "/" differs
    // from the path asked for.
    KVXVolumeResourceValues values = volume("Ubuntu", 500 * kGiB, 100 * kGiB, "/");
    values.isVolume = false;
    return values;
}

KVXValue idleBlock(std::uint64_t nanoseconds, std::size_t size = 8) {
    KVXData bytes(size, 0);
    // The number's bytes are copied in host order into a zeroed block of size bytes. With a size
    // below eight, only the first size bytes are copied, giving a block of the wrong length.
    std::memcpy(bytes.data(), &nanoseconds, std::min(size, sizeof nanoseconds));
    return KVXValue(bytes);
}

class KVXFileSystemInstrumentTest : public ::testing::Test {
protected:
    KVXFileSystemInstrumentTest() {
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
        // Every test starts with /media/STICK as a 16 GiB volume with 4 GiB free. The idle-time
        // lookup finds one service whose idle time is 0, and the disk sleep delay is 10 minutes,
        // so sampling is allowed until a test raises the idle time.
        fake().values["/media/STICK"] = volume("STICK", 16 * kGiB, 4 * kGiB);
        sources.idleTime->services = KVXUserIdleTimeSource::Services{service};
        sources.sleepDelay->reading = test::FakeDiskSleepDelaySource::delayOf(10);
    }
    void SetUp() override { ASSERT_TRUE(clock); }

    test::FakeFileSystemSource& fake() { return *sources.fileSystems; }
    // The fake records each request by path, so this counts how often the source was asked.
    std::size_t requests() { return fake().requestedPaths.size(); }
    std::vector<std::uint64_t> sizes(const KVXFileSystemInstrument& instrument) {
        return {instrument.freeSpace(), instrument.totalSpace(), instrument.freeSpaceForImportantUse(),
                instrument.freeSpaceForOpportunisticUse()};
    }

    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> clock;
    test::InstalledFileSystemSources sources;
    std::shared_ptr<test::FakeHIDSystemService> service = std::make_shared<test::FakeHIDSystemService>(KVXValue(0));
    RecordingDelegate delegate;
};

using Sizes = std::vector<std::uint64_t>;

}  // namespace

TEST_F(KVXFileSystemInstrumentTest, SettingThePathSamplesTheVolume) {
    KVXFileSystemInstrument instrument;
    // The clock moves before the path is set, so the first sample's time is 5.
    clock->advance(5);
    instrument.setFileSystemPath("/media/STICK");
    EXPECT_EQ(instrument.fileSystemPath(), "/media/STICK");
    EXPECT_EQ(instrument.displayName(), "STICK");
    EXPECT_EQ(sizes(instrument), (Sizes{4 * kGiB, 16 * kGiB, 5 * kGiB, 2 * kGiB}));
    EXPECT_EQ(instrument.timeOfLastSample(), 5.0);
    EXPECT_FALSE(instrument.isOffline());
    // Used as the source counts it; the total less the free space when it
    // does not tell.
    EXPECT_EQ(instrument.usedSpace(), 12 * kGiB);
    KVXVolumeResourceValues withUsed = volume("STICK", 16 * kGiB, 4 * kGiB);
    withUsed.usedCapacity = 11 * kGiB;
    fake().values["/media/STICK"] = withUsed;
    // A minute must pass before collectNewSample asks again and picks up the usedCapacity of 11
    // GiB.
    clock->advance(60);
    instrument.collectNewSample();
    EXPECT_EQ(instrument.usedSpace(), 11 * kGiB);
}

TEST_F(KVXFileSystemInstrumentTest, UsageCapacitiesComeInPairs) {
    struct Case {
        bool important, opportunistic;
        Sizes sizes;
    };
    // The important and opportunistic capacities are kept only when the source gives both. Either
    // one missing zeroes both, and the volume still counts as online.
    const Case cases[] = {
        {true, true, {4 * kGiB, 16 * kGiB, 5 * kGiB, 2 * kGiB}},
        {false, false, {4 * kGiB, 16 * kGiB, 0, 0}},
        {true, false, {4 * kGiB, 16 * kGiB, 0, 0}},
        {false, true, {4 * kGiB, 16 * kGiB, 0, 0}},
    };
    for (const Case& c : cases) {
        KVXVolumeResourceValues values = volume("STICK", 16 * kGiB, 4 * kGiB);
        if (!c.important) values.availableCapacityForImportantUsage.reset();
        if (!c.opportunistic) values.availableCapacityForOpportunisticUsage.reset();
        fake().values["/media/STICK"] = values;
        KVXFileSystemInstrument instrument;
        // Figures of an earlier sample must not survive.
        instrument.setFreeSpaceForImportantUse(7);
        instrument.setFreeSpaceForOpportunisticUse(7);
        instrument.setFileSystemPath("/media/STICK");
        EXPECT_EQ(sizes(instrument), c.sizes) << c.important << c.opportunistic;
        EXPECT_FALSE(instrument.isOffline());
    }
}

TEST_F(KVXFileSystemInstrumentTest, SamplesAtMostOnceAMinute) {
    KVXFileSystemInstrument instrument;
    instrument.setFileSystemPath("/media/STICK");
    ASSERT_EQ(requests(), 1u);
    fake().values["/media/STICK"] = volume("STICK", 16 * kGiB, 3 * kGiB);
    // 59.9 s after the first sample is too early, so nothing is asked and 4 GiB stays. At exactly
    // 60 s the source is asked and 3 GiB is read.
    clock->advance(59.9);
    instrument.collectNewSample();
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(instrument.freeSpace(), 4 * kGiB);
    clock->advance(0.1);
    instrument.collectNewSample();
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(instrument.freeSpace(), 3 * kGiB);
    EXPECT_EQ(instrument.timeOfLastSample(), 60.0);
}

TEST_F(KVXFileSystemInstrumentTest, IdleUserAndSleepingDisks) {
    struct Case {
        std::int64_t delayMinutes;
        std::uint64_t idleNanoseconds;
        bool samples;
    };
    // The delay is in minutes: 10 minutes is 600 s, so 600 s idle still samples and one nanosecond
    // more does not. Delays of 0 and 180 let it sample after any idle time, while 181 does not. An
    // idle time of 0 never holds sampling back.
    const Case cases[] = {
        {10, 601 * kSecond, false},     {10, 600 * kSecond, true},
        {10, 600 * kSecond + 1, false}, {0, 100000 * kSecond, true},  // disks never put to sleep
        {180, 100000 * kSecond, true},                                // likewise
        {181, 100000 * kSecond, false}, {10, 0, true},                // idle time unknown
    };
    for (const Case& c : cases) {
        // The idle-time service and the sleep delay are cached for the class. Each case clears
        // them so its own readings are used.
        KVXFileSystemInstrument::resetClassCachesForTesting();
        sources.sleepDelay->reading = test::FakeDiskSleepDelaySource::delayOf(c.delayMinutes);
        service->idleTime = KVXValue(static_cast<long long>(c.idleNanoseconds));
        const std::size_t before = requests();
        KVXFileSystemInstrument instrument;
        instrument.setFileSystemPath("/media/STICK");
        EXPECT_EQ(requests() - before, c.samples ? 1u : 0u) << c.delayMinutes << " " << c.idleNanoseconds;
        EXPECT_EQ(instrument.timeOfLastSample().has_value(), c.samples);
    }
}

TEST_F(KVXFileSystemInstrumentTest, IdleTimeReadings) {
    struct Case {
        const char* what;
        std::optional<std::size_t> serviceCount;  // nullopt: the system provides none
        KVXValue value;
        std::uint64_t idle;
        const char* logLine;  // null: no line
    };
    // The idle time comes as a number or as an eight-byte block holding the integer in host order.
    // A shorter block or text is logged with the type found; a missing or negative value reads 0
    // without a log line. Exactly one service must be found: zero or two are logged and ignored. A
    // system that gives no service list reads 0 silently.
    const Case cases[] = {
        {"number", 1, KVXValue(1234), 1234, nullptr},
        {"block of eight", 1, idleBlock(0x0102030405060708), 0x0102030405060708, nullptr},
        {"short block", 1, idleBlock(77, 7), 0, "HID subsystem entry does not contain expected class (is NSData).\n"},
        {"text", 1, KVXValue("12"), 0, "HID subsystem entry does not contain expected class (is NSString).\n"},
        {"missing", 1, KVXValue(), 0, nullptr},
        {"negative", 1, KVXValue(-5), 0, nullptr},
        {"no service", 0, KVXValue(1), 0, "Found 0 entries for the HID subsystem, ignoring all...\n"},
        {"two services", 2, KVXValue(1), 0, "Found 2 entries for the HID subsystem, ignoring all...\n"},
        {"not provided", std::nullopt, KVXValue(1), 0, nullptr},
    };
    for (const Case& c : cases) {
        KVXFileSystemInstrument::resetClassCachesForTesting();
        if (c.serviceCount) {
            KVXUserIdleTimeSource::Services found;
            for (std::size_t i = 0; i < *c.serviceCount; ++i)
                found.push_back(std::make_shared<test::FakeHIDSystemService>(c.value));
            sources.idleTime->services = found;
        } else {
            sources.idleTime->services.reset();
        }
        // A capture is made for each case, so the checks below see only that case's lines.
        KVXLogCapture log;
        EXPECT_EQ(KVXFileSystemInstrument::userIdleTime(), c.idle) << c.what;
        if (c.logLine)
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.logLine}) << c.what;
        else
            EXPECT_TRUE(log.lines().empty()) << c.what;
    }
}

TEST_F(KVXFileSystemInstrumentTest, IdleServiceIsKeptOnceItAnswered) {
    // While the service gives no value, every call looks it up again: two calls, two lookups.
    service->idleTime = KVXValue();
    EXPECT_EQ(KVXFileSystemInstrument::userIdleTime(), 0u);
    EXPECT_EQ(KVXFileSystemInstrument::userIdleTime(), 0u);
    // Without an answer the service is looked up on every call.
    EXPECT_EQ(sources.idleTime->lookups, 2);
    service->idleTime = KVXValue(5);
    // The third lookup finds a value, and from then on that service is kept. Even an empty
    // registry answer is never asked for, and its new value 9 is read directly.
    EXPECT_EQ(KVXFileSystemInstrument::userIdleTime(), 5u);
    EXPECT_EQ(sources.idleTime->lookups, 3);
    // Found once: kept, even when the registry would now answer otherwise.
    sources.idleTime->services = KVXUserIdleTimeSource::Services{};
    service->idleTime = KVXValue(9);
    EXPECT_EQ(KVXFileSystemInstrument::userIdleTime(), 9u);
    EXPECT_EQ(sources.idleTime->lookups, 3);
}

TEST_F(KVXFileSystemInstrumentTest, SleepDelayReadings) {
    using Status = KVXPowerSettingsReading::Status;
    struct Case {
        const char* what;
        KVXPowerSettingsReading reading;
        std::uint64_t minutes;
        const char* logLine;  // null: no line
    };
    // The delay is a timer value in a dictionary the power-settings source answers with. No
    // session, no value and a value that is not a dictionary are logged. A dictionary without the
    // timer the instrument reads, a negative timer, or a source that provides nothing reads 0
    // silently.
    const Case cases[] = {
        {"delay", test::FakeDiskSleepDelaySource::delayOf(15), 15, nullptr},
        {"not provided", {Status::notProvided, std::nullopt}, 0, nullptr},
        {"no session",
         {Status::noSession, std::nullopt},
         0,
         "KVXFileSystemInstrument: could not open session with system configuration management (dynamic store)!\n"},
        {"no value",
         {Status::answered, std::nullopt},
         0,
         "KVXFileSystemInstrument: Could not access power management configuration.\n"},
        {"not a dictionary",
         {Status::answered, KVXValue(KVXArray{})},
         0,
         "KVXFileSystemInstrument: Unexpected data type for power management system configuration (NSArray)!\n"},
        {"no timer", {Status::answered, KVXValue(KVXDictionary{{"Display Sleep Timer", KVXValue(5)}})}, 0, nullptr},
        {"negative timer", test::FakeDiskSleepDelaySource::delayOf(-3), 0, nullptr},
    };
    for (const Case& c : cases) {
        KVXFileSystemInstrument::resetClassCachesForTesting();
        sources.sleepDelay->reading = c.reading;
        sources.sleepDelay->clientNames.clear();
        KVXLogCapture log;
        EXPECT_EQ(KVXFileSystemInstrument::hardDriveSleepInterval(), c.minutes) << c.what;
        if (c.logLine)
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.logLine}) << c.what;
        else
            EXPECT_TRUE(log.lines().empty()) << c.what;
        // Read once per process: a second call asks nothing and logs nothing.
        sources.sleepDelay->reading = test::FakeDiskSleepDelaySource::delayOf(99);
        EXPECT_EQ(KVXFileSystemInstrument::hardDriveSleepInterval(), c.minutes) << c.what;
        // A single client name after two calls shows the source was opened only once.
        EXPECT_EQ(sources.sleepDelay->clientNames, std::vector<std::string>{"com.veltrax.demo.vantrel"}) << c.what;
        EXPECT_EQ(log.lines().size(), c.logLine ? 1u : 0u) << c.what;
    }
}

TEST_F(KVXFileSystemInstrumentTest, EjectedVolumeGoesOfflineOnce) {
    fake().values["/media/STICK/"] = volume("STICK", 16 * kGiB, 4 * kGiB);
    KVXFileSystemInstrument instrument;
    instrument.setFileSystemPath("/media/STICK/");
    ASSERT_EQ(instrument.displayName(), "STICK");
    // With the path gone from the fake, the sample at 60 s makes the instrument offline. The time
    // of that sample is still recorded, and the delegate gets one message.
    fake().values.erase("/media/STICK/");
    clock->advance(60);
    instrument.collectNewSample();
    EXPECT_TRUE(instrument.isOffline());
    EXPECT_EQ(instrument.displayName(), "STICK -offline-");
    EXPECT_EQ(sizes(instrument), (Sizes{0, 0, 0, 0}));
    EXPECT_EQ(instrument.timeOfLastSample(), 60.0);
    EXPECT_EQ(delegate.messages,
              std::vector<std::string>{
                  "KVXFileSystemInstrument is processing a hot-plug notification. The new state is offline.\n"});

    // Offline it asks again once a minute, no more often, and says nothing
    // more while the volume stays away.
    const std::size_t asked = requests();
    // 30 s after the offline sample is too early. At 60 s one request is made, and the second call
    // at the same moment asks nothing.
    clock->advance(30);
    instrument.collectNewSample();
    EXPECT_EQ(requests(), asked);
    clock->advance(30);
    instrument.collectNewSample();
    instrument.collectNewSample();
    EXPECT_EQ(requests(), asked + 1);
    EXPECT_TRUE(instrument.isOffline());
    EXPECT_EQ(instrument.displayName(), "STICK -offline-");
    EXPECT_EQ(delegate.messages.size(), 1u);

    // Mounted again: sampled at once, without waiting a minute.
    fake().values["/media/STICK/"] = volume("STICK", 16 * kGiB, 1 * kGiB);
    // setIsOffline(false) asks at once, without waiting a minute. The sample time is 60 + 30 + 30
    // + 5 = 125.
    clock->advance(5);
    instrument.setIsOffline(false);
    EXPECT_EQ(requests(), asked + 2);
    EXPECT_EQ(instrument.displayName(), "STICK");
    EXPECT_EQ(instrument.freeSpace(), 1 * kGiB);
    EXPECT_EQ(instrument.timeOfLastSample(), 125.0);
}

TEST_F(KVXFileSystemInstrumentTest, IncompleteAnswersMeanOffline) {
    using Change = void (*)(KVXVolumeResourceValues&);
    // Each change takes away one thing the instrument needs: support for sizes, the name, the
    // total or the available capacity. Any one of them means offline, and with no name from the
    // source the display name falls back to the path's last component, "backup".
    const Change changes[] = {
        [](KVXVolumeResourceValues& v) { v.supportsVolumeSizes = false; },
        [](KVXVolumeResourceValues& v) { v.supportsVolumeSizes.reset(); },
        [](KVXVolumeResourceValues& v) { v.localizedName.reset(); },
        [](KVXVolumeResourceValues& v) { v.totalCapacity.reset(); },
        [](KVXVolumeResourceValues& v) { v.availableCapacity.reset(); },
    };
    int index = 0;
    for (Change change : changes) {
        KVXVolumeResourceValues values = volume("Backup", 2 * kGiB, kGiB, "/srv/backup");
        change(values);
        fake().values["/srv/backup"] = values;
        KVXFileSystemInstrument instrument;
        instrument.setFileSystemPath("/srv/backup");
        EXPECT_TRUE(instrument.isOffline()) << index;
        EXPECT_EQ(instrument.displayName(), "backup -offline-") << index;
        EXPECT_EQ(sizes(instrument), (Sizes{0, 0, 0, 0})) << index;
        ++index;
    }
}

TEST_F(KVXFileSystemInstrumentTest, PathHeldByAnotherVolumeNowIsOffline) {
    KVXFileSystemInstrument instrument;
    instrument.setFileSystemPath("/media/STICK");
    ASSERT_FALSE(instrument.isOffline());
    // Unmounted: the bare folder now reads the root volume's figures.
    fake().values["/media/STICK"] = folderOnRoot();
    // The answer's mount point is "/" and isVolume is false, so this answer describes the root
    // volume, not the one the path was set to.
    clock->advance(60);
    instrument.collectNewSample();
    EXPECT_TRUE(instrument.isOffline());
    EXPECT_EQ(instrument.displayName(), "STICK -offline-");
    EXPECT_EQ(instrument.totalSpace(), 0u);

    // A path set while no volume is mounted there is offline from the
    // start, never a second copy of the volume below.
    KVXFileSystemInstrument notYetMounted;
    notYetMounted.setFileSystemPath("/media/STICK");
    EXPECT_TRUE(notYetMounted.isOffline());
    EXPECT_EQ(notYetMounted.displayName(), "STICK -offline-");
    EXPECT_EQ(sizes(notYetMounted), (Sizes{0, 0, 0, 0}));
    // usedSpace is 0 as well, not the root volume's total less its free space.
    EXPECT_EQ(notYetMounted.usedSpace(), 0u);
}

// Mounted after the path was set: told by a mount notice it is measured at
// once; without one, it finds the volume itself within a minute. Either way
// that volume is followed from then on.
TEST_F(KVXFileSystemInstrumentTest, VolumeMountedAfterThePathWasSetIsFollowed) {
    // Each pass makes its own instrument, after resetting the fake entry to the bare folder.
    for (const bool notice : {true, false}) {
        SCOPED_TRACE(notice ? "mount notice" : "no notice");
        fake().values["/media/STICK"] = folderOnRoot();
        KVXFileSystemInstrument instrument;
        instrument.setFileSystemPath("/media/STICK");
        ASSERT_TRUE(instrument.isOffline());

        fake().values["/media/STICK"] = volume("STICK", 16 * kGiB, 4 * kGiB);
        clock->advance(5);
        // With a notice, setIsOffline(false) samples at once and the volume is online at 5 s.
        // Without one, the collect at 5 s is inside the minute and asks nothing, so the volume
        // stays offline until the collect at 60 s.
        if (notice) instrument.setIsOffline(false);
        instrument.collectNewSample();
        EXPECT_EQ(instrument.isOffline(), !notice);
        clock->advance(55);
        instrument.collectNewSample();
        EXPECT_FALSE(instrument.isOffline());
        EXPECT_EQ(instrument.displayName(), "STICK");
        EXPECT_EQ(instrument.totalSpace(), 16 * kGiB);

        // Unmounted again: offline again.
        fake().values["/media/STICK"] = folderOnRoot();
        clock->advance(60);
        instrument.collectNewSample();
        EXPECT_TRUE(instrument.isOffline());
        EXPECT_EQ(instrument.totalSpace(), 0u);
    }
}

// A network volume that once did not answer in time (the source then
// answers with its name and no sizes) comes back with its next answer,
// without being unmounted and mounted again.
TEST_F(KVXFileSystemInstrumentTest, VolumeThatAnsweredTooLateOnceComesBack) {
    KVXVolumeResourceValues late;
    late.localizedName = "home";
    late.volumeMountPoint = "/net/home";
    late.isVolume = true;
    fake().values["/net/home"] = late;
    // A held request waits until answerHeldRequest releases it, the oldest first. The call returns
    // true when a request was waiting.
    fake().holdAnswers = true;
    KVXFileSystemInstrument instrument;
    instrument.setFileSystemPath("/net/home");
    // The released answer has a name but no sizes, so the instrument goes offline under that name.
    ASSERT_TRUE(fake().answerHeldRequest());
    ASSERT_TRUE(instrument.isOffline());
    EXPECT_EQ(instrument.displayName(), "home -offline-");

    fake().values["/net/home"] = volume("home", 64 * kGiB, 8 * kGiB, "/net/home");
    clock->advance(60);
    // The next minute's request is held too. Its full answer brings the instrument back online,
    // with 60 as the sample time.
    instrument.collectNewSample();
    ASSERT_TRUE(fake().answerHeldRequest());
    EXPECT_FALSE(instrument.isOffline());
    EXPECT_EQ(instrument.displayName(), "home");
    EXPECT_EQ(sizes(instrument), (Sizes{8 * kGiB, 64 * kGiB, 9 * kGiB, 4 * kGiB}));
    EXPECT_EQ(instrument.timeOfLastSample(), 60.0);
    // Back by its answer: that answer is the sample, nothing more is asked.
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(delegate.messages,
              (std::vector<std::string>{
                  "KVXFileSystemInstrument is processing a hot-plug notification. The new state is offline.\n",
                  "KVXFileSystemInstrument is processing a hot-plug notification. The new state is online.\n"}));

    // An answer asked for before the volume was unmounted tells nothing of
    // the unmounted volume: dropped.
    clock->advance(60);
    // The request made at 120 is still held when setIsOffline(true) arrives. Its full answer is
    // then dropped, and the total stays 0.
    instrument.collectNewSample();
    instrument.setIsOffline(true);
    ASSERT_TRUE(fake().answerHeldRequest());
    EXPECT_TRUE(instrument.isOffline());
    EXPECT_EQ(instrument.totalSpace(), 0u);
}

TEST_F(KVXFileSystemInstrumentTest, SetOfflineFromOutsideDropsTheFigures) {
    KVXFileSystemInstrument instrument;
    instrument.setFileSystemPath("/media/STICK");
    // Going offline from outside zeroes the figures and marks the name at once, without asking the
    // source.
    instrument.setIsOffline(true);
    EXPECT_EQ(instrument.displayName(), "STICK -offline-");
    EXPECT_EQ(sizes(instrument), (Sizes{0, 0, 0, 0}));
}

TEST_F(KVXFileSystemInstrumentTest, GoingOnlineStillSparesSleepingDisks) {
    KVXFileSystemInstrument instrument;
    instrument.setFileSystemPath("/media/STICK");
    instrument.setIsOffline(true);
    // Going online would normally ask at once, but an hour of idle time against the 10-minute
    // delay holds back even that request. No sample time exists after the instrument went offline.
    service->idleTime = KVXValue(static_cast<long long>(3600 * kSecond));
    const std::size_t asked = requests();
    instrument.setIsOffline(false);
    EXPECT_EQ(requests(), asked);
    EXPECT_FALSE(instrument.timeOfLastSample().has_value());
}

TEST_F(KVXFileSystemInstrumentTest, OneAnswerAwaitedAtATime) {
    fake().holdAnswers = true;
    KVXFileSystemInstrument instrument;
    instrument.setFileSystemPath("/media/STICK");
    EXPECT_FALSE(instrument.timeOfLastSample().has_value());
    clock->advance(120);
    // One request is already awaited, so 120 s later collectNewSample asks nothing more.
    instrument.collectNewSample();
    EXPECT_EQ(requests(), 1u);
    ASSERT_TRUE(fake().answerHeldRequest());
    EXPECT_EQ(instrument.displayName(), "STICK");
    // The sample time is when the answer arrived, 120, not when it was asked for, 0.
    EXPECT_EQ(instrument.timeOfLastSample(), 120.0);

    // An answer for a former path is dropped; the new path is asked at once.
    clock->advance(60);
    // At 180 a second request for STICK is held. The new path is then asked at once, though the
    // STICK answer is still pending.
    instrument.collectNewSample();
    fake().values["/srv/backup"] = volume("Backup", 2 * kGiB, kGiB, "/srv/backup");
    instrument.setFileSystemPath("/srv/backup");
    EXPECT_EQ(fake().requestedPaths, (std::vector<std::string>{"/media/STICK", "/media/STICK", "/srv/backup"}));
    ASSERT_TRUE(fake().answerHeldRequest());
    // Releasing the STICK answer changes neither the name nor the sample time. Only the Backup
    // answer takes effect.
    EXPECT_EQ(instrument.displayName(), "STICK");
    EXPECT_EQ(instrument.timeOfLastSample(), 120.0);
    ASSERT_TRUE(fake().answerHeldRequest());
    EXPECT_EQ(instrument.displayName(), "Backup");
}

TEST_F(KVXFileSystemInstrumentTest, AnswerAfterTheInstrumentIsGoneIsIgnored) {
    fake().holdAnswers = true;
    {
        KVXFileSystemInstrument instrument;
        instrument.setFileSystemPath("/media/STICK");
    }
    // The request outlives the instrument. Releasing it reports that one was waiting, and its
    // answer reaches no instrument.
    EXPECT_TRUE(fake().answerHeldRequest());
}

TEST_F(KVXFileSystemInstrumentTest, NothingWithoutAPath) {
    KVXFileSystemInstrument instrument;
    // With no path, neither collecting nor setting an empty path asks the source or records a
    // sample time.
    instrument.collectNewSample();
    instrument.setFileSystemPath("");
    EXPECT_EQ(requests(), 0u);
    EXPECT_FALSE(instrument.timeOfLastSample().has_value());
}
