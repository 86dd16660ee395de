/*
 * Test fakes answer the instruments' file-system, idle-time and disk-sleep queries from public
 * fields that a test fills in, and they record the calls they get. Mount lookups search `records`
 * for the longest matching mount point. Volume resource values come from `values`, either at once
 * or, while `holdAnswers` is set, only when answerHeldRequest() runs. InstalledFileSystemSources
 * puts the three fakes in force and clears the file-system instrument's class caches on entry and
 * again on exit, so answers cached from other sources neither reach nor outlast a test.
 */
#include "tests/support/FakeFileSystemSource.h"

#include "instruments/KVXFileSystemInstrument.h"
#include "instruments/KVXSources.h"

namespace vantrel::test {

// Notes each flag so a test can check whether a refresh was forced; the records come back as they
// stand at the call.
std::vector<KVXFileSystemStatistics> FakeFileSystemSource::mountedFileSystems(bool enforcingUpdate) {
    enforcingUpdateRequests.push_back(enforcingUpdate);
    return records;
}

std::optional<KVXFileSystemStatistics> FakeFileSystemSource::fileSystemAtPath(const std::string& path) {
    const KVXFileSystemStatistics* best = nullptr;
    for (const KVXFileSystemStatistics& record : records) {
        const std::string& mountPoint = record.f_mntonname;
        // A mount point holds PATH when it equals PATH, when it is the root, or when it is a
        // prefix ending at a '/' boundary: "/Volumes/D" does not hold "/Volumes/Data/x", but
        // "/Volumes/Data" does.
        const bool holds =
            path == mountPoint || mountPoint == "/" ||
            (path.starts_with(mountPoint) && path.size() > mountPoint.size() && path[mountPoint.size()] == '/');
        // Empty mount points never win; because of ">=", the later of two equally long matches
        // wins.
        if (holds && !mountPoint.empty() && (!best || mountPoint.size() >= best->f_mntonname.size())) best = &record;
    }
    // The root holds any string, so a relative or empty path is turned away here, after the
    // search.
    if (!best || path.empty() || path.front() != '/') return std::nullopt;
    return *best;
}

void FakeFileSystemSource::requestVolumeResourceValues(const std::string& path, ResourceValuesCompletion completion) {
    requestedPaths.push_back(path);
    if (holdAnswers) {
        heldAnswers.emplace_back(path, std::move(completion));
        return;
    }
    const auto found = values.find(path);
    completion(found == values.end() ? KVXVolumeResourceValues{} : found->second);
}

bool FakeFileSystemSource::answerHeldRequest() {
    if (heldAnswers.empty()) return false;
    // The answer reads `values` now, not at request time, so a test may change them in between;
    // the entry leaves the queue before the completion runs.
    auto [path, completion] = std::move(heldAnswers.front());
    heldAnswers.erase(heldAnswers.begin());
    const auto found = values.find(path);
    completion(found == values.end() ? KVXVolumeResourceValues{} : found->second);
    return true;
}

std::optional<std::string> FakeFileSystemSource::volumeUUIDOfSource(const std::string& sourcePath) {
    const auto found = uuidsBySource.find(sourcePath);
    if (found == uuidsBySource.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> FakeFileSystemSource::volumeNameOfMountPoint(const std::string& mountPoint) {
    const auto found = namesByMountPoint.find(mountPoint);
    if (found == namesByMountPoint.end()) return std::nullopt;
    return found->second;
}

KVXPowerSettingsReading FakeDiskSleepDelaySource::delayOf(std::int64_t minutes) {
    KVXPowerSettingsReading reading;
    reading.status = KVXPowerSettingsReading::Status::answered;
    reading.value = KVXValue(KVXDictionary{{"Disk Sleep Timer", KVXValue(static_cast<long long>(minutes))}});
    return reading;
}

InstalledFileSystemSources::InstalledFileSystemSources() {
    KVXSources sources;
    sources.fileSystems = fileSystems;
    sources.userIdleTime = idleTime;
    sources.diskSleepDelay = sleepDelay;
    KVXSources::install(std::move(sources));
    KVXFileSystemInstrument::resetClassCachesForTesting();
}

InstalledFileSystemSources::~InstalledFileSystemSources() {
    KVXSources::install({});
    KVXFileSystemInstrument::resetClassCachesForTesting();
}

}  // namespace vantrel::test
