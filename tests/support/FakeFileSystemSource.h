#pragma once

// File-system, idle-time and sleep-delay sources whose answers a test sets.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "instruments/KVXDiskSleepDelaySource.h"
#include "instruments/KVXFileSystemSource.h"
#include "instruments/KVXUserIdleTimeSource.h"

namespace vantrel::test {

class FakeFileSystemSource : public KVXFileSystemSource {
public:
    std::vector<KVXFileSystemStatistics> mountedFileSystems(bool enforcingUpdate) override;
    // The record in `records` whose mount point is the longest prefix of PATH.
    std::optional<KVXFileSystemStatistics> fileSystemAtPath(const std::string& path) override;
    // Answers with `values[path]` (no values for an unknown path), at once
    // unless `holdAnswers` is set; held answers wait in `heldAnswers`.
    void requestVolumeResourceValues(const std::string& path, ResourceValuesCompletion completion) override;
    std::optional<std::string> volumeUUIDOfSource(const std::string& sourcePath) override;
    std::optional<std::string> volumeNameOfMountPoint(const std::string& mountPoint) override;

    // Answers the oldest held request with what `values` has now; false when none is held.
    bool answerHeldRequest();

    std::vector<KVXFileSystemStatistics> records;
    std::map<std::string, KVXVolumeResourceValues> values;
    std::map<std::string, std::string> uuidsBySource;
    std::map<std::string, std::string> namesByMountPoint;
    bool holdAnswers = false;
    std::vector<std::pair<std::string, ResourceValuesCompletion>> heldAnswers;
    std::vector<std::string> requestedPaths;
    std::vector<bool> enforcingUpdateRequests;
};

// A service of the human-interface system with a set idle-time property.
class FakeHIDSystemService : public KVXHIDSystemService {
public:
    explicit FakeHIDSystemService(KVXValue value = {}) : idleTime(std::move(value)) {}
    KVXValue idleTimeProperty() override {
        ++reads;
        return idleTime;
    }
    KVXValue idleTime;
    int reads = 0;
};

class FakeUserIdleTimeSource : public KVXUserIdleTimeSource {
public:
    std::optional<Services> hidSystemServices() override {
        ++lookups;
        return services;
    }
    // nullopt: the system provides none.
    std::optional<Services> services = Services{};
    int lookups = 0;
};

class FakeDiskSleepDelaySource : public KVXDiskSleepDelaySource {
public:
    KVXPowerSettingsReading readCurrentPowerSettings(std::string_view clientName) override {
        clientNames.emplace_back(clientName);
        return reading;
    }
    KVXPowerSettingsReading reading;
    std::vector<std::string> clientNames;
    // A reading that holds the delay in minutes, as the store gives it.
    static KVXPowerSettingsReading delayOf(std::int64_t minutes);
};

// Installs the three fakes as the sources in force, with the instrument's
// class caches forgotten; stand-ins and fresh caches again at the end.
class InstalledFileSystemSources {
public:
    InstalledFileSystemSources();
    ~InstalledFileSystemSources();
    InstalledFileSystemSources(const InstalledFileSystemSources&) = delete;
    InstalledFileSystemSources& operator=(const InstalledFileSystemSources&) = delete;

    std::shared_ptr<FakeFileSystemSource> fileSystems = std::make_shared<FakeFileSystemSource>();
    std::shared_ptr<FakeUserIdleTimeSource> idleTime = std::make_shared<FakeUserIdleTimeSource>();
    std::shared_ptr<FakeDiskSleepDelaySource> sleepDelay = std::make_shared<FakeDiskSleepDelaySource>();
};

}  // namespace vantrel::test
