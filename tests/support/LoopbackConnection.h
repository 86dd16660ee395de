#pragma once

// A connected TCP pair on the loopback interface. Urgent data sent on one end
// is an exceptional condition (POLLPRI) on the other, apart from normal data
// (POLLIN): tests of watches for either kind use it.

namespace vantrel::test {

class LoopbackConnection {
public:
    LoopbackConnection();
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    // False where the sandbox allows no loopback connection.
    bool isConnected() const { return receiver_ >= 0; }
    // The receiving end, non-blocking.
    int receiver() const { return receiver_; }
    // Sends one byte, as urgent data when `urgent`, and waits until it has
    // arrived (at once on the loopback; the wait guards against a busy machine).
    void send(char byte, bool urgent) const;

private:
    int sender_ = -1;
    int receiver_ = -1;
};

}  // namespace vantrel::test
