#pragma once

// Measures the free, used and total space of the volume mounted at one path
// (its symbolic links followed), in three definitions of free space, without
// waking sleeping disks for it: it samples at most once a minute, and not at
// all while the user has been idle longer than the disk sleep delay.
//
// The path names a volume: while no volume is mounted there (the path is a
// folder of the volume below, or not there at all) or the volume cannot be
// read, the instrument is offline. Offline it keeps asking once a minute and
// comes back with the first complete answer, so a volume mounted after the
// path was set, or a network volume that once answered too late, is measured
// again without being unmounted first. Set online from outside (a mount), it
// samples at once.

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
    // Bytes in use as df counts them: the blocks kept for the superuser are
    // not in use. The total less the free space when the system does not
    // tell it.
    std::uint64_t usedSpace() const { return usedSpace_; }
    void setUsedSpace(std::uint64_t bytes) { usedSpace_ = bytes; }
    // 0 when the system does not report it.
    std::uint64_t freeSpaceForOpportunisticUse() const { return freeSpaceForOpportunisticUse_; }
    void setFreeSpaceForOpportunisticUse(std::uint64_t bytes) { freeSpaceForOpportunisticUse_ = bytes; }
    // 0 when the system does not report it.
    std::uint64_t freeSpaceForImportantUse() const { return freeSpaceForImportantUse_; }
    void setFreeSpaceForImportantUse(std::uint64_t bytes) { freeSpaceForImportantUse_ = bytes; }
    // Run-loop time of the last completed sample, successful or offline.
    const std::optional<double>& timeOfLastSample() const { return timeOfLastSample_; }
    void setTimeOfLastSample(std::optional<double> time) { timeOfLastSample_ = time; }

    // Asks the volume for its figures (online or offline) unless without a
    // path, sampled less than a minute ago, waiting for an answer, or the
    // user has been idle longer than the disk sleep delay.
    void collectNewSample() override;
    // Set online from outside, samples at once (the idle check still
    // applies); set offline, drops the figures. An answer asked for before
    // the change is dropped.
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
    std::uint64_t usedSpace_ = 0;
    std::uint64_t freeSpaceForOpportunisticUse_ = 0;
    std::uint64_t freeSpaceForImportantUse_ = 0;
    std::optional<double> timeOfLastSample_;
    // The request whose answer is awaited (0: none); a newer path or a change
    // of state drops older answers.
    std::uint64_t pendingRequest_ = 0;
    std::uint64_t lastRequest_ = 0;
    // Set while an answer brings the instrument back online: that answer is
    // the sample, none is asked for again.
    bool takingAnswer_ = false;
    KVXLifetime lifetime_;
};

}  // namespace vantrel
