#pragma once

// An HTTP client that answers from the test. Every request is recorded; the
// test completes it with respond(), or lets the manual clock run past its
// deadline, which completes it as timed out. Completions run on the run loop
// (the next turn), as with the real client.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXHTTPClient.h"
#include "foundation/KVXManualRunLoop.h"

namespace vantrel::test {

class FakeHTTPClient : public KVXHTTPClient {
public:
    explicit FakeHTTPClient(std::shared_ptr<KVXManualRunLoop> runLoop);
    ~FakeHTTPClient() override;

    std::unique_ptr<KVXHTTPTask> get(const KVXHTTPRequest& request, Completion completion) override;

    struct Record {
        KVXHTTPRequest request;
        bool cancelled = false;
        bool completed = false;
    };
    // Every request made so far, in order.
    std::vector<Record> requests() const;
    // Requests neither cancelled nor completed.
    std::size_t pendingCount() const;

    // Completes request `index` on the next turn of the loop with the status
    // and body; a body over the request's cap completes as too large instead,
    // as the real client aborts such a transfer. Throws std::logic_error for
    // a request that is not pending.
    void respond(std::size_t index, int status, std::string body);
    void fail(std::size_t index, KVXHTTPError error, std::string description = {});
    // The same for the last request.
    void respondToLast(int status, std::string body) { respond(lastIndex(), status, std::move(body)); }

private:
    struct State;
    class Task;
    std::size_t lastIndex() const;
    void complete(std::size_t index, KVXHTTPResponse response);

    std::shared_ptr<KVXManualRunLoop> runLoop_;
    std::vector<std::shared_ptr<State>> states_;
};

}  // namespace vantrel::test
