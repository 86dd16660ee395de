#pragma once

// Where the delay after which idle disks are put to sleep comes from: the
// power management settings in the system's dynamic configuration store.
// KVXFileSystemInstrument::hardDriveSleepInterval reads them once.

#include <optional>
#include <string_view>

#include "foundation/KVXValue.h"

namespace vantrel {

struct KVXPowerSettingsReading {
    enum class Status {
        // The system keeps no such settings: the delay reads 0 without complaint.
        notProvided,
        // No session with the configuration store could be opened.
        noSession,
        // A session was opened; `value` holds what it has for the key.
        answered,
    };
    Status status = Status::notProvided;
    // The value of "State:/IOKit/PowerManagement/CurrentSettings"; nullopt
    // when the store has none. A dictionary whose "Disk Sleep Timer" entry is
    // the delay in minutes.
    std::optional<KVXValue> value;
};

class KVXDiskSleepDelaySource {
public:
    virtual ~KVXDiskSleepDelaySource() = default;
    // Opens a session named CLIENTNAME and reads the current power settings.
    virtual KVXPowerSettingsReading readCurrentPowerSettings(std::string_view clientName) = 0;
};

}  // namespace vantrel
