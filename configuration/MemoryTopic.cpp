#include "configuration/MemoryTopic.h"

#include <algorithm>

#include "instruments/KVXMemoryInstrument.h"

namespace vantrel {

MemoryTopic::MemoryTopic() : MemoryTopic(KVXMemoryInstrument::terminologyStyleRecommendedForRunningSystem()) {}

MemoryTopic::MemoryTopic(std::uint64_t recommendedTerminologyStyle)
    : MonitorPreviewTopic(std::string(kClassName)),
      // The pop-up has no item beyond the newest style.
      recommendedStyle_(std::min<std::uint64_t>(recommendedTerminologyStyle, kNumberOfTerminologyStyles - 1)) {}

void MemoryTopic::init(KVXTopicPageLoader* pageLoader) {
    MonitorPreviewTopic::init(pageLoader);

    const auto flag = [this](std::string_view key) {
        const auto value = storedValueForKey(key);
        return value && value->isNumber() && value->boolValue();
    };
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
        const auto byte = static_cast<std::int8_t>(stored->integerValue() & 0xFF);
        style = byte < 0 ? recommended : std::min(byte, recommended);
    }
    setMemoryTerminologyStyle(style);
}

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
    setStoredValueForKey(KVXValue(static_cast<int>(style)), kMemoryTerminologyKey);
    didChangeProperty(kMemoryTerminologyStyleProperty);
}

bool MemoryTopic::isTerminologyStyleSelectable(std::int64_t style) const {
    return style >= 0 && style < kNumberOfTerminologyStyles && static_cast<std::uint64_t>(style) <= recommendedStyle_;
}

}  // namespace vantrel
