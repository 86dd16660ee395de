#pragma once

// Listens to the kernel's device events (a NETLINK_KOBJECT_UEVENT socket in
// the kernel's multicast group) on the run loop and turns them into requests
// to read the disks, the network interfaces or the sensors again. The events
// are hints: they are all read first, then each kind that an event concerned
// (or every kind, when events were lost) is rescanned once, so a burst of
// events costs one scan and a lost event costs nothing but a scan.

#include <functional>
#include <memory>

#include "foundation/KVXRunLoop.h"
#include "instruments/KVXHotPlugEventSource.h"

namespace vantrel {

class LinuxUeventMonitor : public KVXHotPlugEventSource::Listening {
public:
    // The kinds of equipment to read again, combined with `|`.
    enum Kinds : unsigned {
        disks = 1u << 0,
        netInterfaces = 1u << 1,
        sensors = 1u << 2,
        allKinds = disks | netInterfaces | sensors,
    };
    using RescanRequest = std::function<void(unsigned kinds)>;

    // A burst of device events (a docking station, a hub of disks) fits.
    static constexpr int kReceiveBufferBytes = 1 << 20;
    // Datagrams read in one turn of the loop at most; the rest wait for the
    // next turn, so that a flood of events cannot hold the loop.
    static constexpr int kDatagramsPerTurn = 4096;

    // Opens a non-blocking socket in the kernel's event group with a receive
    // buffer of `receiveBufferBytes` and watches it on `runLoop`. Without a
    // socket (a sandbox without netlink) one line is logged and nothing is
    // ever requested.
    LinuxUeventMonitor(std::shared_ptr<KVXRunLoop> runLoop, RescanRequest rescan,
                       int receiveBufferBytes = kReceiveBufferBytes);
    // Takes over `fd`, a non-blocking datagram socket already bound, and
    // watches it (a negative descriptor is logged like a failed socket).
    LinuxUeventMonitor(int fd, std::shared_ptr<KVXRunLoop> runLoop, RescanRequest rescan);
    ~LinuxUeventMonitor() override;
    LinuxUeventMonitor(const LinuxUeventMonitor&) = delete;
    LinuxUeventMonitor& operator=(const LinuxUeventMonitor&) = delete;

    bool isListening() const { return fd_ >= 0; }

    // Reads every pending datagram, then requests the rescans they call for.
    // The watch calls it whenever the socket is readable.
    void drain();

private:
    void watch(std::shared_ptr<KVXRunLoop> runLoop);

    int fd_ = -1;
    RescanRequest rescan_;
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> watch_;
};

}  // namespace vantrel
