#pragma once

// A version text such as "2.9.3": one to four groups of one to nine decimal
// digits separated by dots. Versions compare group by group as numbers, a
// missing group counting as 0, so 2.10 is newer than 2.9 and 2.5 equals 2.5.0.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

class KVXVersionNumber {
public:
    static constexpr std::size_t kMaximumGroups = 4;
    static constexpr std::size_t kMaximumDigitsPerGroup = 9;

    // nullopt for anything but a valid version text (no signs, spaces,
    // letters, empty groups or leading/trailing dots).
    static std::optional<KVXVersionNumber> parse(std::string_view text);

    std::uint32_t group(std::size_t index) const { return index < kMaximumGroups ? groups_[index] : 0; }

    friend std::strong_ordering operator<=>(const KVXVersionNumber&, const KVXVersionNumber&) = default;
    friend bool operator==(const KVXVersionNumber&, const KVXVersionNumber&) = default;

private:
    std::array<std::uint32_t, kMaximumGroups> groups_{};
};

}  // namespace vantrel
