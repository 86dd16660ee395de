/*
 * Checks file descriptor watches on the manual run loop, with nonblocking pipes and a loopback TCP
 * connection as sources. A watch comes back as an owning handle. dispatchReadyFileDescriptors runs
 * the callbacks of ready descriptors and returns how many ran; advance and runPending dispatch as
 * well. Covers end of stream, watches ended from callbacks or after the loop is gone, and the
 * readable and priority event masks.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/KVXManualRunLoop.h"
#include "tests/support/LoopbackConnection.h"

using namespace vantrel;

namespace {
// Both ends of a pipe, closed at the end.
struct Pipe {
    // Nonblocking, so drain returns at once on an empty pipe; close-on-exec keeps both ends out of
    // child processes.
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    // Ends already set to -1 are skipped, as happens when a test closes the write end by hand.
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void write(const char* text) const { EXPECT_GT(::write(fds[1], text, std::char_traits<char>::length(text)), 0); }
    // Reads at most 64 bytes once. An empty result means nothing was read or the writer has
    // closed.
    std::string drain() const {
        char buffer[64];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    int fds[2] = {-1, -1};
};

}  // namespace

TEST(KVXManualRunLoopFileDescriptors, CallbacksRunWhileTheDescriptorIsReadable) {
    auto loop = std::make_shared<KVXManualRunLoop>();
    Pipe a, b;
    std::vector<std::string> seen;
    auto watchA = loop->watchFileDescriptor(a.fds[0], [&] { seen.push_back("a:" + a.drain()); });
    auto watchB = loop->watchFileDescriptor(b.fds[0], [&] { seen.push_back("b:" + b.drain()); });
    // Nothing is written yet, so no callback runs.
    EXPECT_EQ(loop->dispatchReadyFileDescriptors(), 0u);
    a.write("one");
    EXPECT_EQ(loop->dispatchReadyFileDescriptors(), 1u);
    EXPECT_EQ(seen, std::vector<std::string>{"a:one"});

    // Advancing the clock dispatches too, before the timers that fall due.
    b.write("two");
    // Non-repeating timer due at 1; advance(1) runs b's callback before it.
    auto timer = loop->scheduledTimer(1, false, 0, [&] { seen.push_back("timer"); });
    loop->advance(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:one", "b:two", "timer"}));

    // The end of the stream is readable as well.
    ::close(b.fds[1]);
    // Marked so the Pipe destructor does not close it a second time.
    b.fds[1] = -1;
    // With the write end closed, b's read end is ready, and drain returns an empty string.
    EXPECT_EQ(loop->dispatchReadyFileDescriptors(), 1u);
    EXPECT_EQ(seen.back(), "b:");
}

// Both watches are ready, yet only A's callback runs: a watch ended inside a callback is not
// called later in that turn or in later turns.
TEST(KVXManualRunLoopFileDescriptors, EndedWatchesAreNotCalled) {
    auto loop = std::make_shared<KVXManualRunLoop>();
    Pipe a, b;
    int calledA = 0, calledB = 0;
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> watchA, watchB;
    // A callback may end its own watch and another one that is ready in the same turn.
    watchA = loop->watchFileDescriptor(a.fds[0], [&] {
        ++calledA;
        watchA.reset();
        watchB.reset();
    });
    watchB = loop->watchFileDescriptor(b.fds[0], [&] { ++calledB; });
    a.write("x");
    b.write("y");
    EXPECT_EQ(loop->dispatchReadyFileDescriptors(), 1u);
    EXPECT_EQ(loop->dispatchReadyFileDescriptors(), 0u);
    EXPECT_EQ(calledA, 1);
    EXPECT_EQ(calledB, 0);

    // A watch may outlive its loop.
    auto watch = loop->watchFileDescriptor(a.fds[0], [] {});
    // The loop is destroyed first, so ending the watch afterwards must not depend on the loop.
    loop.reset();
    watch.reset();
}

// The readable mask matches normal data and the priority mask urgent data; both together match
// either kind.
TEST(KVXManualRunLoopFileDescriptors, WatchesAreCalledForTheEventsTheyAskFor) {
    struct Case {
        const char* name;
        unsigned events;
        bool normalData;
        bool urgentData;
        bool called;
    };
    const Case cases[] = {
        {"readable, normal data", KVXRunLoop::readable, true, false, true},
        {"readable, urgent data only", KVXRunLoop::readable, false, true, false},
        {"priority, urgent data", KVXRunLoop::priority, false, true, true},
        {"priority, normal data only", KVXRunLoop::priority, true, false, false},
        {"both, normal data", KVXRunLoop::readable | KVXRunLoop::priority, true, false, true},
        {"both, urgent data", KVXRunLoop::readable | KVXRunLoop::priority, false, true, true},
        {"both, both pending", KVXRunLoop::readable | KVXRunLoop::priority, true, true, true},
        {"both, nothing pending", KVXRunLoop::readable | KVXRunLoop::priority, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackConnection connection;
        // Skips the rest when the sandbox has no loopback TCP connection.
        if (!connection.isConnected()) GTEST_SKIP() << "no TCP connection on the loopback interface in this sandbox";
        auto loop = std::make_shared<KVXManualRunLoop>();
        int calls = 0;
        auto watch = loop->watchFileDescriptor(connection.receiver(), c.events, [&] { ++calls; });
        // The second argument marks the byte as urgent, matching the case's fields.
        if (c.normalData) connection.send('n', false);
        if (c.urgentData) connection.send('u', true);
        // One pass over pending work dispatches any ready watch.
        loop->runPending();
        // Both conditions at once still make one call per turn.
        EXPECT_EQ(calls, c.called ? 1 : 0);
    }
}
