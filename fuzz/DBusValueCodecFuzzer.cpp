// D-Bus messages built from arbitrary bytes, decoded by the value codec.
//
// The bytes choose a message's arguments (usually a name and an a{sv} payload,
// sometimes anything else) with values of every D-Bus type: basic values,
// typed arrays, arrays of arrays, dictionaries with every basic key type,
// structures and variants nested to any depth the bus carries. They also choose
// the decoder's limits, so small limits are met as often as the values. Each
// message travels over a peer-to-peer connection inside this process, so
// QtDBus demarshals it exactly as it demarshals what another program sends.
// Besides not crashing, a refused payload must say why.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "foundation/KVXLog.h"
#include "platform/qt/dbus/DBusValueCodec.h"

using namespace vantrel;

namespace {

const char* const kPath = "/com/veltrax/demo/vantrel/Fuzz";
const char* const kInterface = "com.veltrax.demo.vantrel.Fuzz";
const char* const kMember = "Payload";

// Prints the reason, then aborts, so the fuzzer reports the current input as a crash along with
// the message.
[[noreturn]] void failure(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

class Receiver : public QObject {
    Q_OBJECT

public:
    // Empty until a signal arrives. Each input resets it before sending and then waits for it to
    // hold a value.
    std::optional<QDBusMessage> message;

public slots:
    void record(const QDBusMessage& m) { message = m; }
};

// Both ends of the connection, made once.
struct Link {
    QDBusServer server;
    // Empty until the server's newConnection handler stores the accepted end of the connection.
    std::optional<QDBusConnection> receiving;
    // Filled by connectToPeer during initialization.
    std::optional<QDBusConnection> sending;
    Receiver receiver;
};

// Created once at initialization and never freed; every input reuses the same pair of connections.
Link* peers = nullptr;

// Processes events in slices of at most 50 ms until the condition holds, and gives up after 10
// seconds. Peer messages are delivered only while events run, so the condition could never turn
// true without this loop.
bool spinUntil(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Basic D-Bus types, in the order the bytes name them.
enum Basic { Byte, Bool, Int16, UInt16, Int32, UInt32, Int64, UInt64, Double, String, ObjectPath, Signature };
// Must match the number of Basic enumerators. Draws from 0 to kBasicTypes - 1 pick a basic type,
// and draws above that pick the other kinds.
constexpr int kBasicTypes = 12;

// Maps a basic type to the Qt type that QtDBus marshals as it. Every value past ObjectPath falls
// to the signature type.
QMetaType metaTypeOf(int basic) {
    switch (basic) {
        case Byte:
            return QMetaType::fromType<uchar>();
        case Bool:
            return QMetaType::fromType<bool>();
        case Int16:
            return QMetaType::fromType<short>();
        case UInt16:
            return QMetaType::fromType<ushort>();
        case Int32:
            return QMetaType::fromType<int>();
        case UInt32:
            return QMetaType::fromType<uint>();
        case Int64:
            return QMetaType::fromType<qlonglong>();
        case UInt64:
            return QMetaType::fromType<qulonglong>();
        case Double:
            return QMetaType::fromType<double>();
        case String:
            return QMetaType::fromType<QString>();
        case ObjectPath:
            return QMetaType::fromType<QDBusObjectPath>();
        default:
            return QMetaType::fromType<QDBusSignature>();
    }
}

// Turns the bytes into values, within a budget of values and the bounds of the
// bus: at most 64 containers deep, and each signature (the message's, or a
// variant's) at most 255 characters with at most 32 arrays or structures
// nested in it. QtDBus and libdbus abort on a signature beyond those.
class Builder {
public:
    explicit Builder(FuzzedDataProvider& in) : in_(in) {}

    // Up to 48 arbitrary bytes decoded as UTF-8; QString replaces invalid sequences, so the text
    // is always valid on the bus.
    QString string() { return QString::fromUtf8(QByteArray::fromStdString(in_.ConsumeRandomLengthString(48))); }

    // A name-and-payload message, or other arguments.
    QList<QVariant> arguments() {
        // Draws 0 and 1 give the other shapes, and 2 to 7 give the a{sv} payload, so about three
        // inputs in four carry a name and a payload.
        switch (in_.ConsumeIntegralInRange(0, 7)) {
            case 0: {
                QList<QVariant> list;
                int count = in_.ConsumeIntegralInRange(0, 3);
                for (int i = 0; i < count; ++i) list << content(0);
                return list;
            }
            case 1:
                return {string(), content(0)};
            default: {
                QDBusArgument payload;
                // The key and value types are declared before any entry, so even an empty map
                // marshals as a{sv}.
                payload.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
                int count = elementCount();
                for (int i = 0; i < count; ++i) {
                    payload.beginMapEntry();
                    // Each value starts at depth 3, so its content can nest at most 37 more
                    // containers before kMaximumDepth stops it.
                    payload << string() << variant(3);
                    payload.endMapEntry();
                }
                payload.endMap();
                return {string(), QVariant::fromValue(payload)};
            }
        }
    }

private:
    static constexpr int kMaximumDepth = 40;

    // Draws 0 to 6 elements and charges them all to the shared budget of 200 at once. After the
    // budget is spent, every later container gets no elements, which bounds the size of a message
    // whatever the bytes say.
    int elementCount() {
        if (budget_ <= 0) return 0;
        int count = in_.ConsumeIntegralInRange(0, 6);
        budget_ -= count;
        return count;
    }

    static constexpr int kSignatureRoom = 200;  // leaves room for the few characters added unchecked
    // Counts the containers opened in the current signature; deeper refuses another one at 16.
    static constexpr int kMaximumSignatureNesting = 16;

    // Whether a container may open here.
    bool deeper(int depth) {
        // Needs 8 characters of room, which is the 2 that a non-basic kind is charged plus the 6
        // that container charges. Once the input runs out, no further container opens.
        return depth < kMaximumDepth && budget_ > 0 && in_.remaining_bytes() > 0 && room_ >= 8 &&
               nesting_ < kMaximumSignatureNesting;
    }

    // A variant: its content has a signature of its own.
    QDBusVariant variant(int depth) {
        // A variant's content has a signature of its own, so room and nesting restart for it and
        // the outer values come back afterwards. Inside the enclosing signature, the variant is
        // charged by its caller.
        const int room = room_, nesting = nesting_;
        room_ = kSignatureRoom;
        nesting_ = 0;
        QDBusVariant v(content(depth));
        room_ = room;
        nesting_ = nesting;
        return v;
    }

    int anyBasic() {
        // One character for the type code the value will add to the signature.
        room_ -= 1;
        return in_.ConsumeIntegralInRange(0, kBasicTypes - 1);
    }

    QVariant basic(int type) {
        switch (type) {
            case Byte:
                return QVariant::fromValue(in_.ConsumeIntegral<uchar>());
            case Bool:
                return QVariant(in_.ConsumeBool());
            case Int16:
                return QVariant::fromValue(in_.ConsumeIntegral<short>());
            case UInt16:
                return QVariant::fromValue(in_.ConsumeIntegral<ushort>());
            case Int32:
                return QVariant(in_.ConsumeIntegral<int>());
            case UInt32:
                return QVariant(in_.ConsumeIntegral<uint>());
            case Int64:
                return QVariant(in_.ConsumeIntegral<qlonglong>());
            case UInt64:
                return QVariant(in_.ConsumeIntegral<qulonglong>());
            case Double:
                // Any 64-bit pattern, so NaNs, infinities and denormals reach the codec too.
                return QVariant(std::bit_cast<double>(in_.ConsumeIntegral<std::uint64_t>()));
            case String:
                return QVariant(string());
            case ObjectPath:
                return QVariant::fromValue(objectPath());
            default:
                return QVariant::fromValue(signature());
        }
    }

    void writeBasic(QDBusArgument& out, int type) {
        // Takes the value from basic so that both paths consume the same bytes. It is then written
        // with the operator for its exact C++ type, so the element matches the type declared for
        // the enclosing array or map.
        const QVariant value = basic(type);
        switch (type) {
            case Byte:
                out << value.value<uchar>();
                break;
            case Bool:
                out << value.toBool();
                break;
            case Int16:
                out << value.value<short>();
                break;
            case UInt16:
                out << value.value<ushort>();
                break;
            case Int32:
                out << value.toInt();
                break;
            case UInt32:
                out << value.toUInt();
                break;
            case Int64:
                out << value.toLongLong();
                break;
            case UInt64:
                out << value.toULongLong();
                break;
            case Double:
                out << value.toDouble();
                break;
            case String:
                out << value.toString();
                break;
            case ObjectPath:
                out << value.value<QDBusObjectPath>();
                break;
            default:
                out << value.value<QDBusSignature>();
                break;
        }
    }

    // Object paths the bus accepts; "/" is the null marker.
    QDBusObjectPath objectPath() {
        static const char kAlphabet[] = "abcXYZ019_";
        QString path;
        int segments = in_.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < segments; ++i) {
            path += QLatin1Char('/');
            int length = in_.ConsumeIntegralInRange(1, 4);
            for (int k = 0; k < length; ++k)
                path += QLatin1Char(kAlphabet[in_.ConsumeIntegralInRange<std::size_t>(0, sizeof(kAlphabet) - 2)]);
        }
        // Zero segments would leave empty text, which is not a valid path, so "/" is used instead.
        return QDBusObjectPath(path.isEmpty() ? QStringLiteral("/") : path);
    }

    QDBusSignature signature() {
        static const char* const kSignatures[] = {"y", "i", "s", "v", "as", "a{sv}", "(ii)", "aa{sv}", "ay", "(d)"};
        // The index range 0 to 9 covers the ten entries exactly, so every signature drawn comes
        // from this fixed list.
        return QDBusSignature(QLatin1String(kSignatures[in_.ConsumeIntegralInRange<std::size_t>(0, 9)]));
    }

    QByteArray bytes() { return QByteArray::fromStdString(in_.ConsumeRandomLengthString(64)); }

    QStringList strings() {
        QStringList list;
        int count = elementCount();
        for (int i = 0; i < count; ++i) list << string();
        return list;
    }

    // The content of a variant that is the depth-th container.
    QVariant content(int depth) {
        // When no container may open, the result is a basic value charged by anyBasic and not
        // counted against the budget.
        if (!deeper(depth)) return basic(anyBasic());
        --budget_;
        // Draws 0 to 11 are basic values, 12 a byte array, 13 a string list, 14 a variant, and 15
        // a container.
        int kind = in_.ConsumeIntegralInRange(0, kBasicTypes + 3);
        // One character for a basic type code, two for the other kinds; the characters a container
        // adds beyond these are charged by container itself.
        room_ -= kind < kBasicTypes ? 1 : 2;
        if (kind < kBasicTypes) return basic(kind);
        switch (kind - kBasicTypes) {
            case 0:
                return bytes();
            case 1:
                return strings();
            case 2:
                return QVariant::fromValue(variant(depth + 1));
            default: {
                QDBusArgument argument;
                // The container is marshalled into its own argument and then wrapped, so it
                // travels as one variant value.
                container(argument, depth + 1);
                return QVariant::fromValue(argument);
            }
        }
    }

    // One value written directly (a field of a structure), inside depth containers.
    void value(QDBusArgument& out, int depth) {
        // Mirrors content, but writes into an argument already being built, as the field of a
        // structure needs.
        if (!deeper(depth)) return writeBasic(out, anyBasic());
        --budget_;
        int kind = in_.ConsumeIntegralInRange(0, kBasicTypes + 3);
        room_ -= kind < kBasicTypes ? 1 : 2;
        if (kind < kBasicTypes) return writeBasic(out, kind);
        switch (kind - kBasicTypes) {
            case 0:
                out << bytes();
                break;
            case 1:
                out << strings();
                break;
            case 2:
                out << variant(depth + 1);
                break;
            default:
                container(out, depth + 1);
                break;
        }
    }

    // An array, dictionary or structure that is the depth-th container.
    void container(QDBusArgument& out, int depth) {
        // Charged before the kind is drawn. Structure fields charge their own characters in value.
        room_ -= 6;  // the most any container but a structure adds
        // Undone when the container closes, so nesting_ always holds the number of containers open
        // in the current signature.
        ++nesting_;
        switch (in_.ConsumeIntegralInRange(0, 4)) {
            case 0: {  // typed array of a basic type
                int type = in_.ConsumeIntegralInRange(0, kBasicTypes - 1);
                out.beginArray(metaTypeOf(type));
                int count = elementCount();
                for (int i = 0; i < count; ++i) writeBasic(out, type);
                out.endArray();
                break;
            }
            case 1: {  // array of variants
                out.beginArray(QMetaType::fromType<QDBusVariant>());
                int count = elementCount();
                for (int i = 0; i < count; ++i) out << variant(depth + 1);
                out.endArray();
                break;
            }
            case 2: {  // array of arrays
                int inner = in_.ConsumeIntegralInRange(0, 3);
                const QMetaType types[] = {QMetaType::fromType<QStringList>(), QMetaType::fromType<QByteArray>(),
                                           QMetaType::fromType<QList<int>>(), QMetaType::fromType<QList<double>>()};
                // The element type is declared up front, so an array that gets no elements still
                // marshals with its full signature.
                out.beginArray(types[inner]);
                int count = elementCount();
                for (int i = 0; i < count; ++i) {
                    if (inner == 0) {
                        out << strings();
                    } else if (inner == 1) {
                        out << bytes();
                    } else {
                        // Each inner array draws its own element count from the same budget, so
                        // inner arrays empty out together with the outer ones.
                        out.beginArray(inner == 2 ? QMetaType::fromType<int>() : QMetaType::fromType<double>());
                        int n = elementCount();
                        for (int k = 0; k < n; ++k) writeBasic(out, inner == 2 ? Int32 : Double);
                        out.endArray();
                    }
                }
                out.endArray();
                break;
            }
            case 3: {  // dictionary with a basic key type
                int key = in_.ConsumeIntegralInRange(0, kBasicTypes - 1);
                // Draws 0 to 11 give a basic value, 12 a string list, and 13 a variant.
                int valueKind = in_.ConsumeIntegralInRange(0, kBasicTypes + 1);
                QMetaType valueType = valueKind < kBasicTypes    ? metaTypeOf(valueKind)
                                      : valueKind == kBasicTypes ? QMetaType::fromType<QStringList>()
                                                                 : QMetaType::fromType<QDBusVariant>();
                out.beginMap(metaTypeOf(key), valueType);
                int count = elementCount();
                for (int i = 0; i < count; ++i) {
                    out.beginMapEntry();
                    writeBasic(out, key);
                    if (valueKind < kBasicTypes)
                        writeBasic(out, valueKind);
                    else if (valueKind == kBasicTypes)
                        out << strings();
                    else
                        out << variant(depth + 2);
                    out.endMapEntry();
                }
                out.endMap();
                break;
            }
            default: {  // structure of one or more fields
                out.beginStructure();
                // A structure always has at least one field, even when the budget is spent and
                // elementCount returns 0.
                int count = 1 + elementCount();
                // The first field is always written. Later fields are written only while 8
                // characters of room remain, so a long structure stops early instead of
                // overflowing the signature.
                for (int i = 0; i < count && (i == 0 || room_ >= 8); ++i) value(out, depth);
                out.endStructure();
                break;
            }
        }
        --nesting_;
    }

    FuzzedDataProvider& in_;
    int budget_ = 200;
    int room_ = kSignatureRoom;
    int nesting_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    new QCoreApplication(*argc, *argv);  // lives until the process ends
    // Decoder log lines are discarded, so they do not flood the fuzzer's output.
    KVXLog::setSink([](std::string_view) {});
    peers = new Link;
    // The server listens from construction; if it is not connected, it has no address to connect
    // to.
    if (!peers->server.isConnected()) failure("cannot listen for peer connections");
    QObject::connect(&peers->server, &QDBusServer::newConnection, [](const QDBusConnection& connection) {
        peers->receiving = connection;
        // An empty service name accepts this signal from any sender on the connection; each one
        // lands in record.
        peers->receiving->connect(QString(), kPath, kInterface, kMember, &peers->receiver, SLOT(record(QDBusMessage)));
    });
    peers->sending = QDBusConnection::connectToPeer(peers->server.address(), QStringLiteral("fuzz"));
    // Both ends must exist before the first input. The receiving end appears only after the event
    // loop has processed the new connection.
    if (!spinUntil([] { return peers->receiving && peers->sending->isConnected(); }))
        failure("cannot connect to the peer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    DBusValueCodec::Limits limits;
    // Half of the inputs keep the default limits. The rest draw small ones, including zero, so the
    // codec's refusals are reached as often as its successes.
    if (in.ConsumeBool()) {
        limits.maximumDepth = in.ConsumeIntegralInRange(0, 64);
        limits.maximumElements = in.ConsumeIntegralInRange<std::size_t>(0, 8);
        limits.maximumBytes = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    }
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, kMember);
    message.setArguments(Builder(in).arguments());

    // Cleared so that a message left from the previous input is never taken for this one.
    peers->receiver.message.reset();
    // A message that QtDBus will not marshal is skipped rather than counted as a failure.
    if (!peers->sending->send(message)) return 0;  // QtDBus refused to marshal it
    if (!spinUntil([] { return peers->receiver.message.has_value(); })) {
        failure(peers->receiving->isConnected() ? "a message was not delivered" : "the connection was closed");
    }
    std::string reason;
    // Decodes the copy that came over the connection, so the codec sees exactly what QtDBus
    // demarshalled, not the message built locally.
    auto decoded = DBusValueCodec::decodeNotification(*peers->receiver.message, reason, limits);
    if (!decoded && reason.empty()) failure("a refused payload gave no reason");
    return 0;
}

#include "DBusValueCodecFuzzer.moc"
