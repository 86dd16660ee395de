#pragma once

#include <string>

#include "foundation/KVXValue.h"

namespace vantrel {

// An object that applies changes of settings it understands.
class KVXUserDefaultHandler {
public:
    virtual ~KVXUserDefaultHandler() = default;
    virtual void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) = 0;
};

}  // namespace vantrel
