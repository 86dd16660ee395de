/*
 * Maps a row's optional flag value to the marker column's text and logs any value that is not a
 * boolean.
 */
#include "configuration/KVXBoolToAPFSMarkerTransformer.h"

#include <fmt/format.h>

#include "foundation/KVXLog.h"

namespace vantrel {

namespace {
// Gives a readable type name for the log line; "unknown" covers any value outside the listed
// types.
const char* typeName(KVXValue::Type type) {
    switch (type) {
        case KVXValue::Type::Null:
            return "null";
        case KVXValue::Type::Bool:
            return "boolean";
        case KVXValue::Type::Integer:
            return "integer";
        case KVXValue::Type::Real:
            return "real";
        case KVXValue::Type::String:
            return "string";
        case KVXValue::Type::Data:
            return "data";
        case KVXValue::Type::Date:
            return "date";
        case KVXValue::Type::Array:
            return "array";
        case KVXValue::Type::Dictionary:
            return "dictionary";
    }
    return "unknown";
}
}  // namespace

std::optional<std::string> KVXBoolToAPFSMarkerTransformer::transformedValue(const KVXValue* value) {
    if (!value || value->isNull()) return std::nullopt;
    if (value->isBool()) return value->boolValue() ? std::string(kMarker) : std::string();
    // The log names the actual type, for example "integer", and the caller still gets an empty
    // text rather than none.
    KVXLog::write(fmt::format("{}: value of class {} cannot hold a boolean value.\n", kName, typeName(value->type())));
    return std::string();
}

}  // namespace vantrel
