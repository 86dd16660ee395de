/*
 * Implements the readers of KVXValue over a std::variant whose alternatives follow the order of
 * Type, so type() is simply the variant's index. The numeric reads convert freely among bool,
 * integer and real. The typed reads return a reference into the storage, or to a file-level empty
 * constant when the type differs, so callers always get something valid to read. description walks
 * arrays and dictionaries recursively to build one line.
 */
#include "foundation/KVXValue.h"

#include <chrono>

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace vantrel {

namespace {
// Fallbacks that live for the whole program, so a reference handed out for a mismatched type never
// dangles.
const std::string kEmptyString;
const KVXData kEmptyData;
const KVXArray kEmptyArray;
const KVXDictionary kEmptyDictionary;

// NaN gives 0. The double 9223372036854775807.0 rounds up to 2^63, so ">=" catches every value the
// cast could not hold. So 1e19 gives INT64_MAX, and -3.7 truncates to -3.
std::int64_t saturatingInteger(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Escapes only quotes and backslashes; every other byte, newlines included, is copied as it is.
void appendQuoted(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// Produces, for example, {"a" = (1, "x"); "b" = <3 bytes>}. Dictionary keys come out in sorted
// order, because the std::map keeps them sorted.
void appendDescription(std::string& out, const KVXValue& v) {
    switch (v.type()) {
        case KVXValue::Type::Null:
            out += "null";
            break;
        case KVXValue::Type::Bool:
            out += v.boolValue() ? "true" : "false";
            break;
        case KVXValue::Type::Integer:
            out += fmt::format("{}", v.integerValue());
            break;
        case KVXValue::Type::Real:
            out += fmt::format("{}", v.doubleValue());
            break;
        case KVXValue::Type::String:
            appendQuoted(out, v.stringValue());
            break;
        case KVXValue::Type::Data:
            out += fmt::format("<{} bytes>", v.dataValue().size());
            break;
        case KVXValue::Type::Date:
            // The date is printed as seconds since the reference date, not since 1970.
            out += fmt::format("@{}", v.dateValue().secondsSinceReferenceDate);
            break;
        case KVXValue::Type::Array: {
            out += '(';
            bool first = true;
            for (const auto& e : v.arrayValue()) {
                if (!first) out += ", ";
                first = false;
                appendDescription(out, e);
            }
            out += ')';
            break;
        }
        case KVXValue::Type::Dictionary: {
            out += '{';
            bool first = true;
            for (const auto& [k, e] : v.dictionaryValue()) {
                if (!first) out += "; ";
                first = false;
                appendQuoted(out, k);
                out += " = ";
                appendDescription(out, e);
            }
            out += '}';
            break;
        }
    }
}
}  // namespace

// Any non-zero number reads true, NaN included, since NaN != 0.0. A string such as "true" reads
// false.
bool KVXValue::boolValue() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(storage_);
        case Type::Integer:
            return std::get<std::int64_t>(storage_) != 0;
        case Type::Real:
            return std::get<double>(storage_) != 0.0;
        default:
            return false;
    }
}

std::int64_t KVXValue::integerValue() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(storage_) ? 1 : 0;
        case Type::Integer:
            return std::get<std::int64_t>(storage_);
        case Type::Real:
            return saturatingInteger(std::get<double>(storage_));
        default:
            return 0;
    }
}

double KVXValue::doubleValue() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(storage_) ? 1.0 : 0.0;
        case Type::Integer:
            // Integers above 2^53 in size may lose precision when turned into a double.
            return static_cast<double>(std::get<std::int64_t>(storage_));
        case Type::Real:
            return std::get<double>(storage_);
        default:
            return 0.0;
    }
}

// get_if gives null for any other alternative, and the shared empty string is returned instead.
const std::string& KVXValue::stringValue() const {
    const auto* s = std::get_if<std::string>(&storage_);
    return s ? *s : kEmptyString;
}

const KVXData& KVXValue::dataValue() const {
    const auto* d = std::get_if<KVXData>(&storage_);
    return d ? *d : kEmptyData;
}

// The system clock counts from 1970, so taking away the offset gives seconds since the reference
// date. duration<double> keeps the fractions of a second.
KVXDate KVXDate::now() {
    const auto since1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    return KVXDate{since1970.count() - kSecondsFrom1970ToReferenceDate};
}

// Returned by value. A value of another type reads as the reference date itself, 0 seconds.
KVXDate KVXValue::dateValue() const {
    const auto* d = std::get_if<KVXDate>(&storage_);
    return d ? *d : KVXDate{};
}

const KVXArray& KVXValue::arrayValue() const {
    const auto* a = std::get_if<KVXArray>(&storage_);
    return a ? *a : kEmptyArray;
}

const KVXDictionary& KVXValue::dictionaryValue() const {
    const auto* d = std::get_if<KVXDictionary>(&storage_);
    return d ? *d : kEmptyDictionary;
}

// Behaves like KVXFind, but a value that is not a dictionary gives null. The transparent
// std::less<> lets the string_view key be looked up without building a std::string.
const KVXValue* KVXValue::find(std::string_view key) const {
    const auto* d = std::get_if<KVXDictionary>(&storage_);
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

// Fills one string through appendDescription, which calls itself for each nested element.
std::string KVXValue::description() const {
    std::string out;
    appendDescription(out, *this);
    return out;
}

}  // namespace vantrel
