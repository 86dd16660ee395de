#pragma once

// Hints that equipment may have come or gone: each names a kind of the
// hardware registry ("block", "net") whose subtree should be read again, or
// the sensors (kSensorKind). The
// hints carry no facts; the registry's rescan finds what changed. Each
// platform provides its own through KVXSources (the kernel's device events on
// Linux); tests provide fakes.

#include <functional>
#include <memory>
#include <string_view>

namespace vantrel {

class KVXRunLoop;

class KVXHotPlugEventSource {
public:
    using Hint = std::function<void(std::string_view registryKind)>;

    // The hint that hardware monitoring devices (fans, temperature sensors)
    // came or went. No kind of the registry: the sensor instrument has its
    // controller look at the sensors again.
    static constexpr std::string_view kSensorKind = "hwmon";

    // Listening lasts as long as this token.
    class Listening {
    public:
        virtual ~Listening() = default;
    };

    virtual ~KVXHotPlugEventSource() = default;

    // Starts listening; `hint` is called on `runLoop`'s thread. Null when the
    // platform cannot listen (the source logs why).
    virtual std::unique_ptr<Listening> listen(std::shared_ptr<KVXRunLoop> runLoop, Hint hint) = 0;
};

}  // namespace vantrel
