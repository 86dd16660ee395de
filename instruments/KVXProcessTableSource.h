#pragma once

// Where the process instrument gets the process table: per process its name,
// the processor time it has used since it started, when it started and its
// resident memory, with the time of the reading. The instrument turns the
// times of two readings into processor shares. Each platform provides its
// source through KVXSources.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

struct KVXProcessTableEntry {
    std::int64_t pid = 0;
    // The name to show (valid UTF-8 is not guaranteed).
    std::string name;
    // Seconds of processor time (user and system) used since the process started.
    double processorTime = 0;
    // Seconds after boot when the process started.
    double startTime = 0;
    std::uint64_t residentBytes = 0;
};

struct KVXProcessTableReading {
    // Seconds after boot when the table was read.
    double timeSinceBoot = 0;
    std::vector<KVXProcessTableEntry> processes;
};

class KVXProcessTableSource {
public:
    virtual ~KVXProcessTableSource() = default;

    // Whether the process table can be read on this system.
    virtual bool canReadProcessTable() = 0;

    // Replaces the contents of `reading` with the current table (keeping the
    // capacity of its buffers). False when the table cannot be read.
    virtual bool readProcessTable(KVXProcessTableReading& reading) = 0;
};

}  // namespace vantrel
