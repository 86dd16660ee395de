#pragma once

// The agent's diagnostics report: a header describing the program and the
// machine, written once at start, then time-stamped event lines. Only the
// newest kMaximumEvents events are kept, so that a long-running agent with
// event logging on does not grow without bound; the header always stays, and
// one line after it says how many older events were dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct KVXAboutPanelFields;
struct KVXMachineDescription;
class KVXSensorInstrument;

class KVXDiagnosticReport {
public:
    static constexpr std::size_t kMaximumEvents = 5000;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Stamps come from `clock` (the wall clock by default).
    explicit KVXDiagnosticReport(Clock clock = std::chrono::system_clock::now);

    // Appends TEXT; an empty text is ignored. With time it becomes
    // "STAMP: TEXT". Before closeHeader() the text joins the header; after,
    // it is an event.
    void appendStringWithTime(std::string_view text, bool withTime);
    // Ends the header: everything appended from now on is an event.
    void closeHeader();

    const std::string& header() const { return header_; }
    std::size_t eventCount() const { return events_.size(); }
    std::size_t droppedEventCount() const { return droppedEvents_; }
    // The kept events' texts as they were appended, without their stamps,
    // oldest first.
    std::vector<std::string> eventMessages() const;
    // Counts every change; a window compares it with the one it shows.
    std::uint64_t revision() const { return revision_; }

    // The whole report: the header, the line on dropped events if any, then
    // the kept events.
    std::string text() const;

    // The report's header: the about window's fields, the
    // machine, the operating-system version code and the sensors (`sensors`
    // null or without a controller: not available).
    static std::string headerText(const KVXAboutPanelFields& about, const KVXMachineDescription& machine,
                                  std::int64_t osVersionCode, const KVXSensorInstrument* sensors);

    // Saves TEXT as the file PATH, replacing it atomically (the old file or
    // the new one, never a part). The folder must exist: a save names a file
    // in a folder the user picked. False with the reason in `failure`.
    static bool writeTextToFile(std::string_view text, const std::string& path, std::string& failure);

    // "YYYY-MM-DD hh:mm:ss +0000", in UTC.
    static std::string timeStamp(std::chrono::system_clock::time_point time);
    // The line that stands for `count` dropped events.
    static std::string droppedEventsLine(std::size_t count);

private:
    struct Event {
        std::string stamp;  // empty for an event appended without time
        std::string message;
    };

    Clock clock_;
    std::string header_;
    bool headerClosed_ = false;
    std::deque<Event> events_;
    std::size_t droppedEvents_ = 0;
    std::uint64_t revision_ = 0;
};

}  // namespace vantrel
