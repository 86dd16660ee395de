#include "platform/linux/LinuxNetworkConfigurationSession.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <linux/netlink.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/KVXLog.h"
#include "platform/linux/LinuxNetlinkReceive.h"

namespace vantrel {

namespace {
// Only whether a message came matters, not what it says: a small buffer
// does (a longer message is cut, which is harmless here).
constexpr std::size_t kReceiveBytes = 512;
}  // namespace

LinuxNetworkConfigurationSession::LinuxNetworkConfigurationSession(
    std::shared_ptr<KVXRunLoop> runLoop, KVXNetworkConfigurationStore::ChangeCallback callback, ValueReader readValue,
    SocketOpener openSocket)
    : runLoop_(std::move(runLoop)),
      callback_(std::move(callback)),
      readValue_(std::move(readValue)),
      openSocket_(std::move(openSocket)) {
    if (!runLoop_ || !readValue_ || !openSocket_) throw std::logic_error("session parts missing");
}

LinuxNetworkConfigurationSession::~LinuxNetworkConfigurationSession() { stopListening(); }

KVXValue LinuxNetworkConfigurationSession::copyValue(std::string_view key) { return readValue_(key); }

bool LinuxNetworkConfigurationSession::setNotificationKeys(const std::vector<std::string>& keys) {
    const bool wanted = std::find(keys.begin(), keys.end(), KVXNetworkConfigurationStore::kGlobalIPv4Key) != keys.end();
    if (!wanted) {
        stopListening();
        return true;
    }
    if (fd_ >= 0) return true;
    fd_ = openSocket_();
    if (fd_ < 0) {
        KVXLog::write(fmt::format(
            "LinuxNetworkConfigurationStore: cannot listen to the kernel's routing changes ({}); changes of the "
            "network configuration are not noticed.\n",
            std::strerror(errno)));
        fd_ = -1;
        return false;
    }
    // Listening starts from the value in force now: only later changes count.
    announced_ = readValue_(KVXNetworkConfigurationStore::kGlobalIPv4Key);
    watch_ = runLoop_->watchFileDescriptor(fd_, [this] { drain(); });
    return true;
}

void LinuxNetworkConfigurationSession::stopListening() {
    watch_.reset();  // before the descriptor closes
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void LinuxNetworkConfigurationSession::drain() {
    if (fd_ < 0) return;
    bool lookAgain = false;
    char buffer[kReceiveBytes];
    for (int count = 0; count < kMessagesPerTurn; ++count) {
        const LinuxNetlinkDatagram datagram = receiveNetlinkDatagram(fd_, buffer);
        using Kind = LinuxNetlinkDatagram::Kind;
        if (datagram.kind == Kind::lost) {
            // Messages were lost: whatever they said, looking again finds
            // it. Reading goes on with what is still queued.
            KVXLog::writeLimited("LinuxNetworkConfigurationStore.lost",
                                 "LinuxNetworkConfigurationStore: routing changes were lost (receive buffer "
                                 "full); reading the configuration again.\n");
            lookAgain = true;
            continue;
        }
        if (datagram.kind == Kind::failed)
            KVXLog::writeLimited("LinuxNetworkConfigurationStore.read",
                                 fmt::format("LinuxNetworkConfigurationStore: cannot read a routing change ({}).\n",
                                             std::strerror(errno)));
        if (datagram.kind == Kind::failed || datagram.kind == Kind::empty) break;
        // Whatever the kernel says, the configuration is read again; nobody
        // else is listened to.
        if (datagram.kind == Kind::kernel) lookAgain = true;
    }
    if (!lookAgain) return;
    KVXValue value = readValue_(KVXNetworkConfigurationStore::kGlobalIPv4Key);
    if (value == announced_) return;
    announced_ = std::move(value);
    // Last: the callback may end this session.
    if (callback_) {
        const auto callback = callback_;
        callback({std::string(KVXNetworkConfigurationStore::kGlobalIPv4Key)});
    }
}

}  // namespace vantrel
