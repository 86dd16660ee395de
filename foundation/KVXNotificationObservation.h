#pragma once

// The notifications one object observes in a centre, removed together when
// the observation ends (at the latest when it is destroyed), so that an
// owner that goes away is never called again.

#include <memory>
#include <string_view>
#include <vector>

#include "foundation/KVXNotificationCenter.h"

namespace vantrel {

class KVXNotificationObservation {
public:
    // Observes in CENTER; without a centre nothing is ever observed.
    explicit KVXNotificationObservation(std::shared_ptr<KVXNotificationCenter> center);
    ~KVXNotificationObservation();
    KVXNotificationObservation(const KVXNotificationObservation&) = delete;
    KVXNotificationObservation& operator=(const KVXNotificationObservation&) = delete;

    // Observes the notifications of that name, from any poster.
    void observe(std::string_view name, KVXNotificationCenter::Observer observer);
    // Removes every observer added here.
    void end();

private:
    std::shared_ptr<KVXNotificationCenter> center_;
    std::vector<KVXNotificationCenter::Token> tokens_;
};

}  // namespace vantrel
