#include "platform/qt/DBusWireWriter.h"

#include <dlfcn.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMetaObject>
#include <string>

namespace vantrel {

namespace {

// The part of libdbus's C interface the writer uses. DBusMessage and
// DBusConnection stay opaque; a DBusMessageIter is caller-provided storage.
using DBusBool = std::uint32_t;
struct Functions {
    void* (*messageNewSignal)(const char* path, const char* interface, const char* member) = nullptr;
    void (*messageUnref)(void* message) = nullptr;
    void (*iterInitAppend)(void* message, void* iter) = nullptr;
    DBusBool (*iterAppendBasic)(void* iter, int type, const void* value) = nullptr;
    DBusBool (*iterAppendFixedArray)(void* iter, int elementType, const void* value, int count) = nullptr;
    DBusBool (*iterOpenContainer)(void* iter, int type, const char* signature, void* sub) = nullptr;
    DBusBool (*iterCloseContainer)(void* iter, void* sub) = nullptr;
    void (*iterAbandonContainer)(void* iter, void* sub) = nullptr;
    DBusBool (*connectionSend)(void* connection, void* message, std::uint32_t* serial) = nullptr;
    bool complete = false;
};

template <typename F>
bool resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

const Functions& functions() {
    static const Functions table = [] {
        Functions f;
        // QtDBus links or loads the library, so this finds the copy already in
        // the process.
        void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (!library) library = dlopen("libdbus-1.so.3", RTLD_NOW);
        if (!library) return f;
        f.complete = resolve(library, "dbus_message_new_signal", f.messageNewSignal) &&
                     resolve(library, "dbus_message_unref", f.messageUnref) &&
                     resolve(library, "dbus_message_iter_init_append", f.iterInitAppend) &&
                     resolve(library, "dbus_message_iter_append_basic", f.iterAppendBasic) &&
                     resolve(library, "dbus_message_iter_append_fixed_array", f.iterAppendFixedArray) &&
                     resolve(library, "dbus_message_iter_open_container", f.iterOpenContainer) &&
                     resolve(library, "dbus_message_iter_close_container", f.iterCloseContainer) &&
                     resolve(library, "dbus_message_iter_abandon_container", f.iterAbandonContainer) &&
                     resolve(library, "dbus_connection_send", f.connectionSend);
        return f;
    }();
    return table;
}

}  // namespace

bool DBusWireWriter::isAvailable() { return functions().complete; }

DBusWireWriter::DBusWireWriter(const char* path, const char* interface, const char* member) {
    const Functions& f = functions();
    if (!f.complete) return;
    message_ = f.messageNewSignal(path, interface, member);
    if (!message_) return;
    f.iterInitAppend(message_, top()->storage);
    ok_ = true;
}

DBusWireWriter::~DBusWireWriter() {
    if (!message_) return;
    const Functions& f = functions();
    // Containers left open (after a failure) must be abandoned before the
    // message goes.
    for (; open_ > 0; --open_)
        f.iterAbandonContainer(iterators_[static_cast<std::size_t>(open_ - 1)].storage, top()->storage);
    f.messageUnref(message_);
}

bool DBusWireWriter::appendBool(bool value) {
    DBusBool b = value ? 1 : 0;
    return ok_ = ok_ && functions().iterAppendBasic(top()->storage, 'b', &b);
}

bool DBusWireWriter::appendInt64(std::int64_t value) {
    return ok_ = ok_ && functions().iterAppendBasic(top()->storage, 'x', &value);
}

bool DBusWireWriter::appendDouble(double value) {
    return ok_ = ok_ && functions().iterAppendBasic(top()->storage, 'd', &value);
}

bool DBusWireWriter::appendString(std::string_view value) {
    std::string text(value);
    const char* pointer = text.c_str();
    return ok_ = ok_ && functions().iterAppendBasic(top()->storage, 's', &pointer);
}

bool DBusWireWriter::appendSignature(std::string_view value) {
    std::string text(value);
    const char* pointer = text.c_str();
    return ok_ = ok_ && functions().iterAppendBasic(top()->storage, 'g', &pointer);
}

bool DBusWireWriter::appendBytes(const KVXData& bytes) {
    if (!openContainer('a', "y")) return false;
    static const std::uint8_t kNone = 0;
    const std::uint8_t* pointer = bytes.empty() ? &kNone : bytes.data();
    ok_ = ok_ && functions().iterAppendFixedArray(top()->storage, 'y', &pointer, static_cast<int>(bytes.size()));
    return closeContainer();
}

bool DBusWireWriter::openContainer(char type, const char* signature) {
    if (!ok_ || open_ >= kMaximumOpenContainers) return ok_ = false;
    Iterator* parent = top();
    Iterator* sub = &iterators_[static_cast<std::size_t>(open_ + 1)];
    if (!functions().iterOpenContainer(parent->storage, type, signature, sub->storage)) {
        // A failed open leaves the sub-iterator to be abandoned like an open one.
        functions().iterAbandonContainer(parent->storage, sub->storage);
        return ok_ = false;
    }
    ++open_;
    return true;
}

bool DBusWireWriter::closeContainer() {
    if (!ok_ || open_ == 0) return ok_ = false;
    Iterator* sub = top();
    Iterator* parent = &iterators_[static_cast<std::size_t>(open_ - 1)];
    if (!functions().iterCloseContainer(parent->storage, sub->storage)) return ok_ = false;
    --open_;
    return true;
}

bool DBusWireWriter::send(const QDBusConnection& connection) {
    if (!ok_ || open_ != 0 || !connection.isConnected()) return false;
    // libdbus may only be driven from QtDBus's own thread: a message too large
    // to be written at once leaves the rest to socket notifiers living there.
    // QtDBus sends its own messages the same way, queued to that thread, so
    // the order of everything this program sends is kept.
    QDBusConnectionInterface* busObject = connection.interface();
    void* bus = connection.internalPointer();
    if (!busObject || !bus) return false;
    void* message = message_;
    bool queued = QMetaObject::invokeMethod(
        busObject,
        [connection, bus, message] {
            if (connection.isConnected()) functions().connectionSend(bus, message, nullptr);
            functions().messageUnref(message);
        },
        Qt::QueuedConnection);
    if (queued) message_ = nullptr;  // the queued call owns it now
    return queued;
}

}  // namespace vantrel
