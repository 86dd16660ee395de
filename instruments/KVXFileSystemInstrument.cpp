#include "instruments/KVXFileSystemInstrument.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXDiskSleepDelaySource.h"
#include "instruments/KVXSources.h"
#include "instruments/KVXUserIdleTimeSource.h"

namespace vantrel {

namespace {
constexpr std::string_view kClassName = "KVXFileSystemInstrument";
// A disk sleep delay of 180 minutes means the disks are never put to sleep.
constexpr std::uint64_t kNeverSleepMinutes = 180;
constexpr double kNanosecondsPerSecond = 1'000'000'000.0;

struct ClassState {
    // The disk sleep delay once read; the largest signed 64-bit number marks
    // it as not yet read.
    std::uint64_t sleepInterval = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The idle-time service, kept once it answered with a number or a block.
    std::shared_ptr<KVXHIDSystemService> idleService;
};

ClassState& classState() {
    static ClassState state;
    return state;
}

// The name of the kind of value, as the log lines show it.
std::string_view valueClassName(const KVXValue& value) {
    switch (value.type()) {
        case KVXValue::Type::Null:
            return "NSNull";
        case KVXValue::Type::Bool:
        case KVXValue::Type::Integer:
        case KVXValue::Type::Real:
            return "NSNumber";
        case KVXValue::Type::String:
            return "NSString";
        case KVXValue::Type::Data:
            return "NSData";
        case KVXValue::Type::Date:
            return "NSDate";
        case KVXValue::Type::Array:
            return "NSArray";
        case KVXValue::Type::Dictionary:
            return "NSDictionary";
    }
    return "NSObject";
}

std::uint64_t nonNegative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// The last component of PATH, trailing slashes ignored; "/" for the root.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
}  // namespace

KVXFileSystemInstrument::KVXFileSystemInstrument() : KVXFileSystemInstrument(KVXSources::current().fileSystems) {}

KVXFileSystemInstrument::KVXFileSystemInstrument(std::shared_ptr<KVXFileSystemSource> source)
    : source_(std::move(source)) {}

std::uint64_t KVXFileSystemInstrument::hardDriveSleepInterval() {
    ClassState& state = classState();
    if (state.sleepInterval != static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return state.sleepInterval;
    state.sleepInterval = 0;
    const auto& source = KVXSources::current().diskSleepDelay;
    if (!source) return 0;
    const KVXPowerSettingsReading reading = source->readCurrentPowerSettings(KVXServices::current().identifier());
    switch (reading.status) {
        case KVXPowerSettingsReading::Status::notProvided:
            return 0;
        case KVXPowerSettingsReading::Status::noSession:
            KVXLog::write(fmt::format(
                "{}: could not open session with system configuration management (dynamic store)!\n", kClassName));
            return 0;
        case KVXPowerSettingsReading::Status::answered:
            break;
    }
    if (!reading.value) {
        KVXLog::write(fmt::format("{}: Could not access power management configuration.\n", kClassName));
        return 0;
    }
    if (!reading.value->isDictionary()) {
        KVXLog::write(fmt::format("{}: Unexpected data type for power management system configuration ({})!\n",
                                  kClassName, valueClassName(*reading.value)));
        return 0;
    }
    if (const KVXValue* timer = reading.value->find("Disk Sleep Timer"))
        state.sleepInterval = nonNegative(timer->integerValue());
    return state.sleepInterval;
}

std::uint64_t KVXFileSystemInstrument::userIdleTime() {
    ClassState& state = classState();
    std::shared_ptr<KVXHIDSystemService> service = state.idleService;
    if (!service) {
        const auto& source = KVXSources::current().userIdleTime;
        if (!source) return 0;
        const auto services = source->hidSystemServices();
        if (!services) return 0;
        if (services->size() != 1 || !services->front()) {
            KVXLog::writeLimited(
                "KVXFileSystemInstrument: HID services",
                fmt::format("Found {} entries for the HID subsystem, ignoring all...\n", services->size()));
            return 0;
        }
        service = services->front();
    }
    const KVXValue idleTime = service->idleTimeProperty();
    if (idleTime.isNumber()) {
        state.idleService = service;
        return nonNegative(idleTime.integerValue());
    }
    if (idleTime.isData()) {
        state.idleService = service;
        const KVXData& bytes = idleTime.dataValue();
        if (bytes.size() == sizeof(std::uint64_t)) {
            std::uint64_t nanoseconds = 0;
            std::memcpy(&nanoseconds, bytes.data(), sizeof nanoseconds);
            return nanoseconds;
        }
    } else if (idleTime.isNull()) {
        return 0;
    }
    KVXLog::writeLimited(
        "KVXFileSystemInstrument: HID idle time",
        fmt::format("HID subsystem entry does not contain expected class (is {}).\n", valueClassName(idleTime)));
    return 0;
}

void KVXFileSystemInstrument::resetClassCachesForTesting() { classState() = ClassState{}; }

void KVXFileSystemInstrument::setFileSystemPath(const std::string& path) {
    fileSystemPath_ = path;
    // An answer still awaited concerns the former path.
    pendingRequest_ = 0;
    collectNewSample();
}

void KVXFileSystemInstrument::collectNewSample() {
    if (fileSystemPath_.empty() || !source_ || pendingRequest_ != 0) return;
    const double now = KVXServices::current().runLoop->now();
    // A clock that went back (another run loop installed) does not hold sampling up.
    if (timeOfLastSample_ && now >= *timeOfLastSample_ && now - *timeOfLastSample_ < kMinimumSampleInterval) return;
    const std::uint64_t idle = userIdleTime();
    const std::uint64_t delay = hardDriveSleepInterval();
    // The disks may be asleep: reading the volume would wake them.
    if (idle != 0 && delay != 0 && delay != kNeverSleepMinutes &&
        static_cast<double>(idle) / kNanosecondsPerSecond > static_cast<double>(delay) * 60.0)
        return;
    const std::uint64_t request = ++lastRequest_;
    pendingRequest_ = request;
    source_->requestVolumeResourceValues(fileSystemPath_,
                                         lifetime_.guard([this, request](const KVXVolumeResourceValues& values) {
                                             takeVolumeResourceValues(request, values);
                                         }));
}

void KVXFileSystemInstrument::takeVolumeResourceValues(std::uint64_t request, const KVXVolumeResourceValues& values) {
    if (request != pendingRequest_) return;
    pendingRequest_ = 0;
    const double now = KVXServices::current().runLoop->now();
    timeOfLastSample_ = now;
    // A path that only lies on a volume (the folder a volume is mounted on
    // while it is not) is not that volume's: measuring it would show the
    // volume below under this one's name.
    if (values.isVolume == false || values.supportsVolumeSizes != true || !values.localizedName ||
        !values.totalCapacity || !values.availableCapacity) {
        goOffline(now);
        return;
    }
    displayName_ = *values.localizedName;
    freeSpace_ = *values.availableCapacity;
    totalSpace_ = *values.totalCapacity;
    usedSpace_ = values.usedCapacity.value_or(totalSpace_ - std::min(freeSpace_, totalSpace_));
    if (values.availableCapacityForImportantUsage && values.availableCapacityForOpportunisticUsage) {
        freeSpaceForImportantUse_ = *values.availableCapacityForImportantUsage;
        freeSpaceForOpportunisticUse_ = *values.availableCapacityForOpportunisticUsage;
    } else {
        freeSpaceForImportantUse_ = freeSpaceForOpportunisticUse_ = 0;
    }
    if (isOffline()) {
        takingAnswer_ = true;
        setIsOffline(false);
        takingAnswer_ = false;
    }
}

void KVXFileSystemInstrument::goOffline(double now) {
    showOffline();
    if (!isOffline()) setIsOffline(true);
    timeOfLastSample_ = now;
}

void KVXFileSystemInstrument::showOffline() {
    displayName_ = lastPathComponent(fileSystemPath_) + " " +
                   KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable("-offline-", "", "");
    freeSpace_ = totalSpace_ = usedSpace_ = freeSpaceForOpportunisticUse_ = freeSpaceForImportantUse_ = 0;
}

void KVXFileSystemInstrument::processHotPlugChange() {
    KVXHotPluggableInstrument::processHotPlugChange();
    if (takingAnswer_) return;
    // An answer asked for before the change may tell of the former state (a
    // volume read just before it was unmounted).
    pendingRequest_ = 0;
    // Set offline (the volume was unmounted): no figures of a volume that is
    // not there.
    if (isOffline()) {
        showOffline();
        return;
    }
    // Mounted again: measured at once.
    timeOfLastSample_.reset();
    collectNewSample();
}

std::string KVXFileSystemInstrument::description() const {
    return fmt::format("{}: '{}' ({}), free {} of {}, used {} (opportunistic {}, important {}){}", className(),
                       fileSystemPath_, displayName_, freeSpace_, totalSpace_, usedSpace_,
                       freeSpaceForOpportunisticUse_, freeSpaceForImportantUse_, isOffline() ? ", offline" : "");
}

}  // namespace vantrel
