// The panel text colour from what the desktop says: the decision over its
// clues, the theme files, the user's setting, and the settings portal on the
// test's private bus.

#include "platform/qt/statusbar/DesktopColorScheme.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXMessages.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "platform/qt/statusbar/StripColors.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using Tone = DesktopColorScheme::Tone;
using Clues = DesktopColorScheme::Clues;

namespace {

const QColor kWhite(Qt::white);
const QColor kBlack(Qt::black);

TEST(DesktopColorSchemeDecision, ThePortalThenTheThemesThenTheDesktopsDefault) {
    struct Case {
        const char* label;
        Clues clues;
        Tone tone;
    };
    const QColor darkWindow(49, 54, 59);
    const QColor lightWindow(239, 240, 241);
    const std::vector<Case> cases = {
        {"nothing known", {}, Tone::Unknown},
        {"portal dark", {.portalColorScheme = 1u}, Tone::Dark},
        {"portal light beats a dark theme", {.portalColorScheme = 2u, .gtkThemeName = "Adwaita-dark"}, Tone::Light},
        {"portal dark beats GNOME's light files", {.portalColorScheme = 1u, .gtkThemeName = "Adwaita"}, Tone::Dark},
        {"no portal preference: the theme decides",
         {.portalColorScheme = 0u, .gtkThemeName = "Adwaita-dark"},
         Tone::Dark},
        {"an unknown portal value: the theme decides",
         {.portalColorScheme = 7u, .gtkThemeName = "Adwaita"},
         Tone::Light},
        {"GTK prefers dark", {.gtkThemeName = "Adwaita", .gtkPrefersDark = true}, Tone::Dark},
        {"GTK dark theme by name", {.gtkThemeName = "Arc-Dark", .gtkPrefersDark = false}, Tone::Dark},
        {"GTK light theme", {.gtkThemeName = "Greybird"}, Tone::Light},
        {"GTK's flag alone, off", {.gtkPrefersDark = false}, Tone::Unknown},
        {"KDE dark scheme", {.kdeColorScheme = "BreezeDark"}, Tone::Dark},
        {"KDE scheme of a light window", {.kdeColorScheme = "Custom", .kdeWindowBackground = lightWindow}, Tone::Light},
        {"KDE scheme of a dark window", {.kdeColorScheme = "Custom", .kdeWindowBackground = darkWindow}, Tone::Dark},
        {"KDE window alone", {.kdeWindowBackground = darkWindow}, Tone::Dark},
        {"KDE light scheme by name", {.kdeColorScheme = "BreezeLight"}, Tone::Light},
        {"GTK first outside KDE", {.gtkThemeName = "Adwaita", .kdeColorScheme = "BreezeDark"}, Tone::Light},
        {"KDE first on KDE",
         {.gtkThemeName = "Adwaita", .kdeColorScheme = "BreezeDark", .currentDesktop = "KDE"},
         Tone::Dark},
        {"KDE's files missing on KDE: GTK's", {.gtkThemeName = "Breeze-dark-gtk", .currentDesktop = "KDE"}, Tone::Dark},
        {"GNOME's top bar is dark", {.currentDesktop = "GNOME"}, Tone::Dark},
        {"GNOME in a list", {.currentDesktop = "ubuntu:GNOME"}, Tone::Dark},
        {"GNOME with a light theme file", {.gtkThemeName = "Adwaita", .currentDesktop = "GNOME"}, Tone::Light},
        {"XFCE has no default", {.currentDesktop = "XFCE"}, Tone::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DesktopColorScheme::panelTone(c.clues), c.tone);
    }
    EXPECT_EQ(DesktopColorScheme::textColorFor(Tone::Dark), kWhite);
    EXPECT_EQ(DesktopColorScheme::textColorFor(Tone::Light), kBlack);
    EXPECT_EQ(DesktopColorScheme::textColorFor(Tone::Unknown), std::nullopt);
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(path.section('/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

TEST(DesktopColorSchemeFiles, GtkAndKdeSettingsAreReadDefensively) {
    struct Case {
        const char* label;
        std::optional<QByteArray> gtk;  // settings.ini; none: no file
        std::optional<QByteArray> kde;  // kdeglobals
        QString theme;
        std::optional<bool> prefersDark;
        QString scheme;
        std::optional<QColor> window;
    };
    const std::vector<Case> cases = {
        {"no files", std::nullopt, std::nullopt, "", std::nullopt, "", std::nullopt},
        {"GTK",
         QByteArray("# a comment\n[Settings]\ngtk-theme-name = Adwaita-dark \ngtk-application-prefer-dark-theme=1\n"),
         std::nullopt, "Adwaita-dark", true, "", std::nullopt},
        {"GTK words and the last value",
         QByteArray(
             "[Settings]\ngtk-theme-name=Old\ngtk-theme-name=Greybird\r\ngtk-application-prefer-dark-theme=false\n"),
         std::nullopt, "Greybird", false, "", std::nullopt},
        {"GTK keys of another group", QByteArray("[Other]\ngtk-theme-name=Adwaita-dark\n"), std::nullopt, "",
         std::nullopt, "", std::nullopt},
        {"GTK flag not a boolean", QByteArray("[Settings]\ngtk-application-prefer-dark-theme=maybe\n"), std::nullopt,
         "", std::nullopt, "", std::nullopt},
        {"KDE", std::nullopt,
         QByteArray("[General]\nColorScheme[$e]=BreezeDark\n\n[Colors:Window]\nBackgroundNormal=49,54,59\n"), "",
         std::nullopt, "BreezeDark", QColor(49, 54, 59)},
        {"KDE background with alpha and blanks", std::nullopt,
         QByteArray("[Colors:Window]\nBackgroundNormal= 239, 240, 241, 255\n"), "", std::nullopt, "",
         QColor(239, 240, 241)},
        {"KDE malformed colours", std::nullopt, QByteArray("[Colors:Window]\nBackgroundNormal=300,0,0\n"), "",
         std::nullopt, "", std::nullopt},
        {"KDE two channels", std::nullopt, QByteArray("[Colors:Window]\nBackgroundNormal=1,2\n"), "", std::nullopt, "",
         std::nullopt},
        {"binary junk", QByteArray("\0\xff[Settings\n=\n[Settings]\n=x\n", 24), QByteArray("\xfe\xfe\n[", 4), "",
         std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        if (c.gtk) writeFile(config.path() + "/gtk-3.0/settings.ini", *c.gtk);
        if (c.kde) writeFile(config.path() + "/kdeglobals", *c.kde);
        Clues clues{.gtkThemeName = "stale", .gtkPrefersDark = true, .kdeColorScheme = "stale"};
        DesktopColorScheme::readThemeFiles(config.path(), clues);
        EXPECT_EQ(clues.gtkThemeName, c.theme);
        EXPECT_EQ(clues.gtkPrefersDark, c.prefersDark);
        EXPECT_EQ(clues.kdeColorScheme, c.scheme);
        EXPECT_EQ(clues.kdeWindowBackground, c.window);
    }

    // A folder where a file should be, and a file far too large, are no settings.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ASSERT_TRUE(QDir().mkpath(config.path() + "/gtk-3.0/settings.ini"));
    writeFile(config.path() + "/kdeglobals", "[General]\nColorScheme=BreezeDark\n" + QByteArray(2 << 20, '#') + "\n");
    Clues clues;
    DesktopColorScheme::readThemeFiles(config.path(), clues);
    EXPECT_EQ(clues.gtkThemeName, "");
    EXPECT_EQ(clues.kdeColorScheme, "");
}

TEST(DesktopColorSchemeSetting, TheUsersTextColourOverridesEverything) {
    struct Case {
        KVXValue value;
        bool understood;
        std::optional<QColor> color;
    };
    const std::vector<Case> cases = {
        {KVXValue("auto"), true, std::nullopt},
        {KVXValue("AUTO"), true, std::nullopt},
        {KVXValue("light"), true, kWhite},
        {KVXValue(" Dark "), true, kBlack},
        {KVXValue("#1a2B3c"), true, QColor(0x1a, 0x2b, 0x3c)},
        {KVXValue("#1a2b3"), false, std::nullopt},
        {KVXValue("#1a2b3g"), false, std::nullopt},
        {KVXValue("#+1a2b3"), false, std::nullopt},
        {KVXValue("red"), false, std::nullopt},
        {KVXValue(""), false, std::nullopt},
        {KVXValue(1.0), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.isString() ? c.value.stringValue() : "a number");
        bool understood = !c.understood;
        EXPECT_EQ(DesktopColorScheme::colorForSetting(c.value, &understood), c.color);
        EXPECT_EQ(understood, c.understood);
    }

    // This machine's setting before any host's; a setting not understood is
    // logged and leaves the desktop's colours.
    test::qtTestApplication();
    StripColors colors;
    colors.setDesktopText(QColor(1, 2, 3));
    KVXMemoryPreferencesStore store;
    const char* domain = KVXMessages::kAgentIdentifier;
    store.setValue(domain, KVXPreferencesScope::AnyHost, "StripTextColor", KVXValue("dark"));
    DesktopColorScheme::applyUserSetting(store, colors);
    EXPECT_EQ(colors.text(), kBlack);
    store.setValue(domain, KVXPreferencesScope::CurrentHost, "StripTextColor", KVXValue("#00ff00"));
    DesktopColorScheme::applyUserSetting(store, colors);
    EXPECT_EQ(colors.text(), QColor(0, 255, 0));
    store.setValue(domain, KVXPreferencesScope::CurrentHost, "StripTextColor", KVXValue("chartreuse"));
    KVXLogCapture log;
    DesktopColorScheme::applyUserSetting(store, colors);
    EXPECT_EQ(colors.text(), QColor(1, 2, 3));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("StripTextColor"), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("chartreuse"), std::string::npos) << log.lines()[0];
    store.setValue(domain, KVXPreferencesScope::CurrentHost, "StripTextColor", std::nullopt);
    store.setValue(domain, KVXPreferencesScope::AnyHost, "StripTextColor", std::nullopt);
    colors.setOverride(kWhite);
    DesktopColorScheme::applyUserSetting(store, colors);
    EXPECT_EQ(colors.text(), QColor(1, 2, 3));
    EXPECT_EQ(log.lines().size(), 1u);
}

// The settings portal on a bus connection of its own: answers Read for the
// colour scheme (the value wrapped twice, as the portal does), holds its
// answers while asked to, and announces changes.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    FakeSettingsPortal()
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"))) {
        serving_ = connection_.registerObject(QString::fromLatin1(DesktopColorScheme::kPortalPath), this,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                   connection_.registerService(QString::fromLatin1(DesktopColorScheme::kPortalService));
    }
    ~FakeSettingsPortal() override {
        connection_.unregisterService(QString::fromLatin1(DesktopColorScheme::kPortalService));
        connection_.unregisterObject(QString::fromLatin1(DesktopColorScheme::kPortalPath));
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool isServing() const { return serving_; }
    void announce(const QString& nameSpace, const QString& key, uint value) {
        emit SettingChanged(nameSpace, key, QDBusVariant(value));
    }
    // Answers the Read calls held so far.
    void answerHeld() {
        for (const QDBusMessage& call : held_) connection_.send(answerTo(call));
        held_.clear();
    }

    std::optional<uint> scheme;  // none: the setting is unknown
    bool holding = false;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        ++reads;
        setDelayedReply(true);
        if (holding)
            held_.push_back(message());
        else
            connection_.send(answerTo(message(), nameSpace, key));
        return {};
    }

signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    QDBusMessage answerTo(const QDBusMessage& call, QString nameSpace = {}, QString key = {}) const {
        if (nameSpace.isEmpty()) {
            nameSpace = call.arguments().value(0).toString();
            key = call.arguments().value(1).toString();
        }
        if (!scheme || nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("Requested setting not found"));
        return call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(*scheme)))));
    }

    QDBusConnection connection_;
    bool serving_ = false;
    std::vector<QDBusMessage> held_;
};

class DesktopColorSchemePortal : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the Qt tests run under dbus-run-session";
        observer = colors.addObserver([this] { seen.push_back(colors.text()); });
    }
    void TearDown() override { colors.removeObserver(observer); }
    std::unique_ptr<DesktopColorScheme> scheme(const QString& desktop) {
        return std::make_unique<DesktopColorScheme>(colors, QDBusConnection::sessionBus(), config.path(), desktop);
    }

    QTemporaryDir config;
    StripColors colors;
    std::vector<QColor> seen;  // every new text colour, in order
    int observer = 0;
};

TEST_F(DesktopColorSchemePortal, StartDecidesAtOnceThenThePortalsAnswerAndItsChangesFollow) {
    writeFile(config.path() + "/gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Adwaita\n");
    colors.setDesktopText(QColor(1, 2, 3));  // something before, so the first decision shows
    seen.clear();
    FakeSettingsPortal portal;
    ASSERT_TRUE(portal.isServing());
    portal.scheme = 1u;
    portal.holding = true;
    auto desktop = scheme("XFCE");
    desktop->start();
    // Start-up does not wait for the portal: the light theme file decides first.
    EXPECT_EQ(seen, std::vector<QColor>{kBlack});
    ASSERT_TRUE(test::spinUntil([&] { return portal.reads == 1; }));
    portal.answerHeld();
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), kWhite);
    EXPECT_EQ(desktop->clues().portalColorScheme, 1u);

    // Changes of other settings, of other namespaces, or to "no preference"
    // (the theme file decides again) come in between; only the colour scheme
    // counts.
    seen.clear();
    portal.announce("org.freedesktop.appearance", "color-scheme", 2);
    portal.announce("org.freedesktop.appearance", "accent-color", 1);
    portal.announce("org.gnome.desktop.interface", "color-scheme", 1);
    portal.announce("org.freedesktop.appearance", "color-scheme", 0);
    portal.announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() >= 2 && seen.back() == kWhite; }));
    EXPECT_EQ(seen, (std::vector<QColor>{kBlack, kWhite}));
}

TEST_F(DesktopColorSchemePortal, AnAnswerOlderThanAChangeIsIgnored) {
    FakeSettingsPortal portal;
    ASSERT_TRUE(portal.isServing());
    portal.scheme = 1u;
    portal.holding = true;
    auto desktop = scheme("XFCE");
    desktop->start();
    ASSERT_TRUE(test::spinUntil([&] { return portal.reads == 1; }));
    colors.setDesktopText(QColor(1, 2, 3));
    seen.clear();
    portal.announce("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(test::spinUntil([&] { return !seen.empty(); }));
    // The answer says dark but was asked before the change; the changes
    // after it come in order behind it.
    portal.answerHeld();
    portal.announce("org.freedesktop.appearance", "color-scheme", 2);
    portal.announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() >= 2 && seen.back() == kWhite; }));
    EXPECT_EQ(seen, (std::vector<QColor>{kBlack, kWhite}));
}

TEST_F(DesktopColorSchemePortal, WithoutThePortalsSettingTheFilesAndTheDesktopDecide) {
    struct Case {
        const char* desktop;
        std::optional<QByteArray> kdeglobals;
        bool portal;  // a portal that does not know the setting, else none at all
        QColor text;
    };
    const std::vector<Case> cases = {
        {"GNOME", std::nullopt, false, kWhite},
        {"GNOME", std::nullopt, true, kWhite},
        {"KDE", QByteArray("[General]\nColorScheme=BreezeDark\n"), false, kWhite},
        {"KDE", QByteArray("[Colors:Window]\nBackgroundNormal=239,240,241\n"), true, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + (c.portal ? " with a portal" : " without a portal"));
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        if (c.kdeglobals) writeFile(folder.path() + "/kdeglobals", *c.kdeglobals);
        std::optional<FakeSettingsPortal> portal;
        if (c.portal) {
            portal.emplace();
            ASSERT_TRUE(portal->isServing());
        }
        colors.setDesktopText(QColor(1, 2, 3));
        seen.clear();
        DesktopColorScheme desktop(colors, QDBusConnection::sessionBus(), folder.path(), c.desktop);
        desktop.start();
        EXPECT_EQ(seen, std::vector<QColor>{c.text});
        if (portal) {
            ASSERT_TRUE(test::spinUntil([&] { return portal->reads == 1; }));
            // A change behind the refusal: once it is seen, the refusal was handled.
            portal->announce("org.freedesktop.appearance", "color-scheme", c.text == kWhite ? 2 : 1);
            ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 2; }));
            EXPECT_NE(seen.back(), c.text);
            EXPECT_EQ(desktop.clues().portalColorScheme, c.text == kWhite ? 2u : 1u);
        } else {
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            EXPECT_EQ(seen.size(), 1u);
            EXPECT_EQ(desktop.clues().portalColorScheme, std::nullopt);
        }
    }
}

}  // namespace

#include "DesktopColorSchemeTest.moc"
