/*
 * Turns a byte count into display text by dividing it by 1024, or by 1000 in mode 2, until it is
 * below the divisor. The unit comes from the table row for the mode and the column for the number
 * of divisions, is translated through the main bundle, and the number is formatted with the global
 * locale. The mode is read from preferences on every call, so a changed setting applies at once.
 */
#include "menubar/CDP.h"

#include <cmath>
#include <locale>

#include <fmt/format.h>

#include "foundation/KVXBundle.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"

namespace vantrel {

namespace {
// Rows are indexed by display mode 0, 1 and 2; columns by the number of divisions, from bytes up
// to exabytes.
constexpr const char* kMemoryUnits[3][7] = {
    {" B", "KB", "MB", "GB", "TB", "PB", "EB"},
    {" B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"},
    {" B", "kB", "MB", "GB", "TB", "PB", "EB"},
};
}  // namespace

int CDP::memoryDisplayMode() {
    KVXServices& services = KVXServices::current();
    // Without a preferences store the mode is 0.
    if (!services.preferences) return 0;
    KVXDictionary domain = services.preferences->copyDomain(services.identifier(), KVXPreferencesScope::AnyHost);
    auto it = domain.find(defaultsKeyForMemoryDisplayMode());
    if (it == domain.end() || !it->second.isNumber()) return 0;
    std::int64_t mode = it->second.integerValue();
    // Any other stored number, such as 5 or -1, counts as 0, which keeps the row index within the
    // three rows of kMemoryUnits.
    return (mode == 1 || mode == 2) ? static_cast<int>(mode) : 0;
}

std::string CDP::localizedUnitForKey(std::string_view key) {
    KVXServices& services = KVXServices::current();
    // Without a main bundle the key is used untranslated.
    if (!services.mainBundle) return std::string(key);
    return services.mainBundle->localizedString(key, key, "");
}

std::string CDP::displayTextForMemorySize(std::uint64_t bytes) { return displayTextForMemorySizeAccuracy(bytes, 1); }

std::string CDP::displayTextForMemorySizeAccuracy(std::uint64_t bytes, int accuracy) {
    const int mode = memoryDisplayMode();
    const double divisor = mode == 2 ? 1000.0 : 1024.0;
    double value = static_cast<double>(bytes);
    int step = 0;
    // Capped at 6 divisions to stay within the seven columns. For example, 1536 bytes in mode 0 is
    // divided once, giving 1.5 and "KB".
    while (value >= divisor && step < 6) {
        value /= divisor;
        ++step;
    }
    const std::string unit = localizedUnitForKey(kMemoryUnits[mode][step]);
    // A default-constructed locale is a copy of the global one, so the L formats use its decimal
    // separator.
    const std::locale locale;
    if (value == std::floor(value)) return fmt::format(locale, "{:Lg} {}", value, unit);
    switch (accuracy) {
        case 2: return fmt::format(locale, "{:4.2Lf} {}", value, unit);
        case 3: return fmt::format(locale, "{:5.3Lf} {}", value, unit);
        // Accuracy 1 and every value other than 2 or 3 give one fraction digit.
        default: return fmt::format(locale, "{:3.1Lf} {}", value, unit);
    }
}

}  // namespace vantrel
