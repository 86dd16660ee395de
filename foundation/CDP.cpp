/*
 * Formats byte counts as short text with units, in three unit families chosen by a memory display
 * mode from the preferences store. Mode 1 divides by 1024 and uses KiB-style labels, mode 2
 * divides by 1000 and uses kB labels, and any other value divides by 1024 and uses KB labels. The
 * mode is cached together with the store and identifier it came from, so a replaced store or
 * identifier brings a fresh read. setMemoryDisplayMode overrides the cached mode and
 * invalidateMemoryDisplayMode drops it. Unit labels pass through the main bundle's localization,
 * and numbers go through one shared formatter.
 */
#include "foundation/CDP.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <memory>

#include "foundation/KVXBundle.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"

namespace vantrel {

namespace {

constexpr std::array<const char*, 7> kUnitsMode0 = {" B", "KB", "MB", "GB", "TB", "PB", "EB"};
constexpr std::array<const char*, 7> kUnitsMode1 = {" B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
constexpr std::array<const char*, 7> kUnitsMode2 = {" B", "kB", "MB", "GB", "TB", "PB", "EB"};
constexpr std::array<const char*, 7> kBitUnits = {" Bit", "KBit", "MBit", "GBit", "TBit", "PBit", "EBit"};

struct Scaled {
    double value;
    std::size_t step;
};

// Stops at step 6, the exa label, so a value that large can stay above the divisor there.
Scaled scale(double value, double divisor) {
    std::size_t step = 0;
    while (value >= divisor && step < 6) {
        value /= divisor;
        ++step;
    }
    return {value, step};
}

// The fixed-width form leaves room for "999.9": a value that would show four
// whole digits (1000 to 1023.9 of a 1024-based unit, or 999.95 and more
// rounded to one fraction digit) goes on to the next unit, where it reads
// about 1, instead of running into the label before it.
Scaled scaleWithinFourFigures(double value, double divisor) {
    std::size_t step = 0;
    // 1000 bytes in mode 0: round(10000) reaches 10000, so the value becomes 1000/1024, about
    // 0.977, at step 1; 999 bytes stays at step 0.
    while (std::round(value * 10.0) >= 10000.0 && step < 6) {
        value /= divisor;
        ++step;
    }
    return {value, step};
}

// Any mode other than 1 or 2 uses the mode 0 labels.
const std::array<const char*, 7>& unitsForMode(int mode) {
    if (mode == 1) return kUnitsMode1;
    if (mode == 2) return kUnitsMode2;
    return kUnitsMode0;
}

std::string unitText(const char* key) { return CDP::localizedUnitForKey(std::string_view(key)).value_or(key); }

std::string withSeparator(const std::string& text, char separator) { return text + separator; }

// A missing value, a non-number, or any number but 1 or 2 gives mode 0.
int modeFromValue(const KVXValue* value) {
    if (!value || !value->isNumber()) return 0;
    const std::int64_t mode = value->integerValue();
    return mode == 1 || mode == 2 ? static_cast<int>(mode) : 0;
}

// The mode read or set last, and the store it belongs to: a store installed
// since (a test's, or the program's after start-up) is read afresh.
struct CachedMode {
    std::weak_ptr<KVXPreferencesStore> store;
    std::string identifier;
    std::optional<int> mode;
};

CachedMode& cachedMode() {
    static CachedMode cached;
    return cached;
}

// The cache counts only when it holds a mode, its store is still alive and is the current one, and
// the identifier matches.
bool cacheIsFor(const KVXServices& services) {
    const CachedMode& cached = cachedMode();
    return cached.mode && cached.store.lock() == services.preferences && cached.identifier == services.identifier();
}

}  // namespace

int CDP::memoryDisplayMode() {
    KVXServices& services = KVXServices::current();
    // With no store, mode 0 is returned and the cache is left untouched.
    if (!services.preferences) return 0;
    CachedMode& cached = cachedMode();
    if (cacheIsFor(services)) return *cached.mode;
    const KVXDictionary domain = services.preferences->copyDomain(services.identifier(), KVXPreferencesScope::AnyHost);
    cached = {services.preferences, services.identifier(),
              modeFromValue(KVXFind(domain, defaultsKeyForMemoryDisplayMode()))};
    return *cached.mode;
}

void CDP::setMemoryDisplayMode(const KVXValue& mode) {
    KVXServices& services = KVXServices::current();
    // Records the mode only in the cache, for the current store and identifier; nothing here
    // writes to the store.
    cachedMode() = {services.preferences, services.identifier(), modeFromValue(&mode)};
}

// The next memoryDisplayMode call reads the store again.
void CDP::invalidateMemoryDisplayMode() { cachedMode().mode.reset(); }

KVXNumberFormatter& CDP::sharedNumberFormatter() {
    // Built once on first use. A width of 5 padded with spaces fits values up to "999.9", so the
    // fixed-width texts line up.
    static KVXNumberFormatter formatter = [] {
        KVXNumberFormatter f(KVXNumberFormatter::Style::Decimal);
        f.setMaximumFractionDigits(1);
        f.setMinimumFractionDigits(0);
        f.setFormatWidth(5);
        f.setPaddingCharacter(" ");
        return f;
    }();
    return formatter;
}

std::optional<std::string> CDP::localizedUnitForKey(std::optional<std::string_view> key) {
    if (!key) return std::nullopt;
    const auto& bundle = KVXServices::current().mainBundle;
    // An empty key, or a missing bundle, gives the key back unchanged; only a missing key gives
    // nothing.
    if (!bundle || key->empty()) return std::string(*key);
    return bundle->localizedString(*key, *key, "");
}

std::string CDP::displayTextForMemorySizeAccuracy(std::uint64_t bytes, int accuracy) {
    const int mode = memoryDisplayMode();
    // Uses plain scale, so 1000 bytes in mode 0 stays "1000 B". 1536 bytes in mode 0 is 1.5 at
    // step 1, which accuracy 1 shows as "1.5 KB". Whole values drop their fraction, and any
    // accuracy but 2 or 3 shows one digit.
    const Scaled s = scale(static_cast<double>(bytes), mode == 2 ? 1000.0 : 1024.0);
    std::string number;
    if (s.value == std::floor(s.value)) {
        number = fmt::format("{:g}", s.value);
    } else if (accuracy == 2) {
        number = fmt::format("{:4.2f}", s.value);
    } else if (accuracy == 3) {
        number = fmt::format("{:5.3f}", s.value);
    } else {
        number = fmt::format("{:3.1f}", s.value);
    }
    const std::string& decimal = sharedNumberFormatter().decimalSeparator();
    // fmt always writes '.', which is swapped here for the formatter's decimal separator.
    if (const auto point = number.find('.'); point != std::string::npos && decimal != ".") {
        number.replace(point, 1, decimal);
    }
    return fmt::format("{} {}", number, unitText(unitsForMode(mode)[s.step]));
}

std::string CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(std::uint64_t bytes, bool useTab) {
    const int mode = memoryDisplayMode();
    const Scaled s = scaleWithinFourFigures(static_cast<double>(bytes), mode == 2 ? 1000.0 : 1024.0);
    return withSeparator(sharedNumberFormatter().stringFromNumber(s.value), useTab ? '\t' : ' ') +
           unitText(unitsForMode(mode)[s.step]);
}

std::string CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(std::uint64_t bytes, bool useTab) {
    // In floating point: eight times a count above 2^61 does not fit 64 bits.
    const Scaled s = scaleWithinFourFigures(static_cast<double>(bytes) * 8.0, 1000.0);
    return withSeparator(sharedNumberFormatter().stringFromNumber(s.value), useTab ? '\t' : ' ') +
           unitText(kBitUnits[s.step]);
}

}  // namespace vantrel
