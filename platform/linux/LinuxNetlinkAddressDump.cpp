#include "platform/linux/LinuxNetlinkAddressDump.h"

#include <cerrno>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vantrel {

namespace {
// The kernel sends dump datagrams of up to 32 KiB; a larger buffer lets no
// datagram be cut short.
constexpr std::size_t kReceiveBufferSize = 64 * 1024;
// A dump answers at once; a kernel that does not is not waited for long.
constexpr long kReceiveTimeoutMicroseconds = 500 * 1000;
// A guard against an answer that never ends.
constexpr int kMaximumDatagramsPerDump = 4096;

constexpr std::size_t kMessageHeaderSize = sizeof(nlmsghdr);
constexpr std::size_t kAddressHeaderSize = sizeof(ifaddrmsg);
constexpr std::size_t kAttributeHeaderSize = sizeof(rtattr);

constexpr std::size_t align4(std::size_t length) { return (length + 3) & ~std::size_t(3); }

template <typename T>
T load(std::span<const std::byte> bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The attributes of one address message (`payload` is the message after its
// header and the address header).
void visitAddress(const ifaddrmsg& header, std::span<const std::byte> attributes,
                  const LinuxNetlinkAddressDump::Visitor& visit) {
    if (header.ifa_family != AF_INET && header.ifa_family != AF_INET6) return;
    const std::size_t addressSize = header.ifa_family == AF_INET ? 4 : 16;
    LinuxInterfaceAddress address;
    address.interfaceIndex = header.ifa_index;
    address.family = header.ifa_family;
    address.flags = header.ifa_flags;
    std::span<const std::byte> local, peer;
    while (attributes.size() >= kAttributeHeaderSize) {
        const auto length = load<std::uint16_t>(attributes, offsetof(rtattr, rta_len));
        const auto type = load<std::uint16_t>(attributes, offsetof(rtattr, rta_type));
        // A length that leaves the message ends its attributes.
        if (length < kAttributeHeaderSize || length > attributes.size()) break;
        const auto value = attributes.subspan(kAttributeHeaderSize, length - kAttributeHeaderSize);
        switch (type) {
            case IFA_ADDRESS:
                if (value.size() == addressSize) peer = value;
                break;
            case IFA_LOCAL:
                if (value.size() == addressSize) local = value;
                break;
            case IFA_LABEL: {
                // A NUL-terminated name; without the NUL the label is ignored.
                const auto* text = reinterpret_cast<const char*>(value.data());
                const void* end = std::memchr(text, '\0', value.size());
                if (end) address.label = std::string_view(text, static_cast<const char*>(end) - text);
                break;
            }
            case IFA_FLAGS:
                if (value.size() >= sizeof(std::uint32_t)) address.flags = load<std::uint32_t>(value, 0);
                break;
            case IFA_PROTO:
                if (!value.empty()) address.protocol = static_cast<std::uint8_t>(value[0]);
                break;
            default:
                break;
        }
        attributes = attributes.subspan(std::min(align4(length), attributes.size()));
    }
    // On a point-to-point link IFA_ADDRESS is the far end; IFA_LOCAL, when
    // present, is this end.
    address.address = local.empty() ? peer : local;
    if (address.address.empty()) return;
    visit(address);
}
}  // namespace

LinuxNetlinkAddressDump::LinuxNetlinkAddressDump() = default;

LinuxNetlinkAddressDump::~LinuxNetlinkAddressDump() { close(); }

LinuxNetlinkAddressDump::ParseResult LinuxNetlinkAddressDump::parseDatagram(std::span<const std::byte> datagram,
                                                                            std::uint32_t sequence,
                                                                            const Visitor& visit) {
    while (datagram.size() >= kMessageHeaderSize) {
        const auto header = load<nlmsghdr>(datagram, 0);
        // A length that leaves the datagram: nothing after it can be found.
        if (header.nlmsg_len < kMessageHeaderSize || header.nlmsg_len > datagram.size()) break;
        const auto message = datagram.subspan(0, header.nlmsg_len);
        datagram = datagram.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size()));
        if (header.nlmsg_seq != sequence) continue;  // left over from an earlier dump
        if (header.nlmsg_type == NLMSG_DONE) return ParseResult::done;
        if (header.nlmsg_type == NLMSG_ERROR) return ParseResult::failed;
        if (header.nlmsg_type != RTM_NEWADDR) continue;
        const auto payload = message.subspan(kMessageHeaderSize);
        if (payload.size() < kAddressHeaderSize) continue;
        const auto address = load<ifaddrmsg>(payload, 0);
        visitAddress(address, payload.subspan(std::min(NLMSG_ALIGN(kAddressHeaderSize), payload.size())), visit);
    }
    return ParseResult::more;
}

bool LinuxNetlinkAddressDump::open() {
    if (socket_ >= 0) return true;
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket_ < 0) return false;
    timeval timeout{0, kReceiveTimeoutMicroseconds};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close();
        return false;
    }
    buffer_.resize(kReceiveBufferSize);
    return true;
}

void LinuxNetlinkAddressDump::close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

bool LinuxNetlinkAddressDump::dump(const Visitor& visit) {
    if (!open()) return false;
    // Answers left from a dump that failed half way are dropped first.
    while (::recv(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT) > 0) {
    }

    struct {
        nlmsghdr header;
        ifaddrmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++sequence_;
    request.body.ifa_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof request)) {
        // A socket that cannot send is opened anew next time.
        close();
        return false;
    }

    for (int datagrams = 0; datagrams < kMaximumDatagramsPerDump; ++datagrams) {
        sockaddr_nl sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t received = ::recvfrom(socket_, buffer_.data(), buffer_.size(), MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (received < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A datagram larger than the buffer was cut short: the dump is incomplete.
        if (static_cast<std::size_t>(received) > buffer_.size()) return false;
        if (sender.nl_pid != 0) continue;  // only the kernel answers
        switch (parseDatagram(std::span(buffer_.data(), static_cast<std::size_t>(received)), sequence_, visit)) {
            case ParseResult::more:
                break;
            case ParseResult::done:
                return true;
            case ParseResult::failed:
                return false;
        }
    }
    return false;
}

bool LinuxNetlinkAddressDump::interfaceName(std::uint32_t index, std::string& name) {
    name.clear();
    if (!open() || index == 0 || index > static_cast<std::uint32_t>(INT32_MAX)) return false;
    ifreq request{};
    request.ifr_ifindex = static_cast<int>(index);
    if (::ioctl(socket_, SIOCGIFNAME, &request) != 0) return false;
    request.ifr_name[IFNAMSIZ - 1] = '\0';
    name.assign(request.ifr_name);
    return !name.empty();
}

}  // namespace vantrel
