/*
 * Keeps the memory item's five switches and its terminology style as fields mirrored into the
 * topic's stored values, and builds the page controls bound to them. init reads the stored values
 * once and pushes each through its setter, so the field, the stored value and the observers agree
 * from the start. After that, every change, from the page or from code, goes through the same
 * setters. The terminology style is capped by the recommended style fixed at construction, which
 * both init and the pop-up's selectability check consult.
 */
#include "configuration/MemoryTopic.h"

#include <algorithm>

#include "instruments/KVXMemoryInstrument.h"

namespace vantrel {

// Delegates, so the cap on the recommended style applies to the system's value as well.
MemoryTopic::MemoryTopic() : MemoryTopic(KVXMemoryInstrument::terminologyStyleRecommendedForRunningSystem()) {}

// For example, a recommendation of 5 is kept as 2, the last index the pop-up offers.
MemoryTopic::MemoryTopic(std::uint64_t recommendedTerminologyStyle)
    : MonitorPreviewTopic(std::string(kClassName)),
      // The pop-up has no item beyond the newest style.
      recommendedStyle_(std::min<std::uint64_t>(recommendedTerminologyStyle, kNumberOfTerminologyStyles - 1)) {}

void MemoryTopic::init(KVXTopicPageLoader* pageLoader) {
    MonitorPreviewTopic::init(pageLoader);

    // Only a stored number counts. An absent value, or a value of another type, reads as false
    // whatever boolValue would say of it.
    const auto flag = [this](std::string_view key) {
        const auto value = storedValueForKey(key);
        return value && value->isNumber() && value->boolValue();
    };
    // Each setter writes its value back, so after init every key holds a plain boolean and
    // observers have heard of each one.
    setIsHandlingInactiveAsFree(flag(kHandleInactiveAsFreeKey));
    setIsShowingTop5Processes(flag(kShowTopProcessesKey));
    setIsShowingMemoryBySize(flag(kShowMemoryBySizeKey));
    setIsShowingMenuGraph(flag(kShowMenuGraphKey));
    setIsShowingSwapsAsBytes(flag(kShowSwapsAsBytesKey));

    // The stored style as a signed byte (as the agent reads it); a style the
    // running system does not know yet is lowered to the recommended one.
    const auto recommended = static_cast<std::int8_t>(recommendedStyle_);
    std::int8_t style = recommended;
    if (const auto stored = storedValueForKey(kMemoryTerminologyKey); stored && stored->isNumber()) {
        // Only the low byte of the stored integer is kept, read as signed. With recommended 1, a
        // stored 2 becomes 1 and a stored 0 stays 0. A stored 255 becomes -1 and so falls back to
        // 1.
        const auto byte = static_cast<std::int8_t>(stored->integerValue() & 0xFF);
        style = byte < 0 ? recommended : std::min(byte, recommended);
    }
    // Always called, so a missing or capped style is written back to storage.
    setMemoryTerminologyStyle(style);
}

// The field and the stored value are both updated before observers are told, so an observer may
// read either one.
void MemoryTopic::setFlag(bool& field, bool value, std::string_view key) {
    field = value;
    setStoredValueForKey(KVXValue(value), key);
    didChangeProperty(key);
}

void MemoryTopic::setIsHandlingInactiveAsFree(bool handling) {
    setFlag(isHandlingInactiveAsFree_, handling, kHandleInactiveAsFreeKey);
}

void MemoryTopic::setIsShowingTop5Processes(bool showing) {
    setFlag(isShowingTop5Processes_, showing, kShowTopProcessesKey);
}

void MemoryTopic::setIsShowingMemoryBySize(bool showing) {
    setFlag(isShowingMemoryBySize_, showing, kShowMemoryBySizeKey);
}

void MemoryTopic::setIsShowingMenuGraph(bool showing) { setFlag(isShowingMenuGraph_, showing, kShowMenuGraphKey); }

void MemoryTopic::setIsShowingSwapsAsBytes(bool showing) {
    setFlag(isShowingSwapsAsBytes_, showing, kShowSwapsAsBytesKey);
}

void MemoryTopic::setMemoryTerminologyStyle(std::int8_t style) {
    memoryTerminologyStyle_ = style;
    // Widened to int for storage and not range-checked here. init and the pop-up's setter only
    // pass styles from 0 up to the recommended one.
    setStoredValueForKey(KVXValue(static_cast<int>(style)), kMemoryTerminologyKey);
    // Observers get the property name here, not the storage key as with the switches.
    didChangeProperty(kMemoryTerminologyStyleProperty);
}

KVXPageContent MemoryTopic::pageContent() {
    struct Flag {
        std::string_view key;
        const char* title;
        bool (MemoryTopic::*get)() const;
        void (MemoryTopic::*set)(bool);
    };
    // Each row pairs a local key with the getter and setter it drives. The page's switches follow
    // this order.
    static constexpr Flag kFlags[] = {
        {kHandleInactiveAsFreeKey, "Count inactive memory as free", &MemoryTopic::isHandlingInactiveAsFree,
         &MemoryTopic::setIsHandlingInactiveAsFree},
        {kShowTopProcessesKey, "Show the processes using most memory in the menu", &MemoryTopic::isShowingTop5Processes,
         &MemoryTopic::setIsShowingTop5Processes},
        {kShowMemoryBySizeKey, "Show amounts as sizes instead of percentages", &MemoryTopic::isShowingMemoryBySize,
         &MemoryTopic::setIsShowingMemoryBySize},
        {kShowMenuGraphKey, "Show a history graph in the menu", &MemoryTopic::isShowingMenuGraph,
         &MemoryTopic::setIsShowingMenuGraph},
        {kShowSwapsAsBytesKey, "Show swap activity in bytes instead of pages", &MemoryTopic::isShowingSwapsAsBytes,
         &MemoryTopic::setIsShowingSwapsAsBytes},
    };
    // The lambdas capture this, so the content must not outlive the topic. Switch changes go
    // through the member setters, so they also store and notify.
    KVXPageContent content;
    // A switch is named after its local key.
    for (const Flag& flag : kFlags)
        content.options.emplace_back(KVXPageSwitch{
            .objectName = std::string(flag.key),
            .title = flag.title,
            .key = topicUserDefaultsKeyForKey(flag.key),
            .get = [this, get = flag.get] { return (this->*get)(); },
            .set = [this, set = flag.set](bool on) { (this->*set)(on); },
        });

    // The entry's value is the style.
    const char* const styles[kNumberOfTerminologyStyles] = {
        "Active and inactive (kernel, active, inactive, free, total)",
        "By use, with free pages (anonymous, cache, kernel, free)",
        "By use, with available memory (anonymous, kernel, cache, available)",
    };
    KVXPageChoice terminology{
        .objectName = "memoryTerminology",
        .label = "Memory categories:",
        .key = topicUserDefaultsKeyForKey(kMemoryTerminologyKey),
        .get = [this] { return static_cast<std::int64_t>(memoryTerminologyStyle()); },
        .set =
            [this](std::int64_t style) {
                // A style beyond the recommended one is dropped here rather than stored.
                if (isTerminologyStyleSelectable(style)) setMemoryTerminologyStyle(static_cast<std::int8_t>(style));
            },
    };
    // Every style is listed, but the ones above the recommended style are disabled. With
    // recommended 1, the third item shows but cannot be chosen.
    for (std::int64_t style = 0; style < kNumberOfTerminologyStyles; ++style)
        terminology.items.push_back({style, styles[style], isTerminologyStyleSelectable(style)});
    content.options.emplace_back(
        KVXPageGroup{.arrangement = KVXPageGroup::Arrangement::Row, .elements = {std::move(terminology)}});
    return content;
}

bool MemoryTopic::isTerminologyStyleSelectable(std::int64_t style) const {
    // The sign is checked before the unsigned cast, so a negative style cannot wrap into a huge
    // value and then pass the comparison.
    return style >= 0 && style < kNumberOfTerminologyStyles && static_cast<std::uint64_t>(style) <= recommendedStyle_;
}

}  // namespace vantrel
