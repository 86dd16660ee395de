#pragma once

// A registry source whose subtrees a test sets by hand, kind by kind, and a
// small builder for their records.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "instruments/KVXIORegistrySource.h"

namespace vantrel::test {

class FakeIORegistrySource : public KVXIORegistrySource {
public:
    // The records the next builds of KIND give.
    void setSubtree(const std::string& kind, std::vector<KVXIORegistryRecord> records) {
        subtrees_[kind] = std::move(records);
    }

    std::vector<std::string> kinds() const override {
        std::vector<std::string> kinds;
        for (const auto& [kind, records] : subtrees_) kinds.push_back(kind);
        return kinds;
    }

    void buildSubtree(std::string_view kind, std::vector<KVXIORegistryRecord>& records) override {
        ++builds;
        auto it = subtrees_.find(std::string(kind));
        records = it == subtrees_.end() ? std::vector<KVXIORegistryRecord>{} : it->second;
    }

    int builds = 0;

private:
    std::map<std::string, std::vector<KVXIORegistryRecord>> subtrees_;
};

// A record: key, parent key, class, entry name and properties.
inline KVXIORegistryRecord registryRecord(std::string key, std::string parentKey, std::string className,
                                          std::string name, KVXDictionary properties = {}) {
    KVXIORegistryRecord record;
    record.key = std::move(key);
    record.parentKey = std::move(parentKey);
    record.className = std::move(className);
    record.name = std::move(name);
    record.properties = std::move(properties);
    return record;
}

}  // namespace vantrel::test
