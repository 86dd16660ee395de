#include "platform/linux/LinuxUeventMonitor.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <stdexcept>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/KVXLog.h"
#include "platform/linux/LinuxNetlinkReceive.h"
#include "platform/linux/LinuxUeventMessage.h"

namespace vantrel {

namespace {
// The multicast group of the kernel's own events (the device manager
// rebroadcasts them in group 2, after its rules ran).
constexpr unsigned kKernelEventGroup = 1;

int openKernelEventSocket(int receiveBufferBytes) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    // Beyond the system's limit only with the privilege; otherwise as much as
    // the limit allows.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBufferBytes, sizeof receiveBufferBytes) != 0)
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelEventGroup;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void logNoSocket(int error) {
    KVXLog::write(fmt::format(
        "LinuxUeventMonitor: cannot listen to the kernel's device events ({}); disks, network interfaces and "
        "sensors attached or removed later are not noticed.\n",
        std::strerror(error)));
}
}  // namespace

LinuxUeventMonitor::LinuxUeventMonitor(std::shared_ptr<KVXRunLoop> runLoop, RescanRequest rescan,
                                       int receiveBufferBytes)
    : fd_(openKernelEventSocket(receiveBufferBytes)), rescan_(std::move(rescan)) {
    if (fd_ < 0)
        logNoSocket(errno);
    else
        watch(std::move(runLoop));
}

LinuxUeventMonitor::LinuxUeventMonitor(int fd, std::shared_ptr<KVXRunLoop> runLoop, RescanRequest rescan)
    : fd_(fd), rescan_(std::move(rescan)) {
    if (fd_ < 0)
        logNoSocket(EBADF);
    else
        watch(std::move(runLoop));
}

LinuxUeventMonitor::~LinuxUeventMonitor() {
    watch_.reset();  // before the descriptor closes
    if (fd_ >= 0) ::close(fd_);
}

void LinuxUeventMonitor::watch(std::shared_ptr<KVXRunLoop> runLoop) {
    if (!runLoop) throw std::logic_error("run loop missing");
    watch_ = runLoop->watchFileDescriptor(fd_, [this] { drain(); });
}

void LinuxUeventMonitor::drain() {
    if (fd_ < 0) return;
    unsigned kinds = 0;
    char buffer[LinuxUeventMessage::kMaximumSize];
    for (int count = 0; count < kDatagramsPerTurn; ++count) {
        const LinuxNetlinkDatagram datagram = receiveNetlinkDatagram(fd_, buffer);
        using Kind = LinuxNetlinkDatagram::Kind;
        if (datagram.kind == Kind::lost) {
            // The buffer overflowed: events were lost, any device may have
            // come or gone. Reading goes on with what is still queued.
            kinds |= allKinds;
            continue;
        }
        if (datagram.kind == Kind::failed)
            KVXLog::writeLimited(
                "LinuxUeventMonitor.read",
                fmt::format("LinuxUeventMonitor: cannot read a device event ({}).\n", std::strerror(errno)));
        if (datagram.kind == Kind::failed || datagram.kind == Kind::empty) break;
        // Only the kernel's own messages: any other sender in the group is
        // not listened to.
        if (datagram.kind == Kind::foreign) continue;
        const std::size_t length = datagram.length;
        if (datagram.truncated) {
            // Longer than any event the kernel sends: what it concerned is unknown.
            KVXLog::writeLimited("LinuxUeventMonitor.truncated",
                                 "LinuxUeventMonitor: a device event too long to read was skipped.\n");
            kinds |= allKinds;
            continue;
        }
        const auto message = LinuxUeventMessage::parse(std::string_view(buffer, length));
        if (!message) continue;
        if (message->concernsDisks()) kinds |= disks;
        if (message->concernsNetInterfaces()) kinds |= netInterfaces;
        if (message->concernsSensors()) kinds |= sensors;
    }
    if (kinds != 0 && rescan_) rescan_(kinds);
}

}  // namespace vantrel
