#pragma once

// One value type for settings, registry properties, message payloads and
// resources: the property-list types plus a null marker.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel {

class KVXValue;

using KVXArray = std::vector<KVXValue>;
using KVXDictionary = std::map<std::string, KVXValue, std::less<>>;
using KVXData = std::vector<std::uint8_t>;

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the reference
// date of property lists.
struct KVXDate {
    // Seconds between 1970-01-01 00:00:00 UTC and the reference date.
    static constexpr double kSecondsFrom1970ToReferenceDate = 978307200.0;

    double secondsSinceReferenceDate = 0.0;

    // The present moment by the system's wall clock.
    static KVXDate now();
    double secondsSince1970() const { return secondsSinceReferenceDate + kSecondsFrom1970ToReferenceDate; }
    friend bool operator==(const KVXDate&, const KVXDate&) = default;
};

class KVXValue {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

    KVXValue() = default;  // the null marker
    KVXValue(std::nullptr_t) {}
    KVXValue(bool b) : storage_(b) {}
    KVXValue(int i) : storage_(static_cast<std::int64_t>(i)) {}
    KVXValue(long i) : storage_(static_cast<std::int64_t>(i)) {}
    KVXValue(long long i) : storage_(static_cast<std::int64_t>(i)) {}
    KVXValue(unsigned i) : storage_(static_cast<std::int64_t>(i)) {}
    KVXValue(double d) : storage_(d) {}
    KVXValue(const char* s) : storage_(std::string(s)) {}
    KVXValue(std::string s) : storage_(std::move(s)) {}
    KVXValue(std::string_view s) : storage_(std::string(s)) {}
    KVXValue(KVXData d) : storage_(std::move(d)) {}
    KVXValue(KVXDate d) : storage_(d) {}
    KVXValue(KVXArray a) : storage_(std::move(a)) {}
    KVXValue(KVXDictionary d) : storage_(std::move(d)) {}

    Type type() const { return static_cast<Type>(storage_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    // A bool also answers as a number; a string never does.
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Numeric reads: numbers convert, everything else reads 0 / false.
    bool boolValue() const;
    std::int64_t integerValue() const;  // reals truncate toward zero, saturating
    double doubleValue() const;

    // Typed access; a value of another type answers an empty object.
    const std::string& stringValue() const;
    const KVXData& dataValue() const;
    KVXDate dateValue() const;
    const KVXArray& arrayValue() const;
    const KVXDictionary& dictionaryValue() const;

    // Dictionary member lookup; null when absent or not a dictionary.
    const KVXValue* find(std::string_view key) const;

    // Readable one-line form for logs and reports.
    std::string description() const;

    friend bool operator==(const KVXValue& a, const KVXValue& b) { return a.storage_ == b.storage_; }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, KVXData, KVXDate, KVXArray, KVXDictionary>
        storage_;
};

// Member of a dictionary; null when absent.
inline const KVXValue* KVXFind(const KVXDictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

}  // namespace vantrel
