#pragma once

// Converts notification payloads between property-list values and D-Bus.
//
// A notification travels as a signal with the arguments (s name, a{sv}
// userInfo). Each value is a variant holding:
//
//   bool b · integer x · real d · string s · data ay · date (d) (seconds since
//   2001) · array av · dictionary a{sv} · null marker o with the value "/".
//
// No property-list type travels as an object path, so the null marker cannot
// be mistaken for another value.
//
// Decoding reads what other programs send as well: every D-Bus integer type
// (y n q i u t) as an integer; a variant inside a variant as its content;
// arrays of any type as arrays (ay as data); dictionaries with any basic key
// type as dictionaries, keys that are not strings in their text form (numbers
// in decimal, booleans as "true" and "false", object paths and signatures as
// written); structures as arrays, except (d), which is a date. Everything else
// makes the whole payload undecodable: another signal signature, an object
// path value other than "/", a signature value, a file descriptor, nesting
// deeper than the limit, strings (names and keys included) or data over the
// size limit, arrays, structures or dictionaries with more elements than the
// limit. The encoder keeps to the same limits, so a payload that is posted
// can always be read.
//
// Nesting is counted as the bus counts it: the containers (arrays, dictionary
// entries, structures, variants) enclosing a value in the message body. The
// bus closes the connection of a program that sends more than 64, so a payload
// nested deeper is refused before it is sent. So is text that is not valid
// UTF-8 or holds a NUL: it travels through QString, which would change it
// silently.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KVXValue.h"

class QDBusConnection;
class QDBusMessage;

namespace vantrel {

struct DBusPayloadLimits {
    int maximumDepth = 64;
    std::size_t maximumBytes = std::size_t{1} << 20;  // per string or data
    std::size_t maximumElements = 10000;              // per array or dictionary
};

class DBusValueCodec {
public:
    using Limits = DBusPayloadLimits;

    struct Notification {
        std::string name;
        KVXDictionary userInfo;
    };

    // An encoded payload larger than this is refused: the bus refuses arrays
    // over 64 MiB and messages over 128 MiB by closing the connection.
    static constexpr std::size_t kMaximumPayloadBytes = std::size_t{32} << 20;

    // Whether the notification can be encoded; otherwise `reason` says why.
    static bool canEncode(std::string_view name, const KVXDictionary& userInfo, std::string& reason,
                          const Limits& limits = Limits{});

    // Encodes the notification as the signal (path, interface, member) and
    // sends it on the connection. False with `reason` when the payload cannot
    // be encoded or sending failed.
    static bool sendNotification(const QDBusConnection& connection, const char* path, const char* interface,
                                 const char* member, std::string_view name, const KVXDictionary& userInfo,
                                 std::string& reason, const Limits& limits = Limits{});

    // Decodes a received signal; nullopt with `reason` when it is undecodable.
    static std::optional<Notification> decodeNotification(const QDBusMessage& message, std::string& reason,
                                                          const Limits& limits = Limits{});

    // Whether the text can travel as a D-Bus string: valid UTF-8 without NUL.
    static bool isValidDBusString(std::string_view text);
};

}  // namespace vantrel
