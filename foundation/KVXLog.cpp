/*
 * Keeps the process-wide log state in function-local statics: the sink under its own mutex, and
 * the rate-limit clock and per-reason windows under another. writeLimited decides under the limit
 * mutex, then writes through write, which calls the sink or standard error. excerpt uses
 * characterLengthAt to walk the text one character at a time. KVXLogCapture swaps in a collecting
 * sink for its lifetime.
 */
#include "foundation/KVXLog.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "foundation/KVXUTF8.h"

namespace vantrel {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
KVXLog::Sink& currentSink() {
    static KVXLog::Sink sink;
    return sink;
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One reason's current window.
struct Window {
    double start = 0;
    unsigned written = 0;
    unsigned long long dropped = 0;
};

// The rate limit's state. Reasons are fixed texts of the program, so the map
// stays as small as the number of places that log.
struct Limits {
    std::mutex mutex;
    KVXLog::Clock clock;
    std::map<std::string, Window, std::less<>> windows;
};

Limits& limits() {
    static Limits l;
    return l;
}

// The length of the well-formed UTF-8 character at the start of `text`; 0
// when it does not start with one.
std::size_t characterLengthAt(std::string_view text) {
    // Callers must pass non-empty text. Leads 0x80 to 0xC1 (continuation bytes and overlong
    // starts) and leads above 0xF4 are refused at once.
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (length > text.size()) return 0;
    bool incomplete = false;
    // The character is accepted only when validUTF8Prefix covers all of its bytes.
    return validUTF8Prefix(text.substr(0, length), incomplete) == length ? length : 0;
}
}  // namespace

void KVXLog::write(std::string_view text) {
    Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        // The sink is copied and called outside the lock, so a slow sink does not block setSink
        // and a sink that itself logs does not deadlock.
        sink = currentSink();
    }
    if (sink) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void KVXLog::writeLimited(std::string_view reason, std::string_view line) {
    std::optional<unsigned long long> droppedBefore;
    bool writes = false;
    {
        Limits& l = limits();
        std::lock_guard lock(l.mutex);
        const double now = l.clock ? l.clock() : steadySeconds();
        auto it = l.windows.find(reason);
        if (it == l.windows.end()) it = l.windows.emplace(std::string(reason), Window{now, 0, 0}).first;
        Window& window = it->second;
        // A clock that went back (another clock installed) also ends the window.
        if (now - window.start >= kWindowSeconds || now < window.start) {
            if (window.dropped > 0) droppedBefore = window.dropped;
            window = Window{now, 0, 0};
        }
        if (window.written < kLinesPerWindow) {
            ++window.written;
            writes = true;
        } else {
            ++window.dropped;
        }
    }
    // Both writes happen after the lock is released, with the drop note first.
    if (droppedBefore) write(fmt::format("{}: ... {} more dropped.\n", reason, *droppedBefore));
    if (writes) write(line);
}

std::string KVXLog::excerpt(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        const std::size_t length = characterLengthAt(rest);
        std::string shown;
        if (length == 0) {
            shown = fmt::format("\\x{:02X}", static_cast<unsigned char>(rest.front()));
        } else if (length == 1) {
            const auto byte = static_cast<unsigned char>(rest.front());
            shown = byte < 0x20 || byte == 0x7F ? fmt::format("\\x{:02X}", byte) : std::string(1, rest.front());
        } else if (length == 2 && static_cast<unsigned char>(rest[0]) == 0xC2 &&
                   static_cast<unsigned char>(rest[1]) < 0xA0) {
            shown = fmt::format("\\u00{:02X}", static_cast<unsigned char>(rest[1]));
        } else {
            shown = std::string(rest.substr(0, length));
        }
        // Escapes count toward kExcerptBytes, and the text stops at the first piece that would not
        // fit, so no character is split; the length note comes on top.
        if (out.size() + shown.size() > kExcerptBytes) break;
        out += shown;
        // An undecodable byte is passed over on its own, so decoding resumes at the next byte.
        i += length == 0 ? 1 : length;
    }
    if (i < text.size()) out += fmt::format("... ({} bytes)", text.size());
    return out;
}

KVXLog::Sink KVXLog::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

KVXLog::Clock KVXLog::setClock(Clock clock) {
    Limits& l = limits();
    std::lock_guard lock(l.mutex);
    Clock previous = std::move(l.clock);
    l.clock = std::move(clock);
    return previous;
}

void KVXLog::resetLimits() {
    Limits& l = limits();
    std::lock_guard lock(l.mutex);
    l.windows.clear();
}

KVXLogCapture::KVXLogCapture() {
    KVXLog::resetLimits();
    // The lambda holds this; the destructor puts the previous sink back before lines_ goes away.
    previous_ = KVXLog::setSink([this](std::string_view line) { lines_.emplace_back(line); });
}

KVXLogCapture::~KVXLogCapture() { KVXLog::setSink(std::move(previous_)); }

bool KVXLogCapture::contains(std::string_view fragment) const {
    for (const auto& l : lines_)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace vantrel
