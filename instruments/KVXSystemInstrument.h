#pragma once

// The root of every instrument: told when to sample, keeps the current and the
// previous sample, answers through plain accessors.

#include <string>
#include <string_view>

namespace vantrel {

class KVXSystemInstrument {
public:
    KVXSystemInstrument() = default;
    virtual ~KVXSystemInstrument() = default;
    KVXSystemInstrument(const KVXSystemInstrument&) = delete;
    KVXSystemInstrument& operator=(const KVXSystemInstrument&) = delete;

    // Moves the current sample to the previous one and reads a new current
    // sample. The base only warns that a subclass forgot to override it.
    virtual void collectNewSample();

    // Diagnostic text beginning with the class name.
    virtual std::string description() const;

    // The name of the most derived class, used in log lines and descriptions.
    virtual std::string_view className() const { return "KVXSystemInstrument"; }
};

}  // namespace vantrel
