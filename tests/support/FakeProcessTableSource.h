#pragma once

// A process table source whose readings a test sets.

#include <deque>
#include <optional>

#include "instruments/KVXProcessTableSource.h"

namespace vantrel::test {

class FakeProcessTableSource : public KVXProcessTableSource {
public:
    bool canReadProcessTable() override { return readable; }
    // Counts the read; takes the next queued reading (an empty one is a
    // failed read); with none left, gives `table`.
    bool readProcessTable(KVXProcessTableReading& reading) override;

    bool readable = true;
    std::deque<std::optional<KVXProcessTableReading>> queued;
    KVXProcessTableReading table;
    int reads = 0;
};

}  // namespace vantrel::test
