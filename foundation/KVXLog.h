#pragma once

// The one log sink of the process. Lines go to standard error unless a test
// (or a program) installs another sink.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class KVXLog {
public:
    using Sink = std::function<void(std::string_view line)>;

    // Writes the text as given; lines carry their own line feed.
    static void write(std::string_view text);

    // Installs a sink and returns the previous one; an empty sink restores
    // standard error.
    static Sink setSink(Sink sink);
};

// Captures every line written while it lives, then restores the previous sink.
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
