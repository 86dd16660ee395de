#pragma once

// A monitor item of any class name, and an instrument, that write what
// happens to them into a journal, for tests of what drives monitor items.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/KVXMonitorItem.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel::test {

using Journal = std::vector<std::string>;

class JournalInstrument : public KVXSystemInstrument {
public:
    JournalInstrument(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
    void collectNewSample() override { journal_.push_back("sample " + name_); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    Journal& journal_;
};

class JournalMonitorItem : public KVXMonitorItem {
public:
    JournalMonitorItem(std::string className, Journal& journal,
                       std::vector<std::shared_ptr<KVXSystemInstrument>> instruments = {})
        : className_(std::move(className)), journal_(journal) {
        setInstruments(std::move(instruments));
    }
    ~JournalMonitorItem() override { journal_.push_back("destroy " + className_); }

    std::string_view className() const override { return className_; }
    void updateInterface() override {
        journal_.push_back("update " + className_);
        if (onUpdate) onUpdate();
    }
    void openAttachedMenu() override {
        journal_.push_back("open " + className_);
        if (onOpen) onOpen();
    }
    void closeAttachedMenu() override {
        journal_.push_back("close " + className_);
        if (onClose) onClose();
    }
    std::optional<KVXRect> statusItemScreenFrame() const override { return frame; }

    // Replaces the instruments and says so, as items do when their settings change.
    void setInstruments(std::vector<std::shared_ptr<KVXSystemInstrument>> instruments) {
        mutableMonitorInstruments() = std::move(instruments);
        setHasChangedInstruments(true);
    }
    // Replaces them without saying so.
    void setInstrumentsSilently(std::vector<std::shared_ptr<KVXSystemInstrument>> instruments) {
        mutableMonitorInstruments() = std::move(instruments);
    }

    std::function<void()> onUpdate;
    std::function<void()> onOpen;
    std::function<void()> onClose;
    std::optional<KVXRect> frame;

private:
    std::string className_;
    Journal& journal_;
};

}  // namespace vantrel::test
