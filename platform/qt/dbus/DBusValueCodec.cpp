/*
 * Carries a notification, made of a name and a dictionary of property-list values, as a D-Bus
 * signal with signature (sa{sv}), and reads such a signal back. Before sending, EncodeCheck walks
 * the whole payload and refuses, with a reason, any value that breaks the depth, element, byte or
 * UTF-8 rules; only then does toQVariant convert the value for QtDBus. On receipt, Decoder walks
 * QtDBus's demarshalled arguments with the same limits and turns each D-Bus form into the nearest
 * value. Null travels as the object path '/' and a date as the structure (d).
 */
#include "platform/qt/dbus/DBusValueCodec.h"

#include <fmt/format.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <mutex>

namespace vantrel {

namespace {

// A date as it travels: a structure holding the seconds since 2001.
struct DBusDate {
    // This single double is marshalled as a one-field structure, so its signature is (d), which
    // Decoder::container checks for.
    double seconds = 0;
};

// Writes the structure that gives the signature (d). QtDBus uses this operator once
// registerDBusTypes has run.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusDate& date) {
    argument.beginStructure();
    argument << date.seconds;
    argument.endStructure();
    return argument;
}

// Reads back exactly one double from a (d) structure.
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusDate& date) {
    argument.beginStructure();
    argument >> date.seconds;
    argument.endStructure();
    return argument;
}

}  // namespace

}  // namespace vantrel

// Needed so that QVariant::fromValue can hold a DBusDate and qDBusRegisterMetaType can accept it.
Q_DECLARE_METATYPE(vantrel::DBusDate)

namespace vantrel {

namespace {

// Null travels as this object path. The decoder accepts only this exact path as null and refuses
// any other.
const QLatin1String kNullMarkerPath("/");

// QtDBus marshals a date only once its operators are registered.
void registerDBusTypes() {
    // call_once registers the type a single time, even when several threads send at once.
    static std::once_flag once;
    std::call_once(once, [] { qDBusRegisterMetaType<DBusDate>(); });
}

// The explicit length means the string_view need not end in a NUL.
QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The value as QtDBus marshals it. The payload has passed EncodeCheck, so
// every string is valid UTF-8 and comes out of QString byte for byte.
QVariant toQVariant(const KVXValue& value);

// QtDBus marshals a QVariantMap as a{sv}, which wraps each value in a variant.
QVariantMap toQVariantMap(const KVXDictionary& dictionary) {
    QVariantMap map;
    for (const auto& [key, element] : dictionary) map.insert(toQString(key), toQVariant(element));
    return map;
}

QVariant toQVariant(const KVXValue& value) {
    switch (value.type()) {
        case KVXValue::Type::Null:
            return QVariant::fromValue(QDBusObjectPath(kNullMarkerPath));
        case KVXValue::Type::Bool:
            return QVariant(value.boolValue());
        case KVXValue::Type::Integer:
            // Every integer travels as a signed 64-bit integer.
            return QVariant(static_cast<qlonglong>(value.integerValue()));
        case KVXValue::Type::Real:
            return QVariant(value.doubleValue());
        case KVXValue::Type::String:
            return QVariant(toQString(value.stringValue()));
        case KVXValue::Type::Data: {
            const KVXData& data = value.dataValue();
            // A QByteArray travels as ay.
            return QVariant(
                QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
        }
        case KVXValue::Type::Date:
            // The DBusDate wrapper makes this value travel as (d) rather than as a bare double.
            return QVariant::fromValue(DBusDate{value.dateValue().secondsSinceReferenceDate});
        // A QVariantList travels as av, so every element sits in its own variant, which is why
        // EncodeCheck counts one more level per element.
        case KVXValue::Type::Array: {
            QVariantList list;
            list.reserve(static_cast<qsizetype>(value.arrayValue().size()));
            for (const KVXValue& element : value.arrayValue()) list.push_back(toQVariant(element));
            return QVariant(std::move(list));
        }
        case KVXValue::Type::Dictionary:
            return QVariant(toQVariantMap(value.dictionaryValue()));
    }
    return QVariant();
}

// Upper bound of the bytes one value adds to the message besides its text or
// data: alignment, lengths, the variant's signature.
constexpr std::size_t kValueOverhead = 24;

std::string tooDeep(const DBusValueCodec::Limits& limits) {
    return fmt::format("it is nested deeper than {} levels", limits.maximumDepth);
}

std::string tooManyElements(const DBusValueCodec::Limits& limits) {
    return fmt::format("an array or dictionary holds more than {} elements", limits.maximumElements);
}

// Checks a payload against the limits before anything is written.
class EncodeCheck {
public:
    // Both members are references to the caller's objects. reason receives the message of the
    // first failure, and bytes_ grows with each string or value checked.
    EncodeCheck(const DBusValueCodec::Limits& limits, std::string& reason) : limits_(limits), reason_(reason) {}

    // The length is checked before the encoding, and only a passing string is counted. A 10-byte
    // string adds 10 + 24 = 34 bytes.
    bool text(std::string_view s, const char* what) {
        if (s.size() > limits_.maximumBytes)
            return fail(fmt::format("a {} is longer than {} bytes", what, limits_.maximumBytes));
        if (!DBusValueCodec::isValidDBusString(s))
            return fail(fmt::format("a {} is not valid UTF-8 or holds a NUL character", what));
        return add(s.size());
    }

    // A dictionary whose array is the depth-th container.
    bool dictionary(const KVXDictionary& d, int depth) {
        // The dictionary travels as a{sv}: the array is container depth, each entry depth + 1, and
        // each value's variant depth + 2. userInfo starts at 1, so a dictionary nested inside it
        // opens its array at 4.
        if (!open(depth)) return false;
        if (d.size() > limits_.maximumElements) return fail(tooManyElements(limits_));
        for (const auto& [key, value] : d) {
            // Order per entry: the entry's level, then the key, then the value. The first failure
            // stops the walk.
            if (!open(depth + 1) || !text(key, "key") || !variant(value, depth + 2)) return false;
        }
        return true;
    }

    // Also called at the end by canEncode, so a payload made only of a name is still held to the
    // limit.
    bool payloadSizeFits() {
        if (bytes_ <= DBusValueCodec::kMaximumPayloadBytes) return true;
        return fail(fmt::format("the payload is larger than {} bytes", DBusValueCodec::kMaximumPayloadBytes));
    }

private:
    // A value inside a variant that is the depth-th container.
    bool variant(const KVXValue& value, int depth) {
        // add(0) charges the variant's own overhead even for basic values, which need no further
        // check.
        if (!open(depth) || !add(0)) return false;
        switch (value.type()) {
            case KVXValue::Type::Null:
            case KVXValue::Type::Bool:
            case KVXValue::Type::Integer:
            case KVXValue::Type::Real:
                return true;
            case KVXValue::Type::String:
                return text(value.stringValue(), "string");
            case KVXValue::Type::Data:
                if (value.dataValue().size() > limits_.maximumBytes)
                    return fail(fmt::format("data is longer than {} bytes", limits_.maximumBytes));
                // ay is a container inside the variant, so it takes another level, and its bytes
                // count toward the total.
                return open(depth + 1) && add(value.dataValue().size());
            case KVXValue::Type::Date:
                // The (d) structure is one more level; its eight bytes fall within the overhead
                // already counted.
                return open(depth + 1);
            case KVXValue::Type::Array: {
                const KVXArray& array = value.arrayValue();
                // The av array is at depth + 1, and each element's variant at depth + 2, matching
                // the encoding in toQVariant.
                if (!open(depth + 1)) return false;
                if (array.size() > limits_.maximumElements) return fail(tooManyElements(limits_));
                for (const KVXValue& element : array)
                    if (!variant(element, depth + 2)) return false;
                return true;
            }
            case KVXValue::Type::Dictionary:
                return dictionary(value.dictionaryValue(), depth + 1);
        }
        return fail("it holds a value of unknown type");
    }

    // A depth equal to maximumDepth still passes; one more fails. For example, with a limit of 32,
    // depth 33 is refused.
    bool open(int depth) { return depth <= limits_.maximumDepth || fail(tooDeep(limits_)); }

    bool add(std::size_t bytes) {
        // Each call charges the given bytes plus kValueOverhead, then checks the running total at
        // once, so checking stops as soon as the payload is too large.
        bytes_ += bytes + kValueOverhead;
        return payloadSizeFits();
    }

    // Returns false so that a check can end with return fail(...).
    bool fail(std::string reason) {
        reason_ = std::move(reason);
        return false;
    }

    const DBusValueCodec::Limits& limits_;
    std::string& reason_;
    std::size_t bytes_ = 0;
};

// Ends a container of an argument however the walk through it ends: each
// begin... sets up a reader that only the matching end... releases.
template <typename End>
class Ending {
public:
    // The destructor runs end on every exit, including the early returns of a failed check.
    // Copying is deleted so end runs exactly once.
    explicit Ending(End end) : end_(std::move(end)) {}
    ~Ending() { end_(); }
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;

private:
    End end_;
};

// Walks Qt's demarshalled arguments with the same rules. Values other
// programs send arrive in every D-Bus form; each container of basic types
// becomes the property-list value closest to it:
//
//   typed array (ai, as, ao, aav...) -> array · ay -> data
//   dictionary -> dictionary, keys of other basic types in their text form
//   structure -> array, except (d), which is how a date travels
//   variant inside a variant -> its content
//
// Depth counts every container as the bus does (see the header).
class Decoder {
public:
    // Both members are references; reason receives the message of the first refusal.
    Decoder(const DBusValueCodec::Limits& limits, std::string& reason) : limits_(limits), reason_(reason) {}

    std::optional<std::string> text(const QString& s, const char* what) {
        // Only the UTF-8 length is checked here. The result is that length in bytes as a
        // std::string.
        QByteArray utf8 = s.toUtf8();
        if (static_cast<std::size_t>(utf8.size()) > limits_.maximumBytes) {
            fail(fmt::format("a {} is longer than {} bytes", what, limits_.maximumBytes));
            return std::nullopt;
        }
        return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }

    // A dictionary (the argument positioned on it) that is the depth-th container.
    std::optional<KVXDictionary> dictionary(const QDBusArgument& argument, int depth) {
        // Depth follows EncodeCheck: the map at depth, each entry at depth + 1, the value at depth
        // + 2.
        if (!open(depth)) return std::nullopt;
        KVXDictionary result;
        std::size_t count = 0;
        argument.beginMap();
        Ending endMap([&argument] { argument.endMap(); });
        while (!argument.atEnd()) {
            // The count rises before the check, so with a limit of 2 the third entry is refused
            // before it is read.
            if (++count > limits_.maximumElements) return fail(tooManyElements(limits_));
            if (!open(depth + 1)) return std::nullopt;
            argument.beginMapEntry();
            const QVariant key = argument.asVariant();
            // The value's signature is taken before asVariant reads the value and moves past it.
            const QString valueSignature = argument.currentSignature();
            const QVariant value = argument.asVariant();
            argument.endMapEntry();
            auto k = keyText(key);
            if (!k) return std::nullopt;
            auto v = element(value, valueSignature, depth + 2, Place::Container);
            if (!v) return std::nullopt;
            // If two entries give the same key text, the later value replaces the earlier one.
            result.insert_or_assign(std::move(*k), std::move(*v));
        }
        return result;
    }

    // Returning nullopt_t lets a function that returns any optional end with return fail(...).
    std::nullopt_t fail(std::string reason) {
        reason_ = std::move(reason);
        return std::nullopt;
    }

private:
    // Where a value was found, for the reason given when it is refused.
    enum class Place { Variant, Container };

    // A value read from a variant or a container, whose own container (if it
    // is one) would be the depth-th. `signature` is its D-Bus type, needed
    // only to name types Qt cannot read.
    std::optional<KVXValue> element(const QVariant& content, const QString& signature, int depth, Place place) {
        const QMetaType type = content.metaType();
        switch (type.id()) {
            case QMetaType::Bool:
                return KVXValue(content.toBool());
            case QMetaType::UChar:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
                // Every signed form, and every unsigned form narrower than 64 bits, fits in a long
                // long.
                return KVXValue(static_cast<long long>(content.toLongLong()));
            case QMetaType::ULongLong: {
                qulonglong u = content.toULongLong();
                // Values above the largest int64_t are refused; for example, 2^63 fails while 2^63
                // − 1 passes.
                if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
                    return fail("an unsigned integer is larger than the largest integer");
                return KVXValue(static_cast<long long>(u));
            }
            case QMetaType::Double:
                return KVXValue(content.toDouble());
            case QMetaType::QString: {
                auto s = text(content.toString(), "string");
                if (!s) return std::nullopt;
                return KVXValue(std::move(*s));
            }
            case QMetaType::QByteArray: {
                QByteArray bytes = content.toByteArray();
                if (static_cast<std::size_t>(bytes.size()) > limits_.maximumBytes)
                    return fail(fmt::format("data is longer than {} bytes", limits_.maximumBytes));
                // ay is a container, so it takes a level, as on the encoding side.
                if (!open(depth)) return std::nullopt;
                const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
                return KVXValue(KVXData(begin, begin + bytes.size()));
            }
            // Qt reads `as` as a QStringList all at once, so this is handled separately from
            // sequence.
            case QMetaType::QStringList:
                return stringList(content.toStringList(), depth);
            default:
                break;
        }
        if (type == QMetaType::fromType<QDBusVariant>()) {
            // The inner variant is the depth-th container, its content inside it.
            if (!open(depth)) return std::nullopt;
            const QVariant inner = content.value<QDBusVariant>().variant();
            return element(inner, signatureOf(inner), depth + 1, Place::Variant);
        }
        if (type == QMetaType::fromType<QDBusObjectPath>()) {
            // Only the marker path maps to null; any other object path is refused.
            if (content.value<QDBusObjectPath>().path() != kNullMarkerPath)
                return fail("an object path value is not '/'");
            return KVXValue();
        }
        // Structures, arrays and maps arrive still unread, as a QDBusArgument positioned on the
        // container.
        if (type == QMetaType::fromType<QDBusArgument>())
            return container(content.value<QDBusArgument>(), depth, place);
        // The caller's signature is preferred; signatureOf is used only when none was given.
        return unsupported(signature.isEmpty() ? signatureOf(content) : signature, place);
    }

    // A structure, array or dictionary that is the depth-th container.
    std::optional<KVXValue> container(const QDBusArgument& argument, int depth, Place place) {
        switch (argument.currentType()) {
            case QDBusArgument::StructureType:
                // Only (d) becomes a date. Any other structure becomes an array, so (si) gives a
                // string followed by an integer.
                if (argument.currentSignature() == QLatin1String("(d)")) {
                    if (!open(depth)) return std::nullopt;
                    DBusDate date;
                    argument >> date;
                    return KVXValue(KVXDate{date.seconds});
                }
                return sequence(argument, depth, true);
            case QDBusArgument::ArrayType:
                return sequence(argument, depth, false);
            case QDBusArgument::MapType: {
                auto d = dictionary(argument, depth);
                if (!d) return std::nullopt;
                return KVXValue(std::move(*d));
            }
            default:
                return unsupported(argument.currentSignature(), place);
        }
    }

    // The elements of an array or a structure, as an array.
    std::optional<KVXValue> sequence(const QDBusArgument& argument, int depth, bool structure) {
        // The level is checked before anything is read, so a container that is too deep is refused
        // without reading it.
        if (!open(depth)) return std::nullopt;
        KVXArray result;
        if (structure)
            argument.beginStructure();
        else
            argument.beginArray();
        // Ends the structure or array however the loop ends, including the early returns below.
        Ending end([&argument, structure] {
            if (structure)
                argument.endStructure();
            else
                argument.endArray();
        });
        while (!argument.atEnd()) {
            // The check comes before each element is added, so at most maximumElements elements
            // are kept.
            if (result.size() >= limits_.maximumElements) return fail(tooManyElements(limits_));
            const QString signature = argument.currentSignature();
            // Elements sit directly in the container, one level deeper, and a refusal names a
            // container.
            auto v = element(argument.asVariant(), signature, depth + 1, Place::Container);
            if (!v) return std::nullopt;
            result.push_back(std::move(*v));
        }
        return KVXValue(std::move(result));
    }

    // An array of strings, which Qt reads as a whole.
    std::optional<KVXValue> stringList(const QStringList& list, int depth) {
        // Depth and element count are checked before any string is converted.
        if (!open(depth)) return std::nullopt;
        if (static_cast<std::size_t>(list.size()) > limits_.maximumElements) return fail(tooManyElements(limits_));
        KVXArray result;
        result.reserve(static_cast<std::size_t>(list.size()));
        for (const QString& s : list) {
            auto t = text(s, "string");
            if (!t) return std::nullopt;
            result.emplace_back(std::move(*t));
        }
        return KVXValue(std::move(result));
    }

    // A dictionary key: a string as it is, another basic type in its text form.
    std::optional<std::string> keyText(const QVariant& key) {
        switch (key.metaType().id()) {
            case QMetaType::QString:
                return text(key.toString(), "key");
            case QMetaType::Bool:
                // A non-string key becomes text: true gives "true" and the integer 42 gives "42".
                return std::string(key.toBool() ? "true" : "false");
            case QMetaType::UChar:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
                return std::to_string(key.toLongLong());
            case QMetaType::ULongLong:
                return std::to_string(key.toULongLong());
            case QMetaType::Double:
                return fmt::format("{}", key.toDouble());
            default:
                break;
        }
        // Object path and signature keys are already text and face the same length limit.
        if (key.metaType() == QMetaType::fromType<QDBusObjectPath>())
            return text(key.value<QDBusObjectPath>().path(), "key");
        if (key.metaType() == QMetaType::fromType<QDBusSignature>())
            return text(key.value<QDBusSignature>().signature(), "key");
        // Any other key type refuses the whole dictionary.
        fail(fmt::format("a dictionary has keys of the unsupported type {}", signatureOf(key).toStdString()));
        return std::nullopt;
    }

    // The message names where the value was found and its D-Bus type, or says that the type cannot
    // be read when no signature is known.
    std::nullopt_t unsupported(const QString& signature, Place place) {
        return fail(fmt::format("{} holds the unsupported type {}",
                                place == Place::Variant ? "a variant" : "an array, structure or dictionary",
                                signature.isEmpty() ? std::string("that cannot be read") : signature.toStdString()));
    }

    // The D-Bus type of a demarshalled value, as far as it can be told.
    static QString signatureOf(const QVariant& value) {
        // An unread container reports its own signature. Other values ask QtDBus; an unknown or
        // invalid type gives an empty string.
        if (value.metaType() == QMetaType::fromType<QDBusArgument>())
            return value.value<QDBusArgument>().currentSignature();
        const char* signature = value.isValid() ? QDBusMetaType::typeToSignature(value.metaType()) : nullptr;
        return signature ? QString::fromLatin1(signature) : QString();
    }

    // Same rule as EncodeCheck::open: a depth equal to maximumDepth passes.
    bool open(int depth) {
        if (depth <= limits_.maximumDepth) return true;
        fail(tooDeep(limits_));
        return false;
    }

    const DBusValueCodec::Limits& limits_;
    std::string& reason_;
};

}  // namespace

// Accepts only well-formed UTF-8 without NUL. For example, C3 A9 decodes as (0x03 << 6) | 0x29 =
// U+00E9 and passes, while ED A0 80 decodes as U+D800, a surrogate, and fails.
bool DBusValueCodec::isValidDBusString(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        // C0 and C1 are excluded as lead bytes because they could encode only code points below
        // 0x80, so two-byte sequences need no later range check.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;  // continuation byte, overlong lead or beyond U+10FFFF
        }
        // Refuses a sequence that is cut off by the end of the text.
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, and code points above U+10FFFF.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return false;
        if (code >= 0xD800 && code <= 0xDFFF) return false;  // surrogates
        i += length;
    }
    return true;
}

// The name is checked first and its bytes count toward the same payload total as the dictionary,
// which starts at depth 1.
bool DBusValueCodec::canEncode(std::string_view name, const KVXDictionary& userInfo, std::string& reason,
                               const Limits& limits) {
    EncodeCheck check(limits, reason);
    return check.text(name, "name") && check.dictionary(userInfo, 1) && check.payloadSizeFits();
}

bool DBusValueCodec::sendNotification(const QDBusConnection& connection, const char* path, const char* interface,
                                      const char* member, std::string_view name, const KVXDictionary& userInfo,
                                      std::string& reason, const Limits& limits) {
    // The limits are checked before the connection, so an oversized payload is refused even when
    // the bus is down.
    if (!canEncode(name, userInfo, reason, limits)) return false;
    if (!connection.isConnected()) {
        reason = "the bus connection is closed";
        return false;
    }
    // Registration must come before the message is built, because a date value needs the
    // registered operators.
    registerDBusTypes();
    QDBusMessage message =
        QDBusMessage::createSignal(QLatin1String(path), QLatin1String(interface), QLatin1String(member));
    // The arguments are a string and a{sv}, in that order, which is the signature
    // decodeNotification requires.
    message << toQString(name) << toQVariantMap(userInfo);
    // QtDBus marshals the message here and queues it to its own thread, in
    // order with everything else the program sends.
    if (!connection.send(message)) {
        reason = "the message could not be sent";
        return false;
    }
    return true;
}

std::optional<DBusValueCodec::Notification> DBusValueCodec::decodeNotification(const QDBusMessage& message,
                                                                               std::string& reason,
                                                                               const Limits& limits) {
    Decoder decoder(limits, reason);
    const QString signature = message.signature();
    const QList<QVariant> arguments = message.arguments();
    // The map arrives still unread as a QDBusArgument. For example, a message carrying only a
    // string is refused with "its arguments are (s), not (sa{sv})".
    if (signature != QLatin1String("sa{sv}") || arguments.size() != 2 ||
        arguments[1].metaType() != QMetaType::fromType<QDBusArgument>())
        return decoder.fail(fmt::format("its arguments are ({}), not (sa{{sv}})", signature.toStdString()));
    auto name = decoder.text(arguments[0].toString(), "name");
    if (!name) return std::nullopt;
    // The dictionary starts at depth 1, as canEncode checks it, so whatever one side accepts the
    // other can read.
    auto userInfo = decoder.dictionary(arguments[1].value<QDBusArgument>(), 1);
    if (!userInfo) return std::nullopt;
    return Notification{std::move(*name), std::move(*userInfo)};
}

}  // namespace vantrel
