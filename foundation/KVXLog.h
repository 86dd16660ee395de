#pragma once

// The one log sink of the process. Lines go to standard error unless a test
// (or a program) installs another sink.
//
// Text that comes from outside the program (settings keys and values, cell
// codes, names and reasons from other programs) goes into a line only as an
// excerpt, and lines that outside input can cause again and again are written
// through a rate limit, so that no input makes the log grow without bound.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class KVXLog {
public:
    using Sink = std::function<void(std::string_view line)>;
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    // Bytes of outside text an excerpt keeps at most (before the note of the
    // full length).
    static constexpr std::size_t kExcerptBytes = 200;
    // Lines written per reason in one window; the rest of the window's lines
    // of that reason are counted, not written.
    static constexpr unsigned kLinesPerWindow = 10;
    static constexpr double kWindowSeconds = 60.0;

    // Writes the text as given; lines carry their own line feed.
    static void write(std::string_view text);

    // Writes the line unless `kLinesPerWindow` lines of the same reason were
    // written in the current window (which starts with the reason's first line
    // and lasts `kWindowSeconds`). The first line of a reason after a window
    // with dropped lines is preceded by "REASON: ... N more dropped.".
    static void writeLimited(std::string_view reason, std::string_view line);

    // Outside text made fit for a log line: at most `kExcerptBytes` bytes, cut
    // between characters, followed by "... (N bytes)" with the full length when
    // it was cut. Control characters (C0, DEL, C1) and bytes that are not UTF-8
    // are shown as \xNN (C1 as \u00NN), so the line stays one line of text.
    static std::string excerpt(std::string_view text);

    // Installs a sink and returns the previous one; an empty sink restores
    // standard error.
    static Sink setSink(Sink sink);

    // Installs the clock of the rate limit and returns the previous one; an
    // empty clock restores the steady clock.
    static Clock setClock(Clock clock);

    // Forgets every rate-limit window and its dropped lines.
    static void resetLimits();
};

// Captures every line written while it lives, then restores the previous sink.
// The rate limits start afresh, so that lines of earlier tests do not count.
class KVXLogCapture {
public:
    KVXLogCapture();
    ~KVXLogCapture();
    KVXLogCapture(const KVXLogCapture&) = delete;
    KVXLogCapture& operator=(const KVXLogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    bool contains(std::string_view fragment) const;
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
    KVXLog::Sink previous_;
};

}  // namespace vantrel
