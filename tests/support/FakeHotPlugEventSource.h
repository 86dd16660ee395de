#pragma once

// Hot-plug hints a test gives by hand, and whether anybody still listens. A
// listening token may outlive the source.

#include <memory>
#include <string_view>

#include "instruments/KVXHotPlugEventSource.h"

namespace vantrel::test {

class FakeHotPlugEventSource : public KVXHotPlugEventSource {
public:
    std::unique_ptr<Listening> listen(std::shared_ptr<KVXRunLoop>, Hint hint) override {
        *hint_ = std::move(hint);
        return std::make_unique<Token>(hint_);
    }
    bool isListenedTo() const { return static_cast<bool>(*hint_); }
    void hint(std::string_view kind) const {
        if (*hint_) (*hint_)(kind);
    }

private:
    class Token : public Listening {
    public:
        explicit Token(std::weak_ptr<Hint> hint) : hint_(std::move(hint)) {}
        ~Token() override {
            if (auto hint = hint_.lock()) *hint = nullptr;
        }

    private:
        std::weak_ptr<Hint> hint_;
    };

    std::shared_ptr<Hint> hint_ = std::make_shared<Hint>();
};

}  // namespace vantrel::test
