#include "instruments/KVXProcessInstrument.h"

#include <cstdlib>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "foundation/KVXLog.h"
#include "foundation/KVXUTF8.h"
#include "foundation/KVXRunLoop.h"
#include "foundation/KVXServices.h"

namespace vantrel {

namespace {
// The time of the last run that produced a table, for every instance.
std::optional<double> lastProcessTableTime;

double now() { return KVXServices::current().runLoop->now(); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

void skipBlanks(std::string_view& text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
}

template <typename Number>
bool scanNumber(std::string_view& text, Number& value) {
    skipBlanks(text);
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// "/usr/bin/some tool" gives "some tool"; a name that is no path stays whole.
std::string processName(std::string_view command) {
    if (command.empty() || command.front() != '/') return std::string(command);
    while (command.size() > 1 && command.back() == '/') command.remove_suffix(1);
    if (command.size() == 1) return std::string(command);
    return std::string(command.substr(command.rfind('/') + 1));
}

void logEncodingProblem(std::string_view className) {
    KVXLog::write(
        fmt::format("{}: detected string encoding problem when communicating with external utility.\n", className));
}

double number(const KVXProcessDescription& description, std::string_view key) {
    auto it = description.find(key);
    return it == description.end() ? 0.0 : it->second.doubleValue();
}

std::shared_ptr<const KVXProcessDescriptionList> sortedBy(const KVXProcessDescriptionList& table,
                                                          std::string_view key) {
    auto sorted = std::make_shared<KVXProcessDescriptionList>(table);
    std::stable_sort(sorted->begin(), sorted->end(),
                     [key](const auto& a, const auto& b) { return number(a, key) < number(b, key); });
    return sorted;
}
}  // namespace

KVXProcessInstrument::KVXProcessInstrument(std::string utilityPath) : utilityPath_(std::move(utilityPath)) {}

std::shared_ptr<KVXProcessInstrument> KVXProcessInstrument::sharedProcessInstrument() {
    static auto* instance = new std::shared_ptr<KVXProcessInstrument>(std::make_shared<KVXProcessInstrument>());
    return *instance;
}

bool KVXProcessInstrument::canReceiveProcessStatistics() const {
    return KVXTaskExecutor::hasExecutableSafePermissionsAtPath(utilityPath_);
}

void KVXProcessInstrument::collectNewSample() {
    if (!canReceiveProcessStatistics()) return;
    if (lastProcessTableTime && now() - *lastProcessTableTime < 1.0) return;

    currentStatisticsInput_.clear();
    pendingBytes_.clear();
    encodingProblem_ = false;
    KVXTaskExecutor executor;
    executor.setDelegate(this);
    // Figures in the C locale's notation ("0.5", never "0,5"); characters as
    // the user's locale has them.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment{{"LC_ALL", std::nullopt},
                                                                                {"LC_NUMERIC", "C"}};
    if (const char* all = std::getenv("LC_ALL"); all && *all) environment.emplace_back("LC_CTYPE", all);
    executor.setEnvironmentOverrides(std::move(environment));
    const std::int32_t status =
        executor.executeProgramAtPathWithArguments(utilityPath_, {"-a", "-x", "-o", "%cpu %mem rss comm"});
    if (!pendingBytes_.empty() && !encodingProblem_) {
        // The output ended inside a character.
        logEncodingProblem(className());
    }
    pendingBytes_.clear();
    if (status != 0) return;
    if (takeProcessTable(currentStatisticsInput_)) lastProcessTableTime = now();
}

bool KVXProcessInstrument::takeProcessTable(std::string_view output) {
    KVXProcessDescriptionList table = processDescriptionsForProcessStatus(output);
    if (table.empty()) return false;
    processDescriptionsSortedByCPUUsage_ = sortedBy(table, "CPUUsage");
    processDescriptionsSortedByMemoryUsage_ = sortedBy(table, "MemoryUsage");
    return true;
}

void KVXProcessInstrument::receiveTaskOutputIsError(std::string_view data, bool isError) {
    if (isError) {
        // The utility's complaints are not part of the table; they are only checked.
        bool restIsIncomplete = false;
        if (validUTF8Prefix(data, restIsIncomplete) < data.size() && !restIsIncomplete) logEncodingProblem(className());
        return;
    }
    // A block may end inside a character; its first bytes wait for the next block.
    std::string joined;
    if (!pendingBytes_.empty()) {
        joined = pendingBytes_ + std::string(data);
        data = joined;
        pendingBytes_.clear();
    }
    bool restIsIncomplete = false;
    const std::size_t valid = validUTF8Prefix(data, restIsIncomplete);
    if (valid < data.size() && !restIsIncomplete) {
        encodingProblem_ = true;
        logEncodingProblem(className());
        return;
    }
    currentStatisticsInput_.append(data.substr(0, valid));
    pendingBytes_.assign(data.substr(valid));
}

KVXProcessDescriptionList KVXProcessInstrument::processDescriptionsForProcessStatus(std::string_view text) {
    KVXProcessDescriptionList table;
    bool header = true;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (header) {
            header = false;
            continue;
        }
        double cpu = 0, memory = 0;
        std::int64_t residentKilobytes = 0;
        if (!scanNumber(line, cpu) || !scanNumber(line, memory) || !scanNumber(line, residentKilobytes)) continue;
        if (!std::isfinite(cpu) || !std::isfinite(memory)) continue;
        if (residentKilobytes > std::numeric_limits<std::int64_t>::max() / 1024 ||
            residentKilobytes < std::numeric_limits<std::int64_t>::min() / 1024)
            continue;
        skipBlanks(line);
        if (line.empty()) continue;
        table.push_back(KVXProcessDescription{
            {"Name", KVXValue(processName(line))},
            {"CPUUsage", KVXValue(cpu / 100.0)},
            {"MemoryUsage", KVXValue(memory / 100.0)},
            {"ResidentSize", KVXValue(static_cast<long long>(residentKilobytes * 1024))},
        });
    }
    return table;
}

std::uint64_t KVXProcessInstrument::numberOfProcesses() const {
    return processDescriptionsSortedByCPUUsage_ ? processDescriptionsSortedByCPUUsage_->size() : 0;
}

std::optional<std::string> KVXProcessInstrument::processNameFromDescription(const KVXProcessDescription* description) {
    if (!description) return std::nullopt;
    auto it = description->find("Name");
    if (it == description->end()) return std::nullopt;
    return it->second.stringValue();
}

double KVXProcessInstrument::cpuUsageFromDescription(const KVXProcessDescription* description) {
    return description ? number(*description, "CPUUsage") : -1.0;
}

double KVXProcessInstrument::memoryUsageFromDescription(const KVXProcessDescription* description) {
    return description ? number(*description, "MemoryUsage") : -1.0;
}

std::uint64_t KVXProcessInstrument::realMemorySizeFromDescription(const KVXProcessDescription* description) {
    if (!description) return std::numeric_limits<std::uint64_t>::max();
    auto it = description->find("ResidentSize");
    return it == description->end() ? 0 : static_cast<std::uint64_t>(it->second.integerValue());
}

}  // namespace vantrel
