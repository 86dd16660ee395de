// Every value type travels through a real bus (this process sends to itself
// on its private session bus) and comes back equal, the null marker as the
// object path "/"; every malformed payload is refused as a whole.

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QObject>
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

const char* const kPath = "/com/veltrax/demo/vantrel/CodecTest";
const char* const kInterface = "com.veltrax.demo.vantrel.CodecTest";
const char* const kMember = "Payload";
constexpr std::size_t kMiB = std::size_t{1} << 20;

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
    bool connected = false;
    std::vector<QDBusMessage> messages;

public slots:
    void record(const QDBusMessage& message) { messages.push_back(message); }
};

// Values nested in `arrays` arrays around the leaf.
KVXValue nested(int arrays, KVXValue leaf) {
    for (int i = 0; i < arrays; ++i) leaf = KVXValue(KVXArray{std::move(leaf)});
    return leaf;
}

KVXArray integers(std::size_t count) {
    KVXArray a;
    for (std::size_t i = 0; i < count; ++i) a.emplace_back(static_cast<long long>(i));
    return a;
}

KVXDictionary entries(std::size_t count) {
    KVXDictionary d;
    for (std::size_t i = 0; i < count; ++i) d.emplace(std::to_string(i), KVXValue(static_cast<long long>(i)));
    return d;
}

class DBusValueCodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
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
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        KVXDictionary userInfo{{"Value", c.value}};
        QDBusMessage message = sendEncoded("Round trip", userInfo);
        EXPECT_EQ(message.signature(), QStringLiteral("sa{sv}"));
        std::string reason;
        auto decoded = DBusValueCodec::decodeNotification(message, reason);
        ASSERT_TRUE(decoded) << reason;
        EXPECT_EQ(decoded->name, "Round trip");
        EXPECT_TRUE(decoded->userInfo == userInfo) << KVXValue(decoded->userInfo).description().substr(0, 200);
    }
}

TEST_F(DBusValueCodecTest, NullMarkerTravelsAsTheRootObjectPath) {
    QDBusMessage message = sendEncoded("n", {{"Value", KVXValue()}, {"List", KVXValue(KVXArray{KVXValue()})}});
    const QDBusArgument argument = message.arguments().at(1).value<QDBusArgument>();
    QVariantMap map;
    argument >> map;
    ASSERT_TRUE(map.contains("Value"));
    const QVariant& value = map["Value"];
    ASSERT_EQ(value.metaType(), QMetaType::fromType<QDBusObjectPath>());
    EXPECT_EQ(value.value<QDBusObjectPath>().path(), QStringLiteral("/"));
    ASSERT_EQ(map["List"].metaType(), QMetaType::fromType<QDBusArgument>());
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

QVariant qtArgument(const std::function<void(QDBusArgument&)>& build) {
    QDBusArgument argument;
    build(argument);
    return QVariant::fromValue(argument);
}

QVariantMap deepMap(int levels) {
    QVariantMap map{{QStringLiteral("leaf"), 1}};
    for (int i = 0; i < levels; ++i) map = QVariantMap{{QStringLiteral("next"), map}};
    return map;
}

TEST_F(DBusValueCodecTest, MalformedPayloadsAreRefusedWhole) {
    const QString name = QStringLiteral("name");
    const QVariantMap good{{QStringLiteral("Key"), QStringLiteral("k")}};
    struct Case {
        const char* label;
        QList<QVariant> arguments;
        const char* reason;
    };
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
        {"array of root object paths", withValue(QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/")})),
         "a variant holds the unsupported type ao"},
        {"list of strings", withValue(QStringList{"a", "b"}), "a variant holds the unsupported type as"},
        {"variant in a variant", withValue(QVariant::fromValue(QDBusVariant(1))),
         "a variant holds the unsupported type v"},
        {"array of int32", withValue(qtArgument([](QDBusArgument& a) {
             a.beginArray(QMetaType::fromType<int>());
             a << 1 << 2;
             a.endArray();
         })),
         "a variant holds the unsupported type ai"},
        {"structure of two reals", withValue(qtArgument([](QDBusArgument& a) {
             a.beginStructure();
             a << 1.0 << 2.0;
             a.endStructure();
         })),
         "a variant holds the unsupported type (dd)"},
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
             KVXDictionary d;
             for (int i = 0; i < 33; ++i) d.emplace(std::to_string(i), KVXValue(std::string(kMiB, 'p')));
             return d;
         }(),
         "the payload is larger than 33554432 bytes"},
    };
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
    EXPECT_EQ(recorder.messages.size(), before + 1);
    EXPECT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_EQ(after.arguments().value(0).toString(), QStringLiteral("after"));
}

TEST(DBusValueCodec, RecognisesDBusStrings) {
    struct Case {
        std::string text;
        bool valid;
    };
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
    for (const Case& c : cases) EXPECT_EQ(DBusValueCodec::isValidDBusString(c.text), c.valid) << c.text;
}

}  // namespace

#include "DBusValueCodecTest.moc"
