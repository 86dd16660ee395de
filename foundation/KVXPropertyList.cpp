/*
 * Converts between XML property-list text and KVXValue trees through libplist. On the reading
 * side, fromFile, fromXML and fromXMLQuietly all go through parse. parse screens the text for
 * size, NUL bytes and nesting before libplist sees it, then convert walks the node tree into a
 * KVXValue. The two text readers differ only in turning the failure into a log line or a reason
 * string. On the writing side, toNode builds a libplist tree that toXML serialises, and PlistPtr
 * frees each tree on every exit path.
 */
#include "foundation/KVXPropertyList.h"

#include <plist/plist.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <unistd.h>

#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXLog.h"

namespace vantrel {

namespace {

// Lets unique_ptr own a libplist node; only a tree's root is held this way, and freeing it frees
// the tree.
struct PlistDeleter {
    void operator()(void* node) const {
        if (node) plist_free(static_cast<plist_t>(node));
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Nesting depth of arrays and dictionaries in the text, counted from tags
// before the parser sees it, so that hostile input cannot exhaust the stack.
int nestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    // Each '<' is checked; the final character cannot start a tag name, hence i + 1 < size.
    // Example: "<dict><array/><array></array></dict>" rises to 1 at dict, skips the self-closing
    // array, reaches 2 and falls back to 0, so it returns 2.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '<') continue;
        std::string_view rest = text.substr(i + 1);
        bool closing = !rest.empty() && rest.front() == '/';
        if (closing) rest.remove_prefix(1);
        if (!(rest.starts_with("array") || rest.starts_with("dict"))) continue;
        std::size_t end = rest.find('>');
        bool selfClosing = end != std::string_view::npos && end > 0 && rest[end - 1] == '/';
        // Unbalanced closing tags can drive depth below zero; convert still checks kMaximumDepth
        // on the parsed tree.
        if (closing)
            --depth;
        else if (!selfClosing)
            deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

// Maps a libplist node to a KVXValue recursively, with depth 0 at the root. A level beyond
// kMaximumDepth, or any failing child, makes the whole result nullopt.
std::optional<KVXValue> convert(plist_t node, int depth) {
    if (depth > KVXPropertyList::kMaximumDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return KVXValue(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Values above the largest long long wrap to negative numbers through this cast.
            return KVXValue(static_cast<long long>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return KVXValue(d);
        }
        case PLIST_STRING: {
            // Read with the stored length: the copying getter asserts (and so
            // aborts) when the text holds a NUL byte.
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            std::string_view text(s ? s : "", s ? static_cast<std::size_t>(length) : 0);
            if (text.find('\0') != std::string_view::npos) return std::nullopt;
            return KVXValue(std::string(text));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
            // A null data pointer gives an empty KVXData instead of a read through null.
            return KVXValue(KVXData(bytes, bytes + (bytes ? length : 0)));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Seconds and microseconds join into one fractional count: sec 10 with usec 500000
            // gives 10.5.
            return KVXValue(KVXDate{static_cast<double>(sec) + static_cast<double>(usec) / 1e6});
        }
        case PLIST_ARRAY: {
            KVXArray array;
            uint32_t n = plist_array_get_size(node);
            array.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                auto item = convert(plist_array_get_item(node, i), depth + 1);
                if (!item) return std::nullopt;
                array.push_back(std::move(*item));
            }
            return KVXValue(std::move(array));
        }
        case PLIST_DICT: {
            KVXDictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // A dictionary that yields no iterator converts to an empty dictionary.
            if (!it) return KVXValue(std::move(dict));
            for (;;) {
                // libplist has no getter that reads a key with its length.
                // fromXML refuses text holding a NUL byte before parsing and
                // the parser refuses the reference "&#0;", so no key holds one
                // and the key getter's length check holds.
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // The end is signalled by a null item; a key may still have been allocated, so it
                // is freed before leaving.
                if (!item) {
                    std::free(key);
                    break;
                }
                auto value = convert(item, depth + 1);
                // The key is copied before its libplist buffer is freed.
                std::string k(key ? key : "");
                std::free(key);
                if (!value) {
                    // The iterator is not held by PlistPtr, so this failure path frees it as well.
                    std::free(it);
                    return std::nullopt;
                }
                // If a key comes twice, the later value wins.
                dict.insert_or_assign(std::move(k), std::move(*value));
            }
            std::free(it);
            return KVXValue(std::move(dict));
        }
        default:
            return std::nullopt;  // keys outside dictionaries, UIDs, none
    }
}

// Builds a libplist node for a value; nullptr means failure. A Null value gives it, and so does a
// Null nested anywhere in a container, so toXML refuses the whole value.
plist_t toNode(const KVXValue& v) {
    switch (v.type()) {
        case KVXValue::Type::Null:
            return nullptr;
        case KVXValue::Type::Bool:
            return plist_new_bool(v.boolValue() ? 1 : 0);
        case KVXValue::Type::Integer:
            // Negative integers are stored as their unsigned bit pattern: -1 becomes
            // 18446744073709551615.
            return plist_new_uint(static_cast<uint64_t>(v.integerValue()));
        case KVXValue::Type::Real:
            return plist_new_real(v.doubleValue());
        case KVXValue::Type::String:
            // c_str stops the text at its first NUL byte, so anything after one is not written.
            return plist_new_string(v.stringValue().c_str());
        case KVXValue::Type::Data:
            return plist_new_data(reinterpret_cast<const char*>(v.dataValue().data()), v.dataValue().size());
        case KVXValue::Type::Date: {
            // The seconds are split into a whole part clamped to int32 range and a microsecond
            // remainder of 0 to 999999. Example: -1.25 floors to -2 and leaves 0.75 s, giving sec
            // -2 and usec 750000.
            double s = v.dateValue().secondsSinceReferenceDate;
            double whole = std::floor(s);
            whole = std::clamp(whole, -2147483648.0, 2147483647.0);
            auto usec = static_cast<int32_t>(std::clamp((s - whole) * 1e6, 0.0, 999999.0));
            return plist_new_date(static_cast<int32_t>(whole), usec);
        }
        case KVXValue::Type::Array: {
            PlistPtr array(plist_new_array());
            for (const auto& e : v.arrayValue()) {
                plist_t child = toNode(e);
                // On a failing child, PlistPtr frees the partial array together with the children
                // already appended.
                if (!child) return nullptr;
                plist_array_append_item(array.get(), child);
            }
            // Ownership passes to the caller, or to the parent container that appends this node.
            return static_cast<plist_t>(array.release());
        }
        case KVXValue::Type::Dictionary: {
            PlistPtr dict(plist_new_dict());
            for (const auto& [k, e] : v.dictionaryValue()) {
                plist_t child = toNode(e);
                if (!child) return nullptr;
                plist_dict_set_item(dict.get(), k.c_str(), child);
            }
            return static_cast<plist_t>(dict.release());
        }
    }
    return nullptr;
}

}  // namespace

namespace {

// Records why parse failed, so each public reader can word its own message.
enum class ParseFailure { none, emptyOrOversized, nulByte, tooDeep, malformed };

std::optional<KVXValue> parse(std::string_view text, ParseFailure& failure) {
    failure = ParseFailure::none;
    // kMaximumInputSize is 16 MiB, so the size cast before plist_from_xml cannot truncate.
    if (text.empty() || text.size() > KVXPropertyList::kMaximumInputSize) {
        failure = ParseFailure::emptyOrOversized;
        return std::nullopt;
    }
    // A NUL byte is invalid anywhere in XML (what a crash leaves behind in a
    // file is often a run of them), and inside a string it makes libplist
    // assert while reading the value back: such text is refused unparsed.
    if (text.find('\0') != std::string_view::npos) {
        failure = ParseFailure::nulByte;
        return std::nullopt;
    }
    if (nestingDepth(text) > KVXPropertyList::kMaximumDepth) {
        failure = ParseFailure::tooDeep;
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
    // Owns the tree so that it is freed after conversion, whatever convert returns.
    PlistPtr owner(root);
    // A tree libplist accepted can still fail conversion, for example through a UID node or
    // nesting the tag count missed; that is reported as malformed. A null root, meaning libplist
    // refused the text, is reported the same way.
    std::optional<KVXValue> value = root ? convert(root, 0) : std::nullopt;
    if (!value) failure = ParseFailure::malformed;
    return value;
}

}  // namespace

std::optional<KVXValue> KVXPropertyList::fromXML(std::string_view text, std::string_view origin) {
    ParseFailure failure = ParseFailure::none;
    std::optional<KVXValue> value = parse(text, failure);
    switch (failure) {
        case ParseFailure::none:
            break;
        case ParseFailure::nulByte:
            KVXLog::write(fmt::format("KVXPropertyList: property list from {} holds a NUL byte.\n", origin));
            break;
        case ParseFailure::tooDeep:
            KVXLog::write(fmt::format("KVXPropertyList: property list from {} is nested too deeply.\n", origin));
            break;
        case ParseFailure::emptyOrOversized:
        // Both report the byte count, so an empty input logs "0 bytes".
        case ParseFailure::malformed:
            KVXLog::write(
                fmt::format("KVXPropertyList: cannot parse property list from {} ({} bytes).\n", origin, text.size()));
            break;
    }
    return value;
}

std::optional<KVXValue> KVXPropertyList::fromXMLQuietly(std::string_view text, std::string& reason) {
    ParseFailure failure = ParseFailure::none;
    std::optional<KVXValue> value = parse(text, failure);
    switch (failure) {
        case ParseFailure::none:
            reason.clear();
            break;
        case ParseFailure::emptyOrOversized:
            // For example: "the property list is larger than 16777216 bytes".
            reason = text.empty() ? "the property list is empty"
                                  : fmt::format("the property list is larger than {} bytes", kMaximumInputSize);
            break;
        case ParseFailure::nulByte:
            reason = "the property list holds a NUL byte";
            break;
        case ParseFailure::tooDeep:
            reason = "the property list is nested too deeply";
            break;
        case ParseFailure::malformed:
            reason = fmt::format("not a well-formed XML property list ({} bytes)", text.size());
            break;
    }
    return value;
}

std::optional<std::string> KVXPropertyList::toXML(const KVXValue& value) {
    PlistPtr root(toNode(value));
    // toNode returns null for a Null anywhere in the tree, so this one message covers nested nulls
    // too.
    if (!root) {
        KVXLog::write("KVXPropertyList: a null value cannot be written to a property list.\n");
        return std::nullopt;
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    if (!xml) {
        KVXLog::write("KVXPropertyList: cannot write property list.\n");
        return std::nullopt;
    }
    // The length reported by libplist is used, and the buffer is released with free after the
    // copy.
    std::string out(xml, length);
    std::free(xml);
    return out;
}

std::optional<KVXValue> KVXPropertyList::fromFile(const std::string& path) {
    std::string text;
    // The read is capped at the parse limit, so an oversized file is refused before it is parsed.
    switch (KVXFileUtilities::readFile(path, text, kMaximumInputSize)) {
        // A missing file is treated as expected and returns without a log line.
        case KVXFileUtilities::ReadResult::Missing:
            return std::nullopt;
        case KVXFileUtilities::ReadResult::Failed:
            KVXLog::write(fmt::format("KVXPropertyList: cannot read '{}'.\n", path));
            return std::nullopt;
        case KVXFileUtilities::ReadResult::TooLarge:
            KVXLog::write(fmt::format("KVXPropertyList: '{}' is too large.\n", path));
            return std::nullopt;
        case KVXFileUtilities::ReadResult::Ok:
            break;
    }
    return fromXML(text, path);
}

}  // namespace vantrel
