#pragma once

// Measures the free and total space of the volume that holds one path, in
// three definitions of free space, without waking sleeping disks for it: it
// samples at most once a minute, and not at all while the user has been idle
// longer than the disk sleep delay. It goes offline when its volume cannot be
// read (or another volume holds its path now) and samples at once when it is
// set online again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/KVXRunLoop.h"
#include "instruments/KVXFileSystemSource.h"
#include "instruments/KVXHotPluggableInstrument.h"

namespace vantrel {

class KVXFileSystemInstrument : public KVXHotPluggableInstrument {
public:
    // Seconds (on the run loop's clock) between two samples at least.
    static constexpr double kMinimumSampleInterval = 60.0;

    // Over the file-system source in force (KVXSources).
    KVXFileSystemInstrument();
    explicit KVXFileSystemInstrument(std::shared_ptr<KVXFileSystemSource> source);

    // The disk sleep delay in minutes, read once per process (0 when it could
    // not be read).
    static std::uint64_t hardDriveSleepInterval();
    // Nanoseconds since the user's last keyboard or mouse input; 0 when unknown.
    static std::uint64_t userIdleTime();
    // Forgets the cached sleep delay and the remembered idle-time service, so
    // that a test can read them again from other sources.
    static void resetClassCachesForTesting();

    const std::string& fileSystemPath() const { return fileSystemPath_; }
    // Stores the path, then samples.
    void setFileSystemPath(const std::string& path);

    const std::string& displayName() const { return displayName_; }
    void setDisplayName(const std::string& name) { displayName_ = name; }
    std::uint64_t freeSpace() const { return freeSpace_; }
    void setFreeSpace(std::uint64_t bytes) { freeSpace_ = bytes; }
    std::uint64_t totalSpace() const { return totalSpace_; }
    void setTotalSpace(std::uint64_t bytes) { totalSpace_ = bytes; }
    // 0 when the system does not report it.
    std::uint64_t freeSpaceForOpportunisticUse() const { return freeSpaceForOpportunisticUse_; }
    void setFreeSpaceForOpportunisticUse(std::uint64_t bytes) { freeSpaceForOpportunisticUse_ = bytes; }
    // 0 when the system does not report it.
    std::uint64_t freeSpaceForImportantUse() const { return freeSpaceForImportantUse_; }
    void setFreeSpaceForImportantUse(std::uint64_t bytes) { freeSpaceForImportantUse_ = bytes; }
    // Run-loop time of the last completed sample, successful or offline.
    const std::optional<double>& timeOfLastSample() const { return timeOfLastSample_; }
    void setTimeOfLastSample(std::optional<double> time) { timeOfLastSample_ = time; }

    // Asks the volume for its figures unless offline, without a path, sampled
    // less than a minute ago, waiting for an answer, or the user has been idle
    // longer than the disk sleep delay.
    void collectNewSample() override;
    // Once online again, samples at once (the idle check still applies).
    void processHotPlugChange() override;

    std::string_view className() const override { return "KVXFileSystemInstrument"; }
    std::string description() const override;

private:
    void takeVolumeResourceValues(std::uint64_t request, const KVXVolumeResourceValues& values);
    void goOffline(double now);
    // The offline name and no figures.
    void showOffline();

    std::shared_ptr<KVXFileSystemSource> source_;
    std::string fileSystemPath_;
    std::string displayName_;
    std::uint64_t freeSpace_ = 0;
    std::uint64_t totalSpace_ = 0;
    std::uint64_t freeSpaceForOpportunisticUse_ = 0;
    std::uint64_t freeSpaceForImportantUse_ = 0;
    std::optional<double> timeOfLastSample_;
    // The mount point of the volume that held the path at the first answer
    // after the path was set or the instrument came online; an answer from
    // another volume means this one is gone.
    std::optional<std::string> volumeMountPoint_;
    // The request whose answer is awaited (0: none); a newer path drops older answers.
    std::uint64_t pendingRequest_ = 0;
    std::uint64_t lastRequest_ = 0;
    KVXLifetime lifetime_;
};

}  // namespace vantrel
