#pragma once

// Keeps one processor busy while it lives, so load figures, rows and graphs
// that follow it move.

#include <atomic>
#include <thread>

namespace vantrel::test {

class BusyProcessor {
public:
    BusyProcessor()
        : thread_([this] {
              volatile unsigned long sink = 0;
              while (!stop_) sink = sink + 1;
          }) {}
    ~BusyProcessor() {
        stop_ = true;
        thread_.join();
    }
    BusyProcessor(const BusyProcessor&) = delete;
    BusyProcessor& operator=(const BusyProcessor&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantrel::test
