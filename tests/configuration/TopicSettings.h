#pragma once

// Reading and seeding the shared settings a topic works on, and counting the
// writes announced to the agent, for topic tests over TestServices.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXSources.h"
#include "tests/support/TestServices.h"

namespace vantrel::test {

class TopicSettings {
public:
    explicit TopicSettings(TestServices& services) : services_(services) {}
    ~TopicSettings() { KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false); }

    // The value stored under the full key (current host); none when absent.
    std::optional<KVXValue> stored(std::string_view key) const {
        const KVXDictionary domain =
            services_.preferences->copyDomain(services_.services().identifier(), KVXPreferencesScope::CurrentHost);
        if (const KVXValue* value = KVXFind(domain, key)) return *value;
        return std::nullopt;
    }
    void store(std::string_view key, const KVXValue& value) {
        services_.preferences->setValue(services_.services().identifier(), KVXPreferencesScope::CurrentHost, key,
                                        value);
    }

    // From now on every write is announced as the running application does.
    void startCountingWrites() {
        services_.notifications->posted.clear();
        KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);
    }
    // The writes of a key announced since counting started.
    std::size_t writes(std::string_view key) const {
        return static_cast<std::size_t>(std::count_if(
            services_.notifications->posted.begin(), services_.notifications->posted.end(), [key](const auto& posted) {
                const KVXValue* written = KVXFind(posted.second, KVXMessages::kKeyKey);
                return posted.first == KVXMessages::kDefaultIsChanging && written && written->stringValue() == key;
            }));
    }

private:
    TestServices& services_;
};

// Installs a processor or sensor source for one test and removes it after.
class InstalledSources {
public:
    explicit InstalledSources(const KVXSources& sources) : previous_(KVXSources::current()) {
        KVXSources::install(sources);
    }
    ~InstalledSources() { KVXSources::install(previous_); }
    InstalledSources(const InstalledSources&) = delete;
    InstalledSources& operator=(const InstalledSources&) = delete;

private:
    KVXSources previous_;
};

}  // namespace vantrel::test
