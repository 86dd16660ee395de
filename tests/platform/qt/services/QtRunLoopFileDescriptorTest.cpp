/*
 * Tests QtRunLoop's file descriptor watches, and a task executor that runs on it, by writing to a
 * pipe or loopback socket and then spinning the Qt event loop until the expected callback results
 * appear. A watch comes back as a unique_ptr, and resetting that pointer ends the watch, even from
 * inside the watch's own callback. Each test calls test::qtTestApplication before it makes a
 * QtRunLoop. The last test installs a QtRunLoop into KVXServices for the executor and clears the
 * services again once the executor is gone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include "foundation/KVXServices.h"
#include "instruments/KVXTaskExecutor.h"
#include "platform/qt/services/QtRunLoop.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/LoopbackConnection.h"

using namespace vantrel;

TEST(QtRunLoopFileDescriptors, CallbackRunsOnTheEventLoopUntilTheWatchEnds) {
    test::qtTestApplication();
    QtRunLoop loop;
    int fds[2];
    // The read end is non-blocking, so a read in the callback returns at once instead of stalling
    // the loop when nothing is left. O_CLOEXEC keeps both ends from being inherited by child
    // processes.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    std::string received;
    int calls = 0;
    // Declared before the lambda so the callback can capture it by reference and reset it.
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> watch;
    watch = loop.watchFileDescriptor(fds[0], [&] {
        ++calls;
        char buffer[16];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // Bytes may arrive in one wake-up or in several, so they are appended. received becomes
        // "stop" only after both writes have been read.
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        if (received == "stop") watch.reset();  // a watch may end inside its own callback
    });
    ASSERT_EQ(::write(fds[1], "st", 2), 2);
    // spinUntil processes events until the predicate holds. Here the watch must already have fired
    // for the first two bytes.
    EXPECT_TRUE(test::spinUntil([&] { return received == "st"; }));
    ASSERT_EQ(::write(fds[1], "op", 2), 2);
    EXPECT_TRUE(test::spinUntil([&] { return received == "stop"; }));
    // Recorded after the watch has ended itself. Any later callback would push calls above this
    // value.
    const int callsAtStop = calls;
    // Readable again, but no longer watched.
    ASSERT_EQ(::write(fds[1], "more", 4), 4);
    // Ten passes give a watch that is still registered several chances to fire on "more", which
    // stays unread in the pipe.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(calls, callsAtStop);
    EXPECT_EQ(received, "stop");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(QtRunLoopFileDescriptors, PriorityWatchesWakeForUrgentDataOnly) {
    test::qtTestApplication();
    test::LoopbackConnection connection;
    // The loopback connection can be missing in restricted environments, so the test is skipped
    // there rather than failed.
    if (!connection.isConnected()) GTEST_SKIP() << "no TCP connection on the loopback interface in this sandbox";
    QtRunLoop loop;
    const int fd = connection.receiver();
    int priorityCalls = 0, readableCalls = 0;
    // The callback reads the urgent byte with MSG_OOB, which clears the condition, so each urgent
    // send wakes it only once.
    auto priorityWatch = loop.watchFileDescriptor(fd, KVXRunLoop::priority, [&] {
        ++priorityCalls;
        char byte;
        (void)::recv(fd, &byte, 1, MSG_OOB);  // consumes the condition
    });
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> readableWatch;
    readableWatch = loop.watchFileDescriptor(fd, KVXRunLoop::readable, [&] {
        ++readableCalls;
        char byte;
        (void)::recv(fd, &byte, 1, 0);
    });

    // The second argument marks the byte as urgent. The test expects it to wake only the priority
    // watch, and the counts after the normal send below confirm this.
    connection.send('u', true);
    EXPECT_TRUE(test::spinUntil([&] { return priorityCalls == 1; }));
    connection.send('n', false);
    EXPECT_TRUE(test::spinUntil([&] { return readableCalls == 1; }));
    // Extra passes check that neither watch fires again once its byte has been consumed.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(priorityCalls, 1);
    EXPECT_EQ(readableCalls, 1);

    // A watch for both kinds that ends itself in its callback is called once.
    readableWatch.reset();
    priorityWatch.reset();
    int bothCalls = 0;
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> bothWatch;
    // One watch covers both kinds on one descriptor. The callback reads nothing, so both
    // conditions stay pending, and only the reset inside the callback stops further calls.
    bothWatch = loop.watchFileDescriptor(fd, KVXRunLoop::readable | KVXRunLoop::priority, [&] {
        ++bothCalls;
        bothWatch.reset();
    });
    connection.send('n', false);
    // A normal byte and an urgent byte are pending at the same time, so both conditions can be
    // reported in one wake-up. The count must still stay at exactly one.
    connection.send('u', true);
    EXPECT_TRUE(test::spinUntil([&] { return bothCalls == 1; }));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(bothCalls, 1);
}

TEST(QtRunLoopFileDescriptors, ProgramRunsToItsEndOnTheEventLoop) {
    test::qtTestApplication();
    // Collects what the executor reports: output and error text, split by the isError flag, plus
    // each exit status.
    class Delegate : public KVXTaskExecutorDelegate {
    public:
        void receiveTaskOutputIsError(std::string_view data, bool isError) override {
            (isError ? error : output).append(data);
        }
        void taskDidTerminate(KVXTaskExecutor&, std::int32_t status) override { statuses.push_back(status); }
        std::string output, error;
        std::vector<std::int32_t> statuses;
    } delegate;
    KVXServices services;
    services.runLoop = std::make_shared<QtRunLoop>();
    // The QtRunLoop is installed before the executor exists. The empty install below clears it
    // only after the executor's block has closed.
    KVXServices::install(services);
    {
        // The executor lives in its own block so it is destroyed before the services are cleared.
        KVXTaskExecutor executor;
        executor.setDelegate(&delegate);
        // The shell writes one line to each stream and exits with status 5, which gives a distinct
        // value for each of the three checks.
        ASSERT_TRUE(executor.launchProgramAtPathWithArguments("/bin/sh", {"-c", "echo out; echo err >&2; exit 5"}));
        // The test waits only for the termination report. The output checks after it expect all
        // text to have been delivered by then.
        EXPECT_TRUE(test::spinUntil([&] { return !delegate.statuses.empty(); }));
    }
    KVXServices::install({});
    EXPECT_EQ(delegate.statuses, std::vector<std::int32_t>{5});
    EXPECT_EQ(delegate.output, "out\n");
    EXPECT_EQ(delegate.error, "err\n");
}
