/*
 * Each request is kept as a shared State record in `states_`, indexed by the order of get() calls.
 * The returned Task shares that record, and the test decides answers by index through respond() or
 * fail(), or the manual run loop fires the request's deadline timer. complete() marks an answer
 * decided at once but delivers it on the run loop's next turn, and delivery is skipped if the
 * request was cancelled meanwhile. Cancelling, including by destroying the task, drops the
 * deadline and the completion.
 */
#include "tests/support/FakeHTTPClient.h"

#include <stdexcept>

namespace vantrel::test {

struct FakeHTTPClient::State {
    KVXHTTPRequest request;
    Completion completion;
    std::unique_ptr<KVXTimer> deadline;
    bool cancelled = false;
    bool completed = false;  // an answer is decided (maybe not yet delivered)
    bool delivered = false;
    bool pending() const { return !cancelled && !completed; }
};

class FakeHTTPClient::Task : public KVXHTTPTask {
public:
    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Task() override { cancel(); }
    void cancel() override {
        // After delivery a cancel, such as the task's destruction from inside its own completion,
        // leaves `cancelled` false, so requests() still reports the request as answered.
        if (!state_->delivered) state_->cancelled = true;
        state_->deadline.reset();
        state_->completion = nullptr;
    }

private:
    std::shared_ptr<State> state_;
};

FakeHTTPClient::FakeHTTPClient(std::shared_ptr<KVXManualRunLoop> runLoop) : runLoop_(std::move(runLoop)) {}

FakeHTTPClient::~FakeHTTPClient() {
    // Drops every deadline timer, each of whose callbacks captures this client.
    for (auto& state : states_) state->deadline.reset();
}

std::unique_ptr<KVXHTTPTask> FakeHTTPClient::get(const KVXHTTPRequest& request, Completion completion) {
    auto state = std::make_shared<State>();
    state->request = request;
    state->completion = std::move(completion);
    const std::size_t index = states_.size();
    states_.push_back(state);
    // A non-HTTP URL still goes through complete(), so its invalid-URL error also arrives on the
    // next turn.
    if (!isHTTPURL(request.url)) {
        complete(index, {KVXHTTPError::invalidURL, describe(KVXHTTPError::invalidURL), 0, {}});
    } else {
        std::weak_ptr<State> weak = state;
        state->deadline = runLoop_->scheduledTimer(request.timeout, false, 0, [this, weak, index] {
            // The weak pointer and the pending() check make a deadline that fires after a response
            // or a cancel do nothing.
            if (auto s = weak.lock(); s && s->pending())
                complete(index, {KVXHTTPError::timedOut, describe(KVXHTTPError::timedOut), 0, {}});
        });
    }
    return std::make_unique<Task>(std::move(state));
}

std::vector<FakeHTTPClient::Record> FakeHTTPClient::requests() const {
    std::vector<Record> records;
    for (const auto& state : states_) records.push_back({state->request, state->cancelled, state->completed});
    return records;
}

std::size_t FakeHTTPClient::pendingCount() const {
    std::size_t count = 0;
    for (const auto& state : states_) count += state->pending() ? 1 : 0;
    return count;
}

std::size_t FakeHTTPClient::lastIndex() const {
    if (states_.empty()) throw std::logic_error("FakeHTTPClient: no request was made");
    return states_.size() - 1;
}

void FakeHTTPClient::respond(std::size_t index, int status, std::string body) {
    // The bounds check here only guards the size test; an out-of-range index goes on to
    // complete(), which throws. Example: with a cap of 4, the body "hello" gives tooLarge with the
    // status kept and no body.
    if (index < states_.size() && body.size() > states_[index]->request.maximumBodySize)
        return complete(index, {KVXHTTPError::tooLarge, describe(KVXHTTPError::tooLarge), status, {}});
    complete(index, {KVXHTTPError::none, {}, status, std::move(body)});
}

void FakeHTTPClient::fail(std::size_t index, KVXHTTPError error, std::string description) {
    complete(index, {error, description.empty() ? describe(error) : std::move(description), 0, {}});
}

void FakeHTTPClient::complete(std::size_t index, KVXHTTPResponse response) {
    if (index >= states_.size() || !states_[index]->pending())
        throw std::logic_error("FakeHTTPClient: request " + std::to_string(index) + " is not pending");
    auto state = states_[index];
    // Set before delivery, so pendingCount() drops at once and a second respond() to the same
    // index throws.
    state->completed = true;
    runLoop_->performAfterDelay(0, [weak = std::weak_ptr<State>(state), response = std::move(response)] {
        auto s = weak.lock();
        if (!s || s->cancelled || !s->completion) return;
        s->deadline.reset();
        s->delivered = true;
        // The completion may destroy the task: it runs from a local copy.
        Completion completion = std::move(s->completion);
        s->completion = nullptr;
        completion(response);
    });
}

}  // namespace vantrel::test
