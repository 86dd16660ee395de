/*
 * Serves process table readings from public fields and counts every read.
 */
#include "tests/support/FakeProcessTableSource.h"

namespace vantrel::test {

bool FakeProcessTableSource::readProcessTable(KVXProcessTableReading& reading) {
    ++reads;
    if (queued.empty()) {
        reading = table;
        return true;
    }
    std::optional<KVXProcessTableReading> next = std::move(queued.front());
    queued.pop_front();
    if (!next) {
        // Only the process list is cleared; the other fields of `reading` keep what the caller
        // had.
        reading.processes.clear();
        return false;
    }
    reading = std::move(*next);
    return true;
}

}  // namespace vantrel::test
