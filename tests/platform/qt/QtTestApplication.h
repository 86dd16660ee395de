#pragma once

// The one QApplication of the Qt test process, created on first use (with the
// offscreen platform unless another is set), and event-loop spinning with a
// deadline for tests that wait for something to arrive.

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

namespace vantrel::test {

inline QApplication& qtTestApplication() {
    static QApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "vantrel_qt_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);  // lives until the process ends
    }();
    return *application;
}

// Runs the event loop until the condition holds (true) or the deadline passes
// (false).
inline bool spinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    qtTestApplication();
    QDeadlineTimer until(deadline);
    QTimer tick;  // wakes the loop to look at the condition and the deadline
    tick.start(10);
    while (!condition()) {
        if (until.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for a while.
inline void spinFor(std::chrono::milliseconds duration) {
    spinUntil([] { return false; }, duration);
}

}  // namespace vantrel::test
