// Every value type travels through a real bus (this process sends to itself
// on its private session bus) and comes back equal, the null marker as the
// object path "/"; every malformed payload is refused as a whole.

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/qt/dbus/DBusValueCodec.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// The recorder subscribes with the same path, interface and member that every send uses, so only
// this test's signals are recorded.
const char* const kPath = "/com/veltrax/demo/vantrel/CodecTest";
const char* const kInterface = "com.veltrax.demo.vantrel.CodecTest";
const char* const kMember = "Payload";
// 1048576 bytes, the string, data and name limit that the refusal reasons quote.
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Records every signal that matches the three names, from any sender, in arrival order. Each
// fixture builds its own recorder and disconnects it in the destructor, so no later test receives
// into a destroyed object.
class SignalRecorder : public QObject {
    Q_OBJECT

public:
    SignalRecorder() {
        connected = QDBusConnection::sessionBus().connect(QString(), kPath, kInterface, kMember, this,
                                                          SLOT(record(QDBusMessage)));
    }
    ~SignalRecorder() override {
        QDBusConnection::sessionBus().disconnect(QString(), kPath, kInterface, kMember, this,
                                                 SLOT(record(QDBusMessage)));
    }
    // SetUp asserts this, so a failed subscription stops the test at once instead of letting every
    // receive time out.
    bool connected = false;
    std::vector<QDBusMessage> messages;

public slots:
    void record(const QDBusMessage& message) { messages.push_back(message); }
};

// Values nested in `arrays` arrays around the leaf.
KVXValue nested(int arrays, KVXValue leaf) {
    // Each turn wraps the value in a one-element array; nested(2, x) gives [[x]].
    for (int i = 0; i < arrays; ++i) leaf = KVXValue(KVXArray{std::move(leaf)});
    return leaf;
}

KVXArray integers(std::size_t count) {
    KVXArray a;
    // integers(3) gives [0, 1, 2]. The 10000 and 10001 counts sit on either side of the element
    // limit.
    for (std::size_t i = 0; i < count; ++i) a.emplace_back(static_cast<long long>(i));
    return a;
}

KVXDictionary entries(std::size_t count) {
    KVXDictionary d;
    // Keys are the decimal indices "0", "1" and so on, each mapped to its own number, so every key
    // is unique and the count stays exact.
    for (std::size_t i = 0; i < count; ++i) d.emplace(std::to_string(i), KVXValue(static_cast<long long>(i)));
    return d;
}

class DBusValueCodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        // The session bus is the private one that dbus-run-session starts. The process sends to
        // itself on it.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the Qt tests run under dbus-run-session";
        ASSERT_TRUE(recorder.connected);
    }

    // Sends with `send` and returns the signal as it came back from the bus.
    QDBusMessage receive(const std::function<bool()>& send) {
        std::size_t before = recorder.messages.size();
        EXPECT_TRUE(send());
        EXPECT_TRUE(test::spinUntil([&] { return recorder.messages.size() > before; }));
        return recorder.messages.size() > before ? recorder.messages.back() : QDBusMessage();
    }

    QDBusMessage sendEncoded(const std::string& name, const KVXDictionary& userInfo) {
        return receive([&] {
            std::string reason;
            bool sent = DBusValueCodec::sendNotification(QDBusConnection::sessionBus(), kPath, kInterface, kMember,
                                                         name, userInfo, reason);
            // A successful encode must leave reason empty; any text there means a refusal.
            EXPECT_EQ(reason, "");
            return sent;
        });
    }

    // Sends a signal marshalled by QtDBus itself, for the forms the encoder
    // never produces.
    QDBusMessage sendRaw(const QList<QVariant>& arguments) {
        return receive([&] {
            QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, kMember);
            message.setArguments(arguments);
            return QDBusConnection::sessionBus().send(message);
        });
    }

    QDBusMessage sendRawValue(const QVariant& value) {
        // Wraps the value under the key Value in an a{sv} dictionary, next to the name "name", so
        // only the value's type differs from a valid payload.
        QVariantMap userInfo{{QStringLiteral("Value"), value}};
        return sendRaw({QStringLiteral("name"), QVariant::fromValue(userInfo)});
    }

    SignalRecorder recorder;
};

struct RoundTripCase {
    const char* label;
    KVXValue value;
};

TEST_F(DBusValueCodecTest, EveryValueTypeRoundTripsOverTheBus) {
    // The 1 MiB string and data, and the 10000-element array and dictionary, sit exactly at the
    // default limits, which must still pass. One more byte or element is refused in the tests
    // below.
    const std::vector<RoundTripCase> cases = {
        {"null marker", KVXValue()},
        {"true", KVXValue(true)},
        {"false", KVXValue(false)},
        {"zero", KVXValue(0)},
        {"smallest integer", KVXValue(static_cast<long long>(std::numeric_limits<std::int64_t>::min()))},
        {"largest integer", KVXValue(static_cast<long long>(std::numeric_limits<std::int64_t>::max()))},
        {"real", KVXValue(-1234.5625)},
        {"missing sensor reading", KVXValue(2.2250738585072014e-308)},
        {"empty string", KVXValue("")},
        {"non-ASCII string", KVXValue("Gr\xC3\xBC\xC3\x9F"
                                      "e \xE2\x9C\x93 \xF0\x9F\x96\xA5")},
        // Text passes through QString on the way: the edges of UTF-8 must come
        // back byte for byte.
        {"non-characters and the last code point", KVXValue("\xEF\xBF\xBE \xEF\xBF\xBF \xF4\x8F\xBF\xBF")},
        {"replacement character", KVXValue("\xEF\xBF\xBD")},
        {"string of exactly 1 MiB", KVXValue(std::string(kMiB, 'x'))},
        {"empty data", KVXValue(KVXData{})},
        {"data with every byte", KVXValue([] {
             KVXData d;
             for (int i = 0; i < 256; ++i) d.push_back(static_cast<std::uint8_t>(i));
             return d;
         }())},
        {"data of exactly 1 MiB", KVXValue(KVXData(kMiB, 0xA5))},
        {"reference date", KVXValue(KVXDate{0.0})},
        {"date", KVXValue(KVXDate{787234567.25})},
        {"empty array", KVXValue(KVXArray{})},
        {"mixed array", KVXValue(KVXArray{1, "two", 3.5, KVXValue(), KVXArray{true}, KVXDate{1.0}})},
        {"array of exactly 10000 elements", KVXValue(integers(10000))},
        {"empty dictionary", KVXValue(KVXDictionary{})},
        {"nested dictionary",
         KVXValue(KVXDictionary{{"", KVXValue("empty key")},
                                {"Topic", KVXValue("ProcessorTopic")},
                                {"Inner", KVXValue(KVXDictionary{{"List", KVXValue(KVXArray{KVXValue()})}})}})},
        {"dictionary of exactly 10000 entries", KVXValue(entries(10000))},
        {"non-ASCII keys",
         KVXValue(KVXDictionary{
             {"\xC3\xA9t\xC3\xA9", KVXValue(1)}, {"ete", KVXValue(2)}, {"\xF0\x9F\x96\xA5", KVXValue()}})},
        // 30 arrays around a date: the date's structure is the 64th container,
        // as deep as the bus carries.
        {"nesting at the bus limit", nested(30, KVXValue(KVXDate{5.0}))},
    };
    // Each case travels alone under the key Value, so a failure points at one value type.
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        KVXDictionary userInfo{{"Value", c.value}};
        QDBusMessage message = sendEncoded("Round trip", userInfo);
        // Every encoded payload is a string name followed by a dictionary from strings to
        // variants, whatever the values hold.
        EXPECT_EQ(message.signature(), QStringLiteral("sa{sv}"));
        std::string reason;
        auto decoded = DBusValueCodec::decodeNotification(message, reason);
        ASSERT_TRUE(decoded) << reason;
        EXPECT_EQ(decoded->name, "Round trip");
        // The description is cut to 200 characters because some values hold a mebibyte.
        EXPECT_TRUE(decoded->userInfo == userInfo) << KVXValue(decoded->userInfo).description().substr(0, 200);
    }
}

TEST_F(DBusValueCodecTest, NullMarkerTravelsAsTheRootObjectPath) {
    // The null marker is checked both as a direct value and inside an array, since the array's
    // elements are carried as variants.
    QDBusMessage message = sendEncoded("n", {{"Value", KVXValue()}, {"List", KVXValue(KVXArray{KVXValue()})}});
    // Argument 1 is the dictionary. Demarshalling it into a QVariantMap shows the types as they
    // crossed the bus, before the codec reads them.
    const QDBusArgument argument = message.arguments().at(1).value<QDBusArgument>();
    QVariantMap map;
    argument >> map;
    ASSERT_TRUE(map.contains("Value"));
    const QVariant& value = map["Value"];
    ASSERT_EQ(value.metaType(), QMetaType::fromType<QDBusObjectPath>());
    EXPECT_EQ(value.value<QDBusObjectPath>().path(), QStringLiteral("/"));
    ASSERT_EQ(map["List"].metaType(), QMetaType::fromType<QDBusArgument>());
    // The array is carried as "av", so its null element is a variant that holds the object path.
    EXPECT_EQ(map["List"].value<QDBusArgument>().currentSignature(), QStringLiteral("av"));

    // The same form from another sender reads as the null marker.
    const QVariant root = QVariant::fromValue(QDBusObjectPath("/"));
    const QVariantMap raw{{QStringLiteral("Value"), root}, {QStringLiteral("List"), QVariantList{root}}};
    std::string reason;
    auto decoded = DBusValueCodec::decodeNotification(sendRaw({QStringLiteral("n"), QVariant::fromValue(raw)}), reason);
    ASSERT_TRUE(decoded) << reason;
    EXPECT_TRUE(decoded->userInfo == (KVXDictionary{{"Value", KVXValue()}, {"List", KVXValue(KVXArray{KVXValue()})}}));
}

TEST_F(DBusValueCodecTest, OtherIntegerTypesReadAsIntegers) {
    struct Case {
        const char* label;
        QVariant sent;
        long long expected;
    };
    // Each width fits in a long long: 4294967295 from uint32, and uint64 up to the largest int64.
    // A larger uint64 is refused in the malformed cases.
    const std::vector<Case> cases = {
        {"byte", QVariant::fromValue(uchar(200)), 200},
        {"int16", QVariant::fromValue(short(-32768)), -32768},
        {"uint16", QVariant::fromValue(ushort(65535)), 65535},
        {"int32", QVariant::fromValue(int(-7)), -7},
        {"uint32", QVariant::fromValue(uint(4294967295u)), 4294967295LL},
        {"uint64 within range", QVariant::fromValue(qulonglong(9223372036854775807ULL)), 9223372036854775807LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string reason;
        auto decoded = DBusValueCodec::decodeNotification(sendRawValue(c.sent), reason);
        ASSERT_TRUE(decoded) << reason;
        auto value = decoded->userInfo.find("Value");
        ASSERT_NE(value, decoded->userInfo.end());
        EXPECT_TRUE(value->second.isInteger());
        EXPECT_EQ(value->second.integerValue(), c.expected);
    }
}

// Builds a QDBusArgument through a callback, so a test can produce structures and typed maps and
// arrays that plain QVariant conversion would send differently.
QVariant qtArgument(const std::function<void(QDBusArgument&)>& build) {
    QDBusArgument argument;
    build(argument);
    return QVariant::fromValue(argument);
}

QVariantMap deepMap(int levels) {
    // deepMap(0) is {leaf: 1}, and deepMap(2) is {next: {next: {leaf: 1}}}. Each level adds one
    // dictionary.
    QVariantMap map{{QStringLiteral("leaf"), 1}};
    for (int i = 0; i < levels; ++i) map = QVariantMap{{QStringLiteral("next"), map}};
    return map;
}

// The D-Bus type of "Value" in a received payload.
QString valueSignature(const QDBusMessage& message) {
    QVariantMap map;
    message.arguments().value(1).value<QDBusArgument>() >> map;
    const QVariant value = map.value(QStringLiteral("Value"));
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    const char* signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QString();
}

template <typename Key, typename Value>
QVariant qtMap(const std::vector<std::pair<Key, Value>>& entries) {
    return qtArgument([&](QDBusArgument& a) {
        // A typed map gives the signature a{KV} for the given key and value types, instead of the
        // a{sv} a QVariantMap gives.
        a.beginMap(QMetaType::fromType<Key>(), QMetaType::fromType<Value>());
        for (const auto& [key, value] : entries) {
            a.beginMapEntry();
            a << key << value;
            a.endMapEntry();
        }
        a.endMap();
    });
}

template <typename Element>
QVariant qtArray(const QList<Element>& elements) {
    return qtArgument([&](QDBusArgument& a) {
        // A typed array gives the element type's own signature, such as "ai" for int, instead of
        // "av".
        a.beginArray(QMetaType::fromType<Element>());
        for (const Element& e : elements) a << e;
        a.endArray();
    });
}

// Containers of every basic type, as other programs and bindings send them.
TEST_F(DBusValueCodecTest, TypedContainersDecodeToPropertyListValues) {
    struct Case {
        const char* signature;
        QVariant sent;
        KVXValue expected;
    };
    const QDBusObjectPath root(QStringLiteral("/"));
    const std::vector<Case> cases = {
        {"as", QStringList{"a", "", "\xC3\xA9"}, KVXValue(KVXArray{"a", "", "\xC3\xA9"})},
        {"as", QStringList{}, KVXValue(KVXArray{})},
        {"ab", qtArray<bool>({true, false}), KVXValue(KVXArray{true, false})},
        {"ay", qtArray<uchar>({0, 255}), KVXValue(KVXData{0, 255})},
        {"an", qtArray<short>({-32768, 1}), KVXValue(KVXArray{-32768, 1})},
        {"aq", qtArray<ushort>({65535}), KVXValue(KVXArray{65535})},
        {"ai", qtArray<int>({1, -2}), KVXValue(KVXArray{1, -2})},
        {"au", qtArray<uint>({4294967295u}), KVXValue(KVXArray{4294967295LL})},
        {"ax", qtArray<qlonglong>({std::numeric_limits<qlonglong>::min()}),
         KVXValue(KVXArray{static_cast<long long>(std::numeric_limits<std::int64_t>::min())})},
        {"at", qtArray<qulonglong>({9223372036854775807ULL}), KVXValue(KVXArray{9223372036854775807LL})},
        {"ad", qtArray<double>({0.5, -1e300}), KVXValue(KVXArray{0.5, -1e300})},
        {"ai", qtArray<int>({}), KVXValue(KVXArray{})},
        {"ao", qtArray<QDBusObjectPath>({root, root}), KVXValue(KVXArray{KVXValue(), KVXValue()})},
        {"aas", qtArray<QStringList>({{"a"}, {}, {"b", "c"}}),
         KVXValue(KVXArray{KVXArray{"a"}, KVXArray{}, KVXArray{"b", "c"}})},
        {"aai", qtArray<QList<int>>({{1, 2}, {3}}), KVXValue(KVXArray{KVXArray{1, 2}, KVXArray{3}})},
        {"aay", qtArray<QByteArray>({QByteArray("hi"), QByteArray()}),
         KVXValue(KVXArray{KVXData{'h', 'i'}, KVXData{}})},
        {"aav", qtArray<QVariantList>({{1, QStringLiteral("x")}}), KVXValue(KVXArray{KVXArray{1, "x"}})},
        {"a{ss}", qtMap<QString, QString>({{"k", "v"}, {"", "empty"}}),
         KVXValue(KVXDictionary{{"k", KVXValue("v")}, {"", KVXValue("empty")}})},
        {"a{ys}", qtMap<uchar, QString>({{200, "y"}}), KVXValue(KVXDictionary{{"200", KVXValue("y")}})},
        {"a{bs}", qtMap<bool, QString>({{true, "yes"}, {false, "no"}}),
         KVXValue(KVXDictionary{{"true", KVXValue("yes")}, {"false", KVXValue("no")}})},
        {"a{ns}", qtMap<short, QString>({{-5, "n"}}), KVXValue(KVXDictionary{{"-5", KVXValue("n")}})},
        {"a{is}", qtMap<int, QString>({{-7, "a"}, {3, "b"}}),
         KVXValue(KVXDictionary{{"-7", KVXValue("a")}, {"3", KVXValue("b")}})},
        {"a{ts}", qtMap<qulonglong, QString>({{18446744073709551615ULL, "max"}}),
         KVXValue(KVXDictionary{{"18446744073709551615", KVXValue("max")}})},
        {"a{ds}", qtMap<double, QString>({{1.5, "d"}, {0.1, "e"}}),
         KVXValue(KVXDictionary{{"1.5", KVXValue("d")}, {"0.1", KVXValue("e")}})},
        {"a{os}", qtMap<QDBusObjectPath, QString>({{QDBusObjectPath("/com/veltrax"), "path"}, {root, "root"}}),
         KVXValue(KVXDictionary{{"/com/veltrax", KVXValue("path")}, {"/", KVXValue("root")}})},
        {"a{gs}", qtMap<QDBusSignature, QString>({{QDBusSignature("a{sv}"), "sig"}}),
         KVXValue(KVXDictionary{{"a{sv}", KVXValue("sig")}})},
        {"a{iv}", qtMap<int, QDBusVariant>({{1, QDBusVariant(QStringList{"x"})}}),
         KVXValue(KVXDictionary{{"1", KVXValue(KVXArray{"x"})}})},
        {"a{sa{sv}}", qtMap<QString, QVariantMap>({{"outer", QVariantMap{{"inner", 4}}}}),
         KVXValue(KVXDictionary{{"outer", KVXValue(KVXDictionary{{"inner", KVXValue(4)}})}})},
        {"a{sas}", qtMap<QString, QStringList>({{"list", {"p", "q"}}}),
         KVXValue(KVXDictionary{{"list", KVXValue(KVXArray{"p", "q"})}})},
        {"(dd)", qtArgument([](QDBusArgument& a) {
             a.beginStructure();
             a << 1.0 << 2.0;
             a.endStructure();
         }),
         KVXValue(KVXArray{1.0, 2.0})},
        {"(sibv)", qtArgument([&](QDBusArgument& a) {
             a.beginStructure();
             a << QStringLiteral("s") << 3 << true << QDBusVariant(QVariantList{QVariant::fromValue(root)});
             a.endStructure();
         }),
         KVXValue(KVXArray{"s", 3, true, KVXArray{KVXValue()}})},
        {"(i(sai)ay)", qtArgument([](QDBusArgument& a) {
             a.beginStructure();
             a << 1;
             a.beginStructure();
             a << QStringLiteral("inner") << QList<int>{5};
             a.endStructure();
             a << QByteArray("z");
             a.endStructure();
         }),
         KVXValue(KVXArray{1, KVXArray{"inner", KVXArray{5}}, KVXData{'z'}})},
        // A structure of one real is how dates travel.
        {"(d)", qtArgument([](QDBusArgument& a) {
             a.beginStructure();
             a << 12.5;
             a.endStructure();
         }),
         KVXValue(KVXDate{12.5})},
        {"v", QVariant::fromValue(QDBusVariant(1)), KVXValue(1)},
        {"v", QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QStringLiteral("deep"))))),
         KVXValue("deep")},
        {"v", QVariant::fromValue(QDBusVariant(QVariant::fromValue(root))), KVXValue()},
        {"v", QVariant::fromValue(QDBusVariant(qtArray<int>({9}))), KVXValue(KVXArray{9})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        QDBusMessage message = sendRawValue(c.sent);
        // Confirms the bus carried the typed form named by the case, so the decode below really
        // meets that signature.
        EXPECT_EQ(valueSignature(message), QLatin1String(c.signature));
        std::string reason;
        auto decoded = DBusValueCodec::decodeNotification(message, reason);
        ASSERT_TRUE(decoded) << reason;
        auto value = decoded->userInfo.find("Value");
        ASSERT_NE(value, decoded->userInfo.end());
        EXPECT_TRUE(value->second == c.expected) << value->second.description();
    }
}

// Typed arrays, maps, structures and byte arrays count as containers for depth and as element
// counts, just like variant-based ones.
TEST_F(DBusValueCodecTest, TypedContainersCountTowardsTheLimits) {
    struct Case {
        const char* label;
        QVariant sent;
        DBusValueCodec::Limits limits;
        const char* reason;  // nullptr: decodes
    };
    // Builds Limits from depth, element count and byte length, in that order.
    auto limits = [](int depth, std::size_t elements, std::size_t bytes) {
        DBusValueCodec::Limits l;
        l.maximumDepth = depth;
        l.maximumElements = elements;
        l.maximumBytes = bytes;
        return l;
    };
    // Levels: the top array, entry and variant (3), then the value's own.
    const QVariant nestedArrays = qtArray<QList<int>>({{1}});
    // Counting the Value variant as 3, the two inner variants are levels 4 and 5.
    const QVariant innerVariant = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1))));
    const QVariant structure = qtArgument([](QDBusArgument& a) {
        a.beginStructure();
        a << 1 << 2 << 3;
        a.endStructure();
    });
    const std::vector<Case> cases = {
        {"aai within 5 levels", nestedArrays, limits(5, 10, 10), nullptr},
        {"aai beyond 4 levels", nestedArrays, limits(4, 10, 10), "it is nested deeper than 4 levels"},
        {"v in v in v within 5 levels", innerVariant, limits(5, 10, 10), nullptr},
        {"v in v in v beyond 4 levels", innerVariant, limits(4, 10, 10), "it is nested deeper than 4 levels"},
        {"ay counts as a container", QByteArray("a"), limits(3, 10, 10), "it is nested deeper than 3 levels"},
        {"structure of 3 with 3 allowed", structure, limits(64, 3, 10), nullptr},
        {"structure of 3 with 2 allowed", structure, limits(64, 2, 10),
         "an array or dictionary holds more than 2 elements"},
        {"as of 3 with 2 allowed", QStringList{"a", "b", "c"}, limits(64, 2, 10),
         "an array or dictionary holds more than 2 elements"},
        {"a{is} of 3 with 2 allowed", qtMap<int, QString>({{1, "a"}, {2, "b"}, {3, "c"}}), limits(64, 2, 10),
         "an array or dictionary holds more than 2 elements"},
        // The key "Value" itself has 5 bytes.
        {"object path key of 6 bytes with 6 allowed", qtMap<QDBusObjectPath, int>({{QDBusObjectPath("/abcde"), 1}}),
         limits(64, 10, 6), nullptr},
        {"object path key of 6 bytes with 5 allowed", qtMap<QDBusObjectPath, int>({{QDBusObjectPath("/abcde"), 1}}),
         limits(64, 10, 5), "a key is longer than 5 bytes"},
        {"string in as of 6 bytes with 5 allowed", QStringList{"abcdef"}, limits(64, 10, 5),
         "a string is longer than 5 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string reason;
        auto decoded = DBusValueCodec::decodeNotification(sendRawValue(c.sent), reason, c.limits);
        // A case with a reason must fail with exactly that text; a case without one must decode.
        EXPECT_EQ(decoded.has_value(), c.reason == nullptr) << reason;
        if (c.reason) {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

// Another program's binding, on the same private bus.
TEST_F(DBusValueCodecTest, PayloadSentByGdbusDecodes) {
    const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    ASSERT_FALSE(gdbus.isEmpty()) << "gdbus (libglib2.0-bin) is installed by scripts/install-deps";
    const std::size_t before = recorder.messages.size();
    QProcess process;
    // In the GVariant text, ('x', 1) is a structure and decodes to an array. The uint64 and int16
    // values decode to integers, the key 1 becomes "1", and the variant inside a variant unwraps
    // to -3.
    process.start(gdbus, {"emit", "--session", "--object-path", kPath, "--signal",
                          QStringLiteral("%1.%2").arg(kInterface, kMember), "'from gdbus'",
                          "{'Strings': <['a', 'b']>, 'Pairs': <[('x', 1), ('y', 2)]>, "
                          "'Table': <{'k': <{'n': <uint64 7>}>}>, 'Bytes': <@ay [104, 105]>, "
                          "'Numbers': <@a{ub} {1: true}>, 'Wrapped': <<int16 -3>>}"});
    // Waits up to 10 seconds for the sender to exit, then insists on success so any stderr output
    // shows on failure.
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return recorder.messages.size() > before; }));

    std::string reason;
    auto decoded = DBusValueCodec::decodeNotification(recorder.messages.back(), reason);
    ASSERT_TRUE(decoded) << reason;
    EXPECT_EQ(decoded->name, "from gdbus");
    const KVXDictionary expected{
        {"Strings", KVXValue(KVXArray{"a", "b"})},
        {"Pairs", KVXValue(KVXArray{KVXArray{"x", 1}, KVXArray{"y", 2}})},
        {"Table", KVXValue(KVXDictionary{{"k", KVXValue(KVXDictionary{{"n", KVXValue(7)}})}})},
        {"Bytes", KVXValue(KVXData{104, 105})},
        {"Numbers", KVXValue(KVXDictionary{{"1", KVXValue(true)}})},
        {"Wrapped", KVXValue(-3)},
    };
    EXPECT_TRUE(decoded->userInfo == expected) << KVXValue(decoded->userInfo).description();
}

// Every case must leave decoded empty and give exactly its reason. A bad part anywhere refuses the
// whole payload, not only that entry.
TEST_F(DBusValueCodecTest, MalformedPayloadsAreRefusedWhole) {
    const QString name = QStringLiteral("name");
    const QVariantMap good{{QStringLiteral("Key"), QStringLiteral("k")}};
    struct Case {
        const char* label;
        QList<QVariant> arguments;
        const char* reason;
    };
    // Puts the bad value next to a valid Key entry, so the refusal can only come from the value.
    auto withValue = [&](const QVariant& value) {
        QVariantMap userInfo = good;
        userInfo.insert(QStringLiteral("Value"), value);
        return QList<QVariant>{name, QVariant::fromValue(userInfo)};
    };
    const std::vector<Case> cases = {
        {"integer instead of dictionary", {name, 5}, "its arguments are (si), not (sa{sv})"},
        {"name only", {name}, "its arguments are (s), not (sa{sv})"},
        {"arguments swapped", {QVariant::fromValue(good), name}, "its arguments are (a{sv}s), not (sa{sv})"},
        {"extra argument", {name, QVariant::fromValue(good), name}, "its arguments are (sa{sv}s), not (sa{sv})"},
        {"dictionary of strings",
         {name, qtArgument([](QDBusArgument& a) {
              a.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
              a.beginMapEntry();
              a << QStringLiteral("Key") << QStringLiteral("k");
              a.endMapEntry();
              a.endMap();
          })},
         "its arguments are (sa{ss}), not (sa{sv})"},
        // The null marker of earlier versions was an empty signature value;
        // no signature is read any more.
        {"signature value", withValue(QVariant::fromValue(QDBusSignature("i"))),
         "a variant holds the unsupported type g"},
        {"object path other than the root", withValue(QVariant::fromValue(QDBusObjectPath("/x"))),
         "an object path value is not '/'"},
        {"object path below the root", withValue(QVariant::fromValue(QDBusObjectPath("/com/veltrax"))),
         "an object path value is not '/'"},
        {"signature in a variant in a variant",
         withValue(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusSignature("s"))))),
         "a variant holds the unsupported type g"},
        {"array of signatures", withValue(QVariant::fromValue(QList<QDBusSignature>{QDBusSignature("s")})),
         "an array, structure or dictionary holds the unsupported type g"},
        {"signature in a structure", withValue(qtArgument([](QDBusArgument& a) {
             a.beginStructure();
             a << 1 << QDBusSignature("i");
             a.endStructure();
         })),
         "an array, structure or dictionary holds the unsupported type g"},
        {"array of object paths other than the root",
         withValue(QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/"), QDBusObjectPath("/x")})),
         "an object path value is not '/'"},
        {"uint64 beyond the integers in a typed array",
         withValue(QVariant::fromValue(QList<qulonglong>{1, 9223372036854775808ULL})),
         "an unsigned integer is larger than the largest integer"},
        {"string over 1 MiB in a list of strings", withValue(QStringList{"a", QString(kMiB + 1, 's')}),
         "a string is longer than 1048576 bytes"},
        {"key over 1 MiB in a dictionary of strings", withValue(qtArgument([](QDBusArgument& a) {
             a.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
             a.beginMapEntry();
             a << QString(kMiB + 1, 'k') << QStringLiteral("v");
             a.endMapEntry();
             a.endMap();
         })),
         "a key is longer than 1048576 bytes"},
        {"unsupported type deep inside",
         withValue(QVariantList{1, QVariantMap{{QStringLiteral("x"), QVariant::fromValue(QDBusSignature("s"))}}}),
         "a variant holds the unsupported type g"},
        {"object path other than the root deep inside",
         withValue(QVariantList{QVariant::fromValue(QDBusObjectPath("/")),
                                QVariantMap{{QStringLiteral("x"), QVariant::fromValue(QDBusObjectPath("/x"))}}}),
         "an object path value is not '/'"},
        {"uint64 beyond the integers", withValue(QVariant::fromValue(qulonglong(9223372036854775808ULL))),
         "an unsigned integer is larger than the largest integer"},
        {"name over 1 MiB", {QString(kMiB + 1, 'n'), QVariant::fromValue(good)}, "a name is longer than 1048576 bytes"},
        {"key over 1 MiB",
         {name, QVariant::fromValue(QVariantMap{{QString(kMiB + 1, 'k'), 1}})},
         "a key is longer than 1048576 bytes"},
        {"string over 1 MiB", withValue(QString(kMiB + 1, 's')), "a string is longer than 1048576 bytes"},
        {"string over 1 MiB in UTF-8 only", withValue(QString(kMiB / 2 + 1, QChar(0xE9))),
         "a string is longer than 1048576 bytes"},
        {"data over 1 MiB", withValue(QByteArray(kMiB + 1, 'd')), "data is longer than 1048576 bytes"},
        {"array of 10001 elements", withValue([] {
             QVariantList list;
             for (int i = 0; i < 10001; ++i) list << i;
             return list;
         }()),
         "an array or dictionary holds more than 10000 elements"},
        {"typed array of 10001 elements", withValue(QVariant::fromValue(QList<int>(10001, 7))),
         "an array or dictionary holds more than 10000 elements"},
        {"list of 10001 strings", withValue(QStringList(10001, QStringLiteral("s"))),
         "an array or dictionary holds more than 10000 elements"},
        {"dictionary of 10001 integer keys", withValue(qtArgument([](QDBusArgument& a) {
             a.beginMap(QMetaType::fromType<int>(), QMetaType::fromType<QString>());
             for (int i = 0; i < 10001; ++i) {
                 a.beginMapEntry();
                 a << i << QStringLiteral("v");
                 a.endMapEntry();
             }
             a.endMap();
         })),
         "an array or dictionary holds more than 10000 elements"},
        {"dictionary of 10001 entries",
         {name, QVariant::fromValue([] {
              QVariantMap map;
              for (int i = 0; i < 10001; ++i) map.insert(QString::number(i), i);
              return map;
          }())},
         "an array or dictionary holds more than 10000 elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string reason;
        auto decoded = DBusValueCodec::decodeNotification(sendRaw(c.arguments), reason);
        EXPECT_FALSE(decoded);
        EXPECT_EQ(reason, c.reason);
    }
}

// Depth is counted in containers: the dictionary, entry and variant around Value make 3, and every
// nested dictionary adds its array, entry and variant.
TEST_F(DBusValueCodecTest, NestingBeyondTheLimitIsRefused) {
    // The bus itself carries at most 64 levels, so the decoder's limit is
    // shown with smaller limits on a payload the bus carries.
    QDBusMessage message = sendRawValue(deepMap(4));
    // Levels: the top array, entry and variant (3), then 3 per dictionary:
    // the innermost variant is the 18th container.
    for (int depth : {17, 18}) {
        SCOPED_TRACE(depth);
        DBusValueCodec::Limits limits;
        limits.maximumDepth = depth;
        std::string reason;
        auto decoded = DBusValueCodec::decodeNotification(message, reason, limits);
        EXPECT_EQ(decoded.has_value(), depth == 18) << reason;
        if (depth == 17) {
            EXPECT_EQ(reason, "it is nested deeper than 17 levels");
        }
    }
}

// The encoder refuses with the same reasons as the decoder, before anything is sent. Depth counts
// an encoded array as two containers, the array and its element variant. nested(30) with a date
// leaf reaches 3 + 60 + 1 = 64, while nested(31) with an integer leaf reaches 3 + 62 = 65.
TEST_F(DBusValueCodecTest, EncoderRefusesWhatTheBusOrTheReadersWouldNot) {
    struct Case {
        const char* label;
        std::string name;
        KVXDictionary userInfo;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"invalid UTF-8 in a string",
         "n",
         {{"Value", KVXValue("a\xFF")}},
         "a string is not valid UTF-8 or holds a NUL character"},
        {"NUL inside a string",
         "n",
         {{"Value", KVXValue(std::string("a\0b", 3))}},
         "a string is not valid UTF-8 or holds a NUL character"},
        {"NUL in a string inside an array",
         "n",
         {{"Value", KVXValue(KVXArray{KVXValue(std::string(1, '\0'))})}},
         "a string is not valid UTF-8 or holds a NUL character"},
        {"invalid UTF-8 in a key",
         "n",
         {{"\xC0\x80", KVXValue(1)}},
         "a key is not valid UTF-8 or holds a NUL character"},
        {"surrogate in the name", "\xED\xA0\x80", {}, "a name is not valid UTF-8 or holds a NUL character"},
        {"nested one level beyond the bus",
         "n",
         {{"Value", nested(31, KVXValue(1))}},
         "it is nested deeper than 64 levels"},
        {"string over 1 MiB",
         "n",
         {{"Value", KVXValue(std::string(kMiB + 1, 's'))}},
         "a string is longer than 1048576 bytes"},
        {"data over 1 MiB", "n", {{"Value", KVXValue(KVXData(kMiB + 1, 1))}}, "data is longer than 1048576 bytes"},
        {"array of 10001 elements",
         "n",
         {{"Value", KVXValue(integers(10001))}},
         "an array or dictionary holds more than 10000 elements"},
        {"dictionary of 10001 entries", "n", entries(10001), "an array or dictionary holds more than 10000 elements"},
        {"payload over 32 MiB", "n",
         [] {
             // 33 entries of 1 MiB each exceed the 33554432-byte (32 MiB) payload limit, even
             // though no single string breaks its own limit.
             KVXDictionary d;
             for (int i = 0; i < 33; ++i) d.emplace(std::to_string(i), KVXValue(std::string(kMiB, 'p')));
             return d;
         }(),
         "the payload is larger than 33554432 bytes"},
    };
    // Counted before the refused sends, so the single good send afterwards must raise the count by
    // exactly one.
    std::size_t before = recorder.messages.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string reason;
        EXPECT_FALSE(DBusValueCodec::sendNotification(QDBusConnection::sessionBus(), kPath, kInterface, kMember, c.name,
                                                      c.userInfo, reason));
        EXPECT_EQ(reason, c.reason);
    }
    // Nothing went out, and the connection is still usable.
    QDBusMessage after = sendEncoded("after", {});
    // Exactly one new message: none of the refused payloads reached the bus, and the connection
    // still carries the next one.
    EXPECT_EQ(recorder.messages.size(), before + 1);
    EXPECT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_EQ(after.arguments().value(0).toString(), QStringLiteral("after"));
}

TEST(DBusValueCodec, RecognisesDBusStrings) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The empty string is valid. Validity means well-formed UTF-8 without NUL, and the rest of the
    // table checks where the byte-level boundaries fall.
    const std::vector<Case> cases = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},             // U+00E9
        {"\xEF\xBF\xBE", true},         // U+FFFE, a non-character the bus accepts
        {"\xF4\x8F\xBF\xBF", true},     // U+10FFFF
        {std::string("\0", 1), false},  // NUL
        {"\x80", false},                // lone continuation byte
        {"\xC3", false},                // cut short
        {"\xC1\xBF", false},            // overlong
        {"\xE0\x9F\xBF", false},        // overlong
        {"\xED\xBF\xBF", false},        // surrogate
        {"\xF4\x90\x80\x80", false},    // beyond U+10FFFF
        {"\xF5\x80\x80\x80", false},    // invalid lead byte
    };
    // Streams the text into the failure message, so a failing case shows which input it was.
    for (const Case& c : cases) EXPECT_EQ(DBusValueCodec::isValidDBusString(c.text), c.valid) << c.text;
}

}  // namespace

#include "DBusValueCodecTest.moc"
