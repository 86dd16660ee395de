#pragma once

// Reading one datagram from a non-blocking netlink socket, the way the
// monitors of kernel events do it: interrupted reads are tried again, and a
// datagram that was not sent by the kernel itself (another process sending to
// the group) is told apart, so that nobody but the kernel is listened to.

#include <cstddef>
#include <span>

namespace vantrel {

struct LinuxNetlinkDatagram {
    enum class Kind {
        kernel,   // a datagram of the kernel's, `length` bytes in the buffer
        foreign,  // a datagram of another sender: not to be listened to
        lost,     // the receive buffer overflowed: datagrams were dropped
        empty,    // nothing is queued
        failed,   // reading failed; errno tells why
    };
    Kind kind = Kind::empty;
    std::size_t length = 0;
    // The datagram was longer than the buffer and was cut.
    bool truncated = false;
};

LinuxNetlinkDatagram receiveNetlinkDatagram(int fd, std::span<char> buffer);

}  // namespace vantrel
