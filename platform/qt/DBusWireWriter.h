#pragma once

// Builds one D-Bus signal value by value with libdbus and sends it on a Qt
// bus connection.
//
// QtDBus refuses to marshal an empty signature value, which is how the null
// marker travels, so the notification payload is written with libdbus
// itself: the library QtDBus is built on and has already loaded into the
// process. Its few functions are looked up at run time. The message is sent on
// QtDBus's own connection, from QtDBus's own thread as QtDBus sends its
// messages, so the signal carries this program's bus name and keeps its place
// among everything else the program sends.
//
// The caller validates every value first (valid UTF-8 without NUL, nesting
// and size within the bus limits): libdbus ends the process on arguments it
// considers invalid.

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/KVXValue.h"

class QDBusConnection;

namespace vantrel {

class DBusWireWriter {
public:
    // Whether libdbus's functions could be found.
    static bool isAvailable();

    DBusWireWriter(const char* path, const char* interface, const char* member);
    ~DBusWireWriter();
    DBusWireWriter(const DBusWireWriter&) = delete;
    DBusWireWriter& operator=(const DBusWireWriter&) = delete;

    // Each append returns false once anything failed (libdbus out of memory,
    // containers nested deeper than the writer holds); the message is then
    // not sent.
    bool appendBool(bool value);
    bool appendInt64(std::int64_t value);
    bool appendDouble(double value);
    bool appendString(std::string_view value);     // valid UTF-8 without NUL
    bool appendSignature(std::string_view value);  // a valid signature, may be empty
    bool appendBytes(const KVXData& bytes);        // "ay"

    // `type` is 'a', 'v', 'r' (struct) or 'e' (dictionary entry); `signature`
    // names the element type of an array or the type a variant holds.
    bool openContainer(char type, const char* signature);
    bool closeContainer();

    // Queues the completed message for sending; false when the message is
    // incomplete, something failed or the connection is closed.
    bool send(const QDBusConnection& connection);

    // Containers the writer can nest: the bus's own limit of 64, and the
    // message level.
    static constexpr int kMaximumOpenContainers = 64;

private:
    struct Iterator {
        // Storage for libdbus's DBusMessageIter (72 bytes on 64-bit systems).
        alignas(8) unsigned char storage[128];
    };
    Iterator* top() { return &iterators_[static_cast<std::size_t>(open_)]; }

    void* message_ = nullptr;
    std::array<Iterator, kMaximumOpenContainers + 1> iterators_{};
    int open_ = 0;  // open containers; iterators_[0] writes the message itself
    bool ok_ = false;
};

}  // namespace vantrel
