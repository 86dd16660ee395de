#pragma once

// The hardware registry's entries from sysfs below a root folder: block disks
// and network interfaces, and any kind added with addProvider().

#include <memory>
#include <string>
#include <vector>

#include "instruments/KVXIORegistrySource.h"
#include "platform/linux/LinuxIORegistryProvider.h"

namespace vantrel {

class LinuxIORegistrySource : public KVXIORegistrySource {
public:
    // With the block and net providers.
    explicit LinuxIORegistrySource(std::string root = "/");

    // Adds a kind; a provider of a kind already present replaces it.
    void addProvider(std::unique_ptr<LinuxIORegistryProvider> provider);

    std::vector<std::string> kinds() const override;
    void buildSubtree(std::string_view kind, std::vector<KVXIORegistryRecord>& records) override;

private:
    std::vector<std::unique_ptr<LinuxIORegistryProvider>> providers_;
};

}  // namespace vantrel
