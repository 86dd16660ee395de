#include "foundation/KVXLog.h"

#include <cstdio>
#include <mutex>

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
}  // namespace

void KVXLog::write(std::string_view text) {
    Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

KVXLog::Sink KVXLog::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

KVXLogCapture::KVXLogCapture() {
    previous_ = KVXLog::setSink([this](std::string_view line) { lines_.emplace_back(line); });
}

KVXLogCapture::~KVXLogCapture() { KVXLog::setSink(std::move(previous_)); }

bool KVXLogCapture::contains(std::string_view fragment) const {
    for (const auto& l : lines_)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace vantrel
