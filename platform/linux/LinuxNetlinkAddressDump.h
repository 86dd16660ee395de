#pragma once

// The addresses of every interface, from one rtnetlink RTM_GETADDR dump over
// a NETLINK_ROUTE socket that stays open from dump to dump. The answers are
// parsed straight from the receive buffer (kept between dumps): messages and
// attributes that are cut short are skipped without reading past them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One address as the kernel reports it; the views live until the visitor
// returns.
struct LinuxInterfaceAddress {
    std::uint32_t interfaceIndex = 0;
    // AF_INET or AF_INET6.
    std::uint8_t family = 0;
    // 4 or 16 bytes in network order.
    std::span<const std::byte> address;
    // IFA_FLAGS when present (32 bits), else the 8 bits of the message header.
    std::uint32_t flags = 0;
    // IFA_PROTO, when the kernel sends it.
    std::optional<std::uint8_t> protocol;
    // IFA_LABEL ("eth0", "eth0:1"); empty when absent (IPv6).
    std::string_view label;
};

class LinuxNetlinkAddressDump {
public:
    using Visitor = std::function<void(const LinuxInterfaceAddress&)>;

    enum class ParseResult {
        // The dump goes on in the next datagram.
        more,
        // The end of the dump was reached.
        done,
        // The kernel answered with an error.
        failed,
    };

    LinuxNetlinkAddressDump();
    ~LinuxNetlinkAddressDump();
    LinuxNetlinkAddressDump(const LinuxNetlinkAddressDump&) = delete;
    LinuxNetlinkAddressDump& operator=(const LinuxNetlinkAddressDump&) = delete;

    // Runs one dump and calls `visit` for every IPv4 and IPv6 address in the
    // kernel's order. False when the socket cannot be opened, the request
    // cannot be sent or the answer fails; the visitor may have been called
    // for part of the addresses then.
    bool dump(const Visitor& visit);

    // The name of the interface with this index in the socket's network
    // namespace; empty when there is none. Kept in `name`'s buffer.
    bool interfaceName(std::uint32_t index, std::string& name);

    // The messages of one received datagram: address messages of the dump
    // with this sequence number are visited; others are skipped, and so are
    // messages and attributes whose length leaves the datagram or the
    // message.
    static ParseResult parseDatagram(std::span<const std::byte> datagram, std::uint32_t sequence, const Visitor& visit);

private:
    bool open();
    void close();

    int socket_ = -1;
    std::uint32_t sequence_ = 0;
    std::vector<std::byte> buffer_;
};

}  // namespace vantrel
