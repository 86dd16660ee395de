/*
 * Keeps the single process-wide set of sources, made on first use. Any empty members are filled
 * through KVXInertSources at that point and again on every install.
 */
#include "instruments/KVXSources.h"

#include "instruments/KVXCPUTickSource.h"
#include "instruments/KVXInertSources.h"
#include "instruments/KVXMemoryStatisticsSource.h"

namespace vantrel {

namespace {
KVXSources& storage() {
    // The lambda runs once, on the first call to current() or install(). The fill therefore
    // happens before any caller can see the sources.
    static KVXSources sources = [] {
        KVXSources s;
        KVXInertSources::fillEmptyMembers(s);
        return s;
    }();
    return sources;
}
}  // namespace

KVXSources& KVXSources::current() { return storage(); }

void KVXSources::install(KVXSources sources) {
    // The fill happens before the move, so the sources in force never show an empty member that
    // the fill step would have filled.
    KVXInertSources::fillEmptyMembers(sources);
    storage() = std::move(sources);
}

}  // namespace vantrel
