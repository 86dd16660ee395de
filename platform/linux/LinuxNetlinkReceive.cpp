/*
 * Reads one datagram without blocking and sorts the outcome into a kind: interrupted reads are
 * retried, ENOBUFS means lost, EAGAIN means empty, a nonzero netlink sender port means foreign,
 * and otherwise the kernel's length and cut flag are returned.
 */
#include "platform/linux/LinuxNetlinkReceive.h"

#include <linux/netlink.h>
#include <sys/socket.h>

#include <cerrno>

namespace vantrel {

LinuxNetlinkDatagram receiveNetlinkDatagram(int fd, std::span<char> buffer) {
    for (;;) {
        sockaddr_storage sender{};
        iovec part{buffer.data(), buffer.size()};
        msghdr header{};
        header.msg_name = &sender;
        header.msg_namelen = sizeof sender;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const ssize_t length = ::recvmsg(fd, &header, MSG_DONTWAIT);
        if (length < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOBUFS) return {LinuxNetlinkDatagram::Kind::lost};
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {LinuxNetlinkDatagram::Kind::empty};
            return {LinuxNetlinkDatagram::Kind::failed};
        }
        // Sender starts zeroed, so an address the call leaves unfilled, or one of another family,
        // counts as the kernel's; only a netlink sender with a nonzero port is foreign.
        if (sender.ss_family == AF_NETLINK && reinterpret_cast<const sockaddr_nl&>(sender).nl_pid != 0)
            return {LinuxNetlinkDatagram::Kind::foreign};
        return {LinuxNetlinkDatagram::Kind::kernel, static_cast<std::size_t>(length),
                (header.msg_flags & MSG_TRUNC) != 0};
    }
}

}  // namespace vantrel
