/*
 * Keeps a diagnostics report as a header string followed by a bounded deque of events, and
 * renders, stamps and saves it. appendStringWithTime sends text to the header until closeHeader()
 * is called, then to the deque. It trims the oldest events past kMaximumEvents and counts them for
 * the line that text() puts between the header and the kept events. Every non-empty append bumps
 * the revision, header appends included.
 */
#include "agent/KVXDiagnosticReport.h"

#include <ctime>
#include <filesystem>
#include <fmt/format.h>

#include "agent/KVXAgentWindows.h"
#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXMachineDescriptionSource.h"
#include "foundation/KVXValue.h"
#include "instruments/KVXSensorInstrument.h"

namespace vantrel {

namespace {
constexpr const char* kUnknown = "-unknown-";

// Empty machine fields print as "-unknown-" rather than as an empty value after the label.
std::string orUnknown(const std::string& text) { return text.empty() ? kUnknown : text; }
}  // namespace

KVXDiagnosticReport::KVXDiagnosticReport(Clock clock) : clock_(std::move(clock)) {}

void KVXDiagnosticReport::appendStringWithTime(std::string_view text, bool withTime) {
    if (text.empty()) return;
    // The clock is read only for timed appends, and only once, before the header-or-event choice.
    std::string stamp = withTime ? timeStamp(clock_()) : std::string();
    ++revision_;
    if (!headerClosed_) {
        // Neither branch adds a line break, so each text must carry its own line end.
        if (withTime) header_ += stamp + ": ";
        header_ += text;
        return;
    }
    events_.push_back(Event{std::move(stamp), std::string(text)});
    // The deque holds at most kMaximumEvents entries. After 5003 events, 3 have been popped,
    // droppedEvents_ is 3 and 5000 remain.
    if (events_.size() > kMaximumEvents) {
        events_.pop_front();
        ++droppedEvents_;
    }
}

void KVXDiagnosticReport::closeHeader() { headerClosed_ = true; }

std::vector<std::string> KVXDiagnosticReport::eventMessages() const {
    std::vector<std::string> messages;
    messages.reserve(events_.size());
    for (const Event& event : events_) messages.push_back(event.message);
    return messages;
}

std::string KVXDiagnosticReport::text() const {
    // The 100 spare bytes leave room for the dropped-events line. Each event adds its stamp, ": "
    // and its message, which overestimates by 2 for unstamped events.
    std::size_t size = header_.size() + 100;
    for (const Event& event : events_) size += event.stamp.size() + 2 + event.message.size();
    std::string out;
    out.reserve(size);
    out += header_;
    if (droppedEvents_ > 0) out += droppedEventsLine(droppedEvents_);
    for (const Event& event : events_) {
        // Events appended without time have an empty stamp and get no "STAMP: " prefix.
        if (!event.stamp.empty()) {
            out += event.stamp;
            out += ": ";
        }
        out += event.message;
    }
    return out;
}

bool KVXDiagnosticReport::writeTextToFile(std::string_view text, const std::string& path, std::string& failure) {
    const std::string folder = KVXFileUtilities::folderOf(path);
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder count as "not a directory"
    // instead of throwing.
    if (!std::filesystem::is_directory(folder, error)) {
        failure = fmt::format("The folder '{}' does not exist.", folder);
        return false;
    }
    return KVXFileUtilities::writeFileAtomically(path, text, "KVXDiagnosticReport", failure);
}

std::string KVXDiagnosticReport::droppedEventsLine(std::size_t count) {
    return fmt::format("*** {} older events were dropped; the newest {} are kept.\n", count, kMaximumEvents);
}

std::string KVXDiagnosticReport::timeStamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // If gmtime_r cannot convert the time, a zeroed stamp of the same shape is returned instead.
    if (!gmtime_r(&seconds, &utc)) return "0000-00-00 00:00:00 +0000";
    // tm_year counts from 1900 and tm_mon from 0, so tm_mon 0 prints as "01".
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +0000", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string KVXDiagnosticReport::headerText(const KVXAboutPanelFields& about, const KVXMachineDescription& machine,
                                            std::int64_t osVersionCode, const KVXSensorInstrument* sensors) {
    std::string out = fmt::format("App: {}\nVersion: {}\n{} {}\n{} {}\n\n", about.appNameMessage, about.versionMessage,
                                  about.modeLabel, about.modeMessage, about.locationLabel, about.locationPath);
    out += fmt::format("Machine model code: {}\n", machine.modelCode);
    out += fmt::format("Logic board type: {}\n", orUnknown(machine.boardType));
    out += fmt::format("System Management Controller version: {}\n", orUnknown(machine.controllerVersion));
    // A machine without a seed program is marked "(public)".
    out += fmt::format("OS type: {} {}\n\n", osVersionCode,
                       machine.seedProgram ? fmt::format("seeding: {}", *machine.seedProgram) : "(public)");
    // Without sensors or their controller, the fan and temperature lines are left out entirely.
    if (!sensors || !sensors->smc()) {
        out += "Sensor instrumentation is not available!\n\n";
        return out;
    }
    out += fmt::format("Temperature sensor selected as being representative: '{}'\n",
                       sensors->temperatureAccessKey().value_or(""));
    out += fmt::format("Number of accessible fans: {}\n", sensors->numberOfFans());
    // Each fan description goes on its own tab-indented line.
    for (const KVXDictionary& fan : sensors->fanDescriptions())
        out += fmt::format("\t{}\n", KVXValue(fan).description());
    out += "\n";
    return out;
}

}  // namespace vantrel
