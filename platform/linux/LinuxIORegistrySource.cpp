/*
 * Dispatches registry subtree builds to providers kept one per kind. Construction installs the
 * block and net providers; addProvider replaces a provider of the same kind in place or appends a
 * new one. buildSubtree clears the output and lets the provider of the matching kind fill it, so
 * an unknown kind leaves it empty.
 */
#include "platform/linux/LinuxIORegistrySource.h"

#include "platform/linux/LinuxBlockRegistryProvider.h"
#include "platform/linux/LinuxNetRegistryProvider.h"

namespace vantrel {

LinuxIORegistrySource::LinuxIORegistrySource(std::string root) {
    addProvider(std::make_unique<LinuxBlockRegistryProvider>(root));
    addProvider(std::make_unique<LinuxNetRegistryProvider>(root));
}

void LinuxIORegistrySource::addProvider(std::unique_ptr<LinuxIORegistryProvider> provider) {
    // A null provider is ignored.
    if (!provider) return;
    for (auto& present : providers_) {
        if (present->kind() == provider->kind()) {
            // Replacing in place keeps the order kinds() reports.
            present = std::move(provider);
            return;
        }
    }
    providers_.push_back(std::move(provider));
}

std::vector<std::string> LinuxIORegistrySource::kinds() const {
    std::vector<std::string> kinds;
    for (const auto& provider : providers_) kinds.push_back(provider->kind());
    return kinds;
}

void LinuxIORegistrySource::buildSubtree(std::string_view kind, std::vector<KVXIORegistryRecord>& records) {
    // Cleared first, so the records never mix with an earlier build.
    records.clear();
    for (const auto& provider : providers_)
        if (provider->kind() == kind) provider->buildSubtree(records);
}

}  // namespace vantrel
