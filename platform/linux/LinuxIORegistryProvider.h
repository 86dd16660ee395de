#pragma once

// One kind of subtree of the registry built from sysfs: block disks, network
// interfaces, or another kind a later part of the system adds.

#include <string>
#include <vector>

#include "instruments/KVXIORegistrySource.h"

namespace vantrel {

class LinuxIORegistryProvider {
public:
    virtual ~LinuxIORegistryProvider() = default;
    // The kind's short name ("block").
    virtual std::string kind() const = 0;
    // Appends the kind's records, parents before children.
    virtual void buildSubtree(std::vector<KVXIORegistryRecord>& records) = 0;
};

}  // namespace vantrel
