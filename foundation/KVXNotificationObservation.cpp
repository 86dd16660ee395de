/*
 * Pairs a shared centre with the tokens it handed out. observe() adds an observer for any poster
 * and records its token, and end() removes them all; the destructor also calls end().
 */
#include "foundation/KVXNotificationObservation.h"

namespace vantrel {

KVXNotificationObservation::KVXNotificationObservation(std::shared_ptr<KVXNotificationCenter> center)
    : center_(std::move(center)) {}

KVXNotificationObservation::~KVXNotificationObservation() { end(); }

void KVXNotificationObservation::observe(std::string_view name, KVXNotificationCenter::Observer observer) {
    // Without a centre the observer is dropped and no token is kept.
    if (center_) tokens_.push_back(center_->addObserver(name, nullptr, std::move(observer)));
}

void KVXNotificationObservation::end() {
    if (center_)
        for (KVXNotificationCenter::Token token : tokens_) center_->removeObserver(token);
    // Clearing the tokens means a second end() removes nothing, and observe() can be used again
    // afterwards.
    tokens_.clear();
}

}  // namespace vantrel
