/*
 * The constructor binds a listener to a free loopback port, connects the sender to it and accepts
 * the receiver. If any step fails, receiver_ stays at -1, and isConnected reports that.
 */
#include "tests/support/LoopbackConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::test {

LoopbackConnection::LoopbackConnection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero so the kernel picks a free one; getsockname then writes the chosen
    // port back into address, so connect reaches the listener.
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener, generic, length) == 0 && ::listen(listener, 1) == 0 &&
        ::getsockname(listener, generic, &length) == 0) {
        sender_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sender_ >= 0 && ::connect(sender_, generic, length) == 0)
            receiver_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    ::close(listener);
}

LoopbackConnection::~LoopbackConnection() {
    if (sender_ >= 0) ::close(sender_);
    if (receiver_ >= 0) ::close(receiver_);
}

void LoopbackConnection::send(char byte, bool urgent) const {
    ASSERT_EQ(::send(sender_, &byte, 1, urgent ? MSG_OOB : 0), 1);
    pollfd arrived{receiver_, static_cast<short>(urgent ? POLLPRI : POLLIN), 0};
    // The poll waits up to 5000 ms, for POLLPRI on urgent data or POLLIN otherwise. A timeout
    // returns 0 and fails the assertion.
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
}

}  // namespace vantrel::test
