#pragma once

// Where the time since the user's last keyboard or mouse input comes from:
// the services of the human-interface system in the hardware registry, each
// with its idle-time property. KVXFileSystemInstrument::userIdleTime turns
// them into nanoseconds.

#include <memory>
#include <optional>
#include <vector>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXHIDSystemService {
public:
    virtual ~KVXHIDSystemService() = default;
    // The "HIDIdleTime" property: nanoseconds as a number, or an 8-byte block
    // holding the native 64-bit integer; null when the service has none.
    virtual KVXValue idleTimeProperty() = 0;
};

class KVXUserIdleTimeSource {
public:
    using Services = std::vector<std::shared_ptr<KVXHIDSystemService>>;

    virtual ~KVXUserIdleTimeSource() = default;
    // The registry's services of class "IOHIDSystem", found now; nullopt when
    // this system provides no such service at all (the idle time reads 0
    // without complaint).
    virtual std::optional<Services> hidSystemServices() = 0;
};

}  // namespace vantrel
