#pragma once

// A session with the Linux network configuration store. Values are read
// afresh on every request. Once the global IPv4 key is asked for, a routing
// socket (links, IPv4 addresses, IPv4 routes) is watched on the run loop:
// each burst of messages is read to the end, the value is computed again, and
// one announcement is made only when it differs from the last one announced
// (or the one in force when listening began). The messages themselves are not
// read: any of them, or their loss (ENOBUFS), only means "look again".

#include <memory>
#include <string>
#include <vector>

#include "foundation/KVXRunLoop.h"
#include "instruments/KVXNetworkConfigurationStore.h"

namespace vantrel {

class LinuxNetworkConfigurationSession : public KVXNetworkConfigurationStore::Session {
public:
    using ValueReader = std::function<KVXValue(std::string_view key)>;
    using SocketOpener = std::function<int()>;

    // Messages read in one turn of the loop at most; the rest wait for the
    // next turn, so that a flood of changes cannot hold the loop.
    static constexpr int kMessagesPerTurn = 4096;

    LinuxNetworkConfigurationSession(std::shared_ptr<KVXRunLoop> runLoop,
                                     KVXNetworkConfigurationStore::ChangeCallback callback, ValueReader readValue,
                                     SocketOpener openSocket);
    ~LinuxNetworkConfigurationSession() override;
    LinuxNetworkConfigurationSession(const LinuxNetworkConfigurationSession&) = delete;
    LinuxNetworkConfigurationSession& operator=(const LinuxNetworkConfigurationSession&) = delete;

    KVXValue copyValue(std::string_view key) override;
    // Keys other than the global IPv4 key are accepted and never announced.
    // False, after a log line, when the routing socket cannot be opened.
    bool setNotificationKeys(const std::vector<std::string>& keys) override;

    bool isListening() const { return fd_ >= 0; }

    // Reads every pending message, then announces a changed value. The watch
    // calls it whenever the socket is readable.
    void drain();

private:
    void stopListening();

    std::shared_ptr<KVXRunLoop> runLoop_;
    KVXNetworkConfigurationStore::ChangeCallback callback_;
    ValueReader readValue_;
    SocketOpener openSocket_;
    int fd_ = -1;
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> watch_;
    KVXValue announced_;  // the global IPv4 value last announced
};

}  // namespace vantrel
