/*
 * Gathers what the desktop says about light and dark into one Clues record, and turns it into two
 * tones: one for the desktop's panel and one for application windows. start reads the settings
 * files, decides at once, then watches their folders, subscribes to the settings portal's and
 * xfconf's change signals, and asks the portal for its value without waiting. Each later path (the
 * settled file timer, the portal's answer or change, an xfconf announcement) updates clues_ and
 * ends in apply. apply hands the panel's text colour to StripColors and emits tonesChanged only
 * when a tone changed. Apart from this, the user's own strip colour setting is read from the
 * preferences store and set as the strips' override, again at each announced change.
 */
#include "platform/qt/statusbar/DesktopColorScheme.h"

#include <fmt/format.h>

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QList>
#include <QTimer>
#include <QXmlStreamReader>
#include <array>
#include <cctype>
#include <set>

#include "agent/KVXOwnKeyTable.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXValue.h"
#include "platform/qt/statusbar/StripColors.h"

namespace vantrel {

namespace {

// Theme files are a few kilobytes; anything far larger is no theme file.
constexpr qint64 kMaximumThemeFileSize = 1 << 20;

// The files whose trouble was logged, so that each trouble is told once
// (the files are read again at every change of their folders). Main thread only.
std::set<QString>& reportedFiles() {
    // A function-local static, so the set is made on first use; an entry leaves only when its file
    // is gone or is read again with content.
    static std::set<QString> files;
    return files;
}

// The file was read and understood: a later trouble is told again.
void reportUnderstood(const QString& path, const QByteArray& content) {
    // Empty content (a missing, skipped or empty file) keeps the entry, so a file skipped at every
    // rescan is still logged only once.
    if (!content.isEmpty()) reportedFiles().erase(path);
}

void reportSkipped(const QString& path, std::string_view why) {
    // insert returns false when the path is already there: this trouble was told since the file
    // was last understood or missing, so nothing is written.
    if (!reportedFiles().insert(path).second) return;
    KVXLog::writeLimited(
        "DesktopColorScheme: a settings file is skipped",
        fmt::format("DesktopColorScheme: {} {}; it is skipped.\n", KVXLog::excerpt(path.toStdString()), why));
}

// The file's content; empty for a missing file, and (with one log line) for
// one that is no regular file, too large or unreadable.
QByteArray readThemeFile(const QString& path) {
    const QFileInfo info(path);
    // A dangling symbolic link has exists false but isSymLink true, so it goes on to the next test
    // and is logged as no regular file; only a plainly missing file clears its entry.
    if (!info.exists() && !info.isSymLink()) {
        reportedFiles().erase(path);
        return {};
    }
    if (!info.isFile()) {
        reportSkipped(path, "is no regular file");
        return {};
    }
    // Checked before opening; the size is a snapshot, which is why the read below carries the same
    // bound.
    if (info.size() > kMaximumThemeFileSize) {
        reportSkipped(path, fmt::format("is larger than {} bytes", kMaximumThemeFileSize));
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportSkipped(path, "cannot be read");
        return {};
    }
    // read stops at the bound even when the file grew after the size check, so at most 1048576
    // bytes are ever held.
    return file.read(kMaximumThemeFileSize);
}

// The value of `key` in `[group]` of an INI-style text: the last one given
// (later lines override earlier ones), trimmed. KDE's flags after a key
// ("Key[$e]") are ignored.
std::optional<QString> iniValue(const QByteArray& content, QLatin1String group, QLatin1String key) {
    std::optional<QString> value;
    bool inGroup = false;
    // Each line is decoded and trimmed on its own; blank lines and lines starting with '#' or ';'
    // are skipped.
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // "[Settings]" gives "Settings"; any other header ends the group, so the same key in a
            // later group is not taken.
            inGroup = line.mid(1, line.size() - 2) == group;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // -1 (no '=') and 0 (a line starting with '=', so no key name) are both skipped.
        if (equals <= 0) continue;
        QString name = line.left(equals).trimmed();
        // "ColorScheme[$e]=BreezeDark" gives the name "ColorScheme"; flags must be past position
        // 0, so a name starting with "[$" is kept whole.
        if (const qsizetype flags = name.indexOf(QLatin1String("[$")); flags > 0) name = name.left(flags).trimmed();
        if (name == key) value = line.mid(equals + 1).trimmed();
    }
    return value;
}

// The string value of a property of an xfconf channel file ("/Net/ThemeName"
// is <property name="Net"><property name="ThemeName" type="string"
// value="..."/></property>); none when it is not there. `malformed` is set
// when the text is no well-formed XML.
std::optional<QString> xfconfValue(const QByteArray& content, QStringView property, bool* malformed) {
    *malformed = false;
    if (content.isEmpty()) return std::nullopt;
    // "/Net/ThemeName" becomes ["Net", "ThemeName"]; the empty part before the leading slash is
    // dropped.
    const QStringList wanted = property.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList path;
    std::optional<QString> value;
    QXmlStreamReader xml(content);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("property")) {
            // path mirrors the nesting of property elements: each start pushes its name and each
            // end pops it, so only the property at exactly the wanted depth can match.
            path.push_back(xml.attributes().value(QLatin1String("name")).toString());
            // A match of another type (say "int") is passed over; a later string match replaces an
            // earlier one.
            if (path == wanted && xml.attributes().value(QLatin1String("type")) == QLatin1String("string"))
                value = xml.attributes().value(QLatin1String("value")).toString().trimmed();
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("property")) {
            // Guards against an end tag with no matching start, which would otherwise pop an empty
            // list.
            if (!path.isEmpty()) path.pop_back();
        }
    }
    // A value found before the error is thrown away: a broken file gives nothing, not a half-read
    // answer.
    if (xml.hasError()) {
        *malformed = true;
        return std::nullopt;
    }
    return value;
}

// Case-insensitive: "True" and "YES" count; any other text gives none, which leaves gtkPrefersDark
// empty.
std::optional<bool> parseBoolean(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes")) return true;
    if (lower == QLatin1String("0") || lower == QLatin1String("false") || lower == QLatin1String("no")) return false;
    return std::nullopt;
}

// "#rrggbb" exactly.
std::optional<QColor> parseHexColor(QStringView text) {
    // Exactly seven characters: "#fa0" and "#ffaa00ff" are both refused.
    if (text.size() != 7 || text[0] != QLatin1Char('#')) return std::nullopt;
    // The 0x7f test keeps non-ASCII characters away from std::isxdigit, which takes only values
    // that fit an unsigned char.
    for (QChar c : text.mid(1))
        if (c.unicode() > 0x7f || !std::isxdigit(c.unicode())) return std::nullopt;
    // "#1a2b3c" reads as 0x1a2b3c; fromRgb takes its red, green and blue bytes and makes the
    // colour opaque.
    return QColor::fromRgb(static_cast<QRgb>(text.mid(1).toUInt(nullptr, 16)));
}

// KDE writes colours as "r,g,b" (or "r,g,b,a"), each 0 to 255.
std::optional<QColor> parseKdeColor(const QString& text) {
    // A hex form is tried first, so "#rrggbb" in kdeglobals is understood too.
    if (auto hex = parseHexColor(text)) return hex;
    const QStringList parts = text.split(QLatin1Char(','));
    // A fourth part (alpha) is allowed but neither checked nor used: "10,20,30,255" gives rgb(10,
    // 20, 30).
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    int channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        channels[i] = parts[i].trimmed().toInt(&ok);
        // A part that is not a whole number ("x", "") or is outside 0 to 255 ("256") makes the
        // whole colour none.
        if (!ok || channels[i] < 0 || channels[i] > 255) return std::nullopt;
    }
    return QColor(channels[0], channels[1], channels[2]);
}

using Tone = DesktopColorScheme::Tone;
using Clues = DesktopColorScheme::Clues;

Tone toneOfName(const QString& name) {
    if (name.isEmpty()) return Tone::Unknown;
    // Any non-empty name without "dark" counts as light: "Adwaita" is Light, "Adwaita-dark" is
    // Dark.
    return name.contains(QLatin1String("dark"), Qt::CaseInsensitive) ? Tone::Dark : Tone::Light;
}

Tone toneOfBackground(const QColor& color) {
    // Weighted lightness: Breeze's "239,240,241" gives about 0.94 (Light); "35,38,41" gives about
    // 0.15 (Dark).
    const double luminance = 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF();
    return luminance < 0.5 ? Tone::Dark : Tone::Light;
}

Tone gtkTone(const Clues& clues) {
    // Only a true preference decides; false or missing falls back to the name, so "Adwaita-dark"
    // with the preference 0 is still Dark.
    if (clues.gtkPrefersDark.value_or(false)) return Tone::Dark;
    return toneOfName(clues.gtkThemeName);
}

Tone kdeTone(const Clues& clues) {
    // A scheme named dark wins over its background colour; a named scheme without a usable colour
    // counts as light.
    if (clues.kdeColorScheme.contains(QLatin1String("dark"), Qt::CaseInsensitive)) return Tone::Dark;
    if (clues.kdeWindowBackground && clues.kdeWindowBackground->isValid())
        return toneOfBackground(*clues.kdeWindowBackground);
    if (!clues.kdeColorScheme.isEmpty()) return Tone::Light;
    return Tone::Unknown;
}

// Plasma's panel: a theme of its own tone (Breeze Dark, Breeze Light), else
// the default theme, which takes the colour scheme's colours.
Tone plasmaTone(const Clues& clues) {
    // Tested in this order, so a name holding both words counts as dark.
    if (clues.plasmaTheme.contains(QLatin1String("dark"), Qt::CaseInsensitive)) return Tone::Dark;
    if (clues.plasmaTheme.contains(QLatin1String("light"), Qt::CaseInsensitive)) return Tone::Light;
    return kdeTone(clues);
}

Tone xfceTone(const Clues& clues) { return toneOfName(clues.xfceThemeName); }

Tone lxqtTone(const Clues& clues) { return DesktopColorScheme::lxqtPanelTone(clues.lxqtTheme); }

enum class Desktop { Other, Gnome, Kde, Xfce, Lxqt };

// The running desktop by the first name of XDG_CURRENT_DESKTOP ("ubuntu:GNOME"
// names GNOME) that is one of those known; GNOME Flashback's panel is no
// GNOME Shell top bar.
Desktop desktopOf(const QString& currentDesktop) {
    const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Checked over the whole list before any name, so "GNOME-Flashback:GNOME" is Other, not GNOME.
    if (names.contains(QLatin1String("GNOME-Flashback"), Qt::CaseInsensitive)) return Desktop::Other;
    // Unknown names such as "ubuntu" are passed over; the first known one decides.
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) return Desktop::Gnome;
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) return Desktop::Kde;
        if (name.compare(QLatin1String("XFCE"), Qt::CaseInsensitive) == 0) return Desktop::Xfce;
        if (name.compare(QLatin1String("LXQt"), Qt::CaseInsensitive) == 0) return Desktop::Lxqt;
    }
    return Desktop::Other;
}

Tone portalTone(const Clues& clues) {
    // 0 (no preference) and any other number give Unknown, leaving the decision to the files.
    if (clues.portalColorScheme == 1u) return Tone::Dark;
    if (clues.portalColorScheme == 2u) return Tone::Light;
    return Tone::Unknown;
}

// The first known tone of the desktop's own, the portal's, then the others'
// (GTK's first: most programs follow it).
Tone decide(Tone own, const Clues& clues, Tone (*plasma)(const Clues&)) {
    // The desktop's own clue wins even over the portal: on GNOME the panel is Dark whatever the
    // portal says.
    if (own != Tone::Unknown) return own;
    if (const Tone portal = portalTone(clues); portal != Tone::Unknown) return portal;
    // Since a non-empty GTK theme name is never Unknown, any GTK theme name ends the search before
    // the XFCE, KDE or LXQt clues are looked at. The passed function is plasmaTone for the panel
    // and kdeTone for windows.
    for (Tone other : {gtkTone(clues), xfceTone(clues), plasma(clues), lxqtTone(clues)})
        if (other != Tone::Unknown) return other;
    return Tone::Unknown;
}

// The value inside however many variants wrap it (the portal's Read wraps
// the setting's variant in another one).
QVariant unwrapped(QVariant value) {
    // At most four layers are taken off; a value wrapped deeper stays a QDBusVariant, and the type
    // checks of both callers then refuse it.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

// Shares decide with applicationTone; the two differ in the desktop's own clue and in whether
// Plasma's panel theme or KDE's colour scheme stands for KDE among the others.
DesktopColorScheme::Tone DesktopColorScheme::panelTone(const Clues& clues) {
    Tone own = Tone::Unknown;
    switch (desktopOf(clues.currentDesktop)) {
        case Desktop::Gnome:
            own = Tone::Dark;  // the top bar, whatever the theme
            break;
        case Desktop::Kde:
            own = plasmaTone(clues);
            break;
        case Desktop::Xfce:
            own = xfceTone(clues);
            break;
        case Desktop::Lxqt:
            own = lxqtTone(clues);
            break;
        case Desktop::Other:
            break;
    }
    return decide(own, clues, &plasmaTone);
}

DesktopColorScheme::Tone DesktopColorScheme::applicationTone(const Clues& clues) {
    Tone own = Tone::Unknown;
    switch (desktopOf(clues.currentDesktop)) {
        case Desktop::Kde:
            own = kdeTone(clues);
            break;
        case Desktop::Xfce:
            own = xfceTone(clues);
            break;
        case Desktop::Lxqt:
            own = lxqtTone(clues);
            break;
        // With no own clue on GNOME, the portal is the first thing consulted for windows, while
        // GNOME's panel stays Dark.
        case Desktop::Gnome:  // its own setting is the portal's
        case Desktop::Other:
            break;
    }
    return decide(own, clues, &kdeTone);
}

DesktopColorScheme::Tone DesktopColorScheme::lxqtPanelTone(const QString& theme) {
    // The stock themes by their panel's background (lxqt-panel.qss): frost's
    // is the palette's text colour, dark under the usual light palette.
    static constexpr std::array kDark{"ambiance", "arch-colors", "dark",   "frost",
                                      "kvantum",  "leech",       "silver", "valendas"};
    static constexpr std::array kLight{"clearlooks", "kde-plasma", "light"};
    // Matched case-insensitively and trimmed: " Frost " is Dark.
    const QString name = theme.trimmed().toLower();
    if (name.isEmpty() || name == QLatin1String("system")) return Tone::Unknown;
    for (const char* dark : kDark)
        if (name == QLatin1String(dark)) return Tone::Dark;
    for (const char* light : kLight)
        if (name == QLatin1String(light)) return Tone::Light;
    // Unlike toneOfName, an unknown name without "dark" stays Unknown rather than Light, so
    // "MyTheme" lets the portal and other clues decide.
    return name.contains(QLatin1String("dark")) ? Tone::Dark : Tone::Unknown;
}

std::optional<QColor> DesktopColorScheme::textColorFor(Tone tone) {
    switch (tone) {
        case Tone::Dark:
            return QColor(Qt::white);
        case Tone::Light:
            return QColor(Qt::black);
        case Tone::Unknown:
            break;
    }
    return std::nullopt;
}

void DesktopColorScheme::readThemeFiles(const QString& configHome, Clues& clues) {
    // Joins the configuration folder and a relative file name, e.g. "/home/u/.config" + "/" +
    // "kdeglobals".
    const auto path = [&configHome](const char* file) { return configHome + QLatin1Char('/') + QLatin1String(file); };
    // Read, and told again when it goes wrong after it was understood.
    const auto read = [&path](const char* file) {
        // The content is returned even when empty, so a removed file clears the clues read from it
        // below.
        QByteArray content = readThemeFile(path(file));
        reportUnderstood(path(file), content);
        return content;
    };
    const QByteArray gtk = read(kGtkSettingsFile);
    const QLatin1String settings("Settings");
    clues.gtkThemeName = iniValue(gtk, settings, QLatin1String("gtk-theme-name")).value_or(QString());
    // Reset first, so a preference removed from the file does not outlive its line; an unparseable
    // value also ends up as none.
    clues.gtkPrefersDark.reset();
    if (auto prefers = iniValue(gtk, settings, QLatin1String("gtk-application-prefer-dark-theme")))
        clues.gtkPrefersDark = parseBoolean(*prefers);

    const QByteArray kde = read(kKdeGlobalsFile);
    clues.kdeColorScheme = iniValue(kde, QLatin1String("General"), QLatin1String("ColorScheme")).value_or(QString());
    // Likewise reset; a colour that does not parse leaves it empty, and kdeTone then goes by the
    // scheme's name alone.
    clues.kdeWindowBackground.reset();
    if (auto background = iniValue(kde, QLatin1String("Colors:Window"), QLatin1String("BackgroundNormal")))
        clues.kdeWindowBackground = parseKdeColor(*background);

    const QByteArray plasma = read(kPlasmaFile);
    clues.plasmaTheme = iniValue(plasma, QLatin1String("Theme"), QLatin1String("name")).value_or(QString());

    const QString xsettingsPath = path(kXsettingsFile);
    // Read without the read helper: reportUnderstood must wait for the XML check, or a malformed
    // file with content would clear its entry and be logged again at every rescan.
    const QByteArray xsettings = readThemeFile(xsettingsPath);
    bool malformed = false;
    clues.xfceThemeName =
        xfconfValue(xsettings, QString::fromLatin1(kXfceThemeProperty), &malformed).value_or(QString());
    if (malformed)
        reportSkipped(xsettingsPath, "is no well-formed XML");
    else
        reportUnderstood(xsettingsPath, xsettings);

    const QByteArray lxqt = read(kLxqtFile);
    // Missing values give empty strings, which lxqtPanelTone and toneOfName treat as Unknown.
    clues.lxqtTheme = iniValue(lxqt, QLatin1String("General"), QLatin1String("theme")).value_or(QString());
}

std::optional<QColor> DesktopColorScheme::colorForSetting(const KVXValue& value, bool* understood) {
    *understood = false;
    // A non-text value (a number, say) is not understood.
    if (!value.isString()) return std::nullopt;
    const QString text = QString::fromStdString(value.stringValue()).trimmed();
    // "auto" is understood but gives no colour, which clears the override.
    if (text.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        *understood = true;
        return std::nullopt;
    }
    std::optional<QColor> color;
    // The setting names the text, not the panel: "light" text is what textColorFor gives for a
    // dark panel (white).
    if (text.compare(QLatin1String("light"), Qt::CaseInsensitive) == 0)
        color = textColorFor(Tone::Dark);  // light text, for a dark panel
    else if (text.compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0)
        color = textColorFor(Tone::Light);
    else
        color = parseHexColor(text);
    *understood = color.has_value();
    return color;
}

void DesktopColorScheme::applyUserSetting(KVXPreferencesStore& store, StripColors& colors) {
    // This machine's value first; the first scope that holds any value ends the search.
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        const KVXDictionary domain = store.copyDomain(KVXMessages::kAgentIdentifier, scope);
        const KVXValue* value = KVXFind(domain, kTextColorSetting);
        // Only a missing value goes on to the next scope; a value there that is not understood
        // still ends the loop below.
        if (!value) continue;
        bool understood = false;
        const std::optional<QColor> color = colorForSetting(*value, &understood);
        if (!understood)
            KVXLog::writeLimited(
                "DesktopColorScheme: the strip colour setting is not understood",
                fmt::format("DesktopColorScheme: the setting {} is none of \"auto\", \"light\", \"dark\" or "
                            "\"#rrggbb\" ({}); the desktop's colours apply.\n",
                            kTextColorSetting,
                            value->isString() ? KVXLog::excerpt(value->stringValue()) : "not a text"));
        // When not understood, color is none, so the override is cleared and the desktop's colour
        // shows rather than another scope's value.
        colors.setOverride(color);
        return;
    }
    // Neither scope holds the setting: the strips follow the desktop.
    colors.setOverride(std::nullopt);
}

DesktopColorScheme::DesktopColorScheme(StripColors* colors, QDBusConnection bus, QString configHome,
                                       QString currentDesktop)
    : colors_(colors), bus_(std::move(bus)), configHome_(std::move(configHome)) {
    // Until start, the clues hold only the desktop name, so both tones are decided by that alone.
    clues_.currentDesktop = std::move(currentDesktop);
}

std::unique_ptr<DesktopColorScheme> DesktopColorScheme::forSession(StripColors* colors) {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and ~/.config is
    // used.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome)) configHome = QDir::homePath() + "/.config";
    return std::make_unique<DesktopColorScheme>(colors, QDBusConnection::sessionBus(), configHome,
                                                qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

DesktopColorScheme::~DesktopColorScheme() {
    // Removes the observer whose callback holds this, so no announcement reaches a destroyed
    // object.
    if (center_) center_->removeObserver(settingToken_);
    // Each disconnect matches a connect that succeeded, by the flags set in start.
    if (following_)
        bus_.disconnect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                        QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                        SLOT(settingChanged(QString, QString, QDBusVariant)));
    if (followingXfconf_) {
        bus_.disconnect(QString::fromLatin1(kXfconfService), QString::fromLatin1(kXfconfPath),
                        QString::fromLatin1(kXfconfInterface), QStringLiteral("PropertyChanged"), this,
                        SLOT(xfconfPropertyChanged(QString, QString, QDBusVariant)));
        bus_.disconnect(QString::fromLatin1(kXfconfService), QString::fromLatin1(kXfconfPath),
                        QString::fromLatin1(kXfconfInterface), QStringLiteral("PropertyRemoved"), this,
                        SLOT(xfconfPropertyRemoved(QString, QString)));
    }
}

void DesktopColorScheme::start() {
    // The files are read and decided before any bus work, so a tone is known even with no portal
    // or bus.
    readThemeFiles(configHome_, clues_);
    apply();
    followFiles();
    // On a second call the files are read again, but the bus is not connected twice.
    if (!bus_.isConnected() || following_) return;
    // The bus finds the slot's argument types by name; a type not used yet in
    // the process has no name entry, and the connection would fail.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the Read below is sent, so a change made while the answer is on its way is
    // heard; portalChanged_ then makes that older answer be ignored.
    following_ = bus_.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                              QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                              SLOT(settingChanged(QString, QString, QDBusVariant)));
    if (!following_) KVXLog::write("DesktopColorScheme: cannot follow the settings portal's changes.\n");
    // xfconfd need not run (nor ever start): the signals are heard from
    // whichever program takes its name, and nothing is asked of it.
    followingXfconf_ = bus_.connect(QString::fromLatin1(kXfconfService), QString::fromLatin1(kXfconfPath),
                                    QString::fromLatin1(kXfconfInterface), QStringLiteral("PropertyChanged"), this,
                                    SLOT(xfconfPropertyChanged(QString, QString, QDBusVariant))) &&
                       bus_.connect(QString::fromLatin1(kXfconfService), QString::fromLatin1(kXfconfPath),
                                    QString::fromLatin1(kXfconfInterface), QStringLiteral("PropertyRemoved"), this,
                                    SLOT(xfconfPropertyRemoved(QString, QString)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    // Read takes the namespace and the key, here the appearance namespace's color-scheme.
    read << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
    // The watcher is a child of this, so it is also deleted with this if the answer never comes.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, &DesktopColorScheme::portalAnswered);
}

void DesktopColorScheme::followUserSetting(std::shared_ptr<KVXDistributedNotificationCenter> center,
                                           std::shared_ptr<KVXPreferencesStore> store) {
    // Without strip colours there is nothing to apply the setting to, so the call does nothing.
    if (!center || !store || !colors_) return;
    // A second call replaces the first observer rather than adding another.
    if (center_) center_->removeObserver(settingToken_);
    center_ = std::move(center);
    settingToken_ = center_->addObserver(
        KVXMessages::kDefaultIsChanging,
        [this, store = std::move(store)](const std::string&, const KVXDictionary& info) {
            const KVXValue* domain = KVXFind(info, KVXMessages::kDomainKey);
            const KVXValue* key = KVXFind(info, KVXMessages::kKeyKey);
            // Announcements about other programs' preferences are ignored.
            if (!domain || !domain->isString() || domain->stringValue() != KVXMessages::kAgentIdentifier) return;
            if (!key || !key->isString()) return;
            // The announcement comes after the value is stored: it is read
            // again, this machine's value first, as at start.
            if (KVXOwnKeyTable::agentDomainKey(key->stringValue()) == KVXOwnKeyTable::AgentDomainKey::StripTextColor)
                applyUserSetting(*store, *colors_);
        });
}

void DesktopColorScheme::followFiles() {
    // Only once; the watcher and the timer then live as children of this.
    if (watcher_) return;
    watcher_ = new QFileSystemWatcher(this);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMilliseconds);
    // Each folder change restarts the single-shot timer, so a burst (writing a new file, then
    // renaming it over the old one) gives one reread 150 ms after its last change.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
    connect(settle_, &QTimer::timeout, this, &DesktopColorScheme::filesChanged);
    watchFolders();
}

void DesktopColorScheme::watchFolders() {
    // Each folder on the way to a settings file, so that a folder made later
    // (a desktop's first start) is seen and watched in turn.
    QStringList folders{configHome_};
    // kdeglobals and plasmarc sit in the configuration folder itself, already in the list; the
    // other files need their own folders.
    for (const char* file : {kGtkSettingsFile, kXsettingsFile, kLxqtFile}) {
        const QStringList parts = QString::fromLatin1(file).split(QLatin1Char('/'));
        QString folder = configHome_;
        // For "lxqt/lxqt.conf" this adds configHome/lxqt; for the xsettings file, three nested
        // folders.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            folder += QLatin1Char('/') + parts[i];
            folders.push_back(folder);
        }
    }
    const QStringList watched = watcher_->directories();
    QStringList added;
    for (const QString& folder : folders)
        if (!watched.contains(folder) && !added.contains(folder) && QFileInfo(folder).isDir()) added.push_back(folder);
    if (!added.isEmpty()) watcher_->addPaths(added);
}

void DesktopColorScheme::filesChanged() {
    watchFolders();
    readThemeFiles(configHome_, clues_);
    // What xfconfd announced beats the file, which it writes only later; an empty announcement
    // (removed or refused) keeps the file's name from returning.
    if (xfconfTheme_) clues_.xfceThemeName = *xfconfTheme_;
    apply();
}

void DesktopColorScheme::portalAnswered(QDBusPendingCallWatcher* call) {
    // Deleted later, since the watcher is still sending the finished signal that called this.
    call->deleteLater();
    if (portalChanged_) return;  // a change announced meanwhile is newer than this answer
    // An error reply, or an answer that does not carry a variant, makes the reply invalid.
    const QDBusPendingReply<QDBusVariant> reply = *call;
    // Desktops without the portal, or portals without the setting, leave the
    // files and the default to decide.
    if (!reply.isValid()) return;
    takePortalValue(reply.value().variant());
}

void DesktopColorScheme::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    // Only the appearance namespace's color-scheme is followed; other portal settings are ignored.
    if (nameSpace != QLatin1String(kAppearanceNamespace) || key != QLatin1String(kColorSchemeKey)) return;
    // Set before the value is taken, so a Read answer arriving afterwards is dropped.
    portalChanged_ = true;
    takePortalValue(value.variant());
}

void DesktopColorScheme::xfconfPropertyChanged(const QString& channel, const QString& property,
                                               const QDBusVariant& value) {
    if (channel != QLatin1String(kXsettingsChannel) || property != QLatin1String(kXfceThemeProperty)) return;
    // xfconfd writes its file a while later; until then, and over older
    // files, what it announced holds.
    const QVariant theme = unwrapped(value.variant());
    // Anything but a text of at most 256 characters is refused and logged.
    if (theme.metaType() == QMetaType::fromType<QString>() && theme.toString().size() <= 256) {
        xfconfTheme_ = theme.toString().trimmed();
    } else {
        KVXLog::writeLimited("DesktopColorScheme: an xfconf theme name is no text",
                             "DesktopColorScheme: xfconf announced a theme name that is no short text; it is "
                             "ignored.\n");
        // An empty string rather than none, so the refused name also overrides the file at the
        // next reread.
        xfconfTheme_ = QString();
    }
    // Applied at once, without waiting for xfconfd to write its file.
    clues_.xfceThemeName = *xfconfTheme_;
    apply();
}

void DesktopColorScheme::xfconfPropertyRemoved(const QString& channel, const QString& property) {
    if (channel != QLatin1String(kXsettingsChannel) || property != QLatin1String(kXfceThemeProperty)) return;
    // Empty, not none: the file on disk may still hold the old name, and filesChanged must not
    // bring it back.
    xfconfTheme_ = QString();
    clues_.xfceThemeName.clear();
    apply();
}

void DesktopColorScheme::takePortalValue(const QVariant& value) {
    const QVariant scheme = unwrapped(value);
    bool ok = false;
    const uint number = scheme.toUInt(&ok);
    const bool integral =
        scheme.metaType() == QMetaType::fromType<uint>() || scheme.metaType() == QMetaType::fromType<int>() ||
        scheme.metaType() == QMetaType::fromType<uchar>() || scheme.metaType() == QMetaType::fromType<qulonglong>() ||
        scheme.metaType() == QMetaType::fromType<qlonglong>();
    // A value that converts but is no integer type, such as the text "1", is refused and clears
    // the portal's clue.
    if (integral && ok)
        clues_.portalColorScheme = number;
    else
        clues_.portalColorScheme.reset();
    apply();
}

void DesktopColorScheme::apply() {
    const Tone panel = panelTone(clues_);
    const Tone application = applicationTone(clues_);
    // Set at every call, before the early return, so the strips always hold the current panel
    // colour.
    if (colors_) colors_->setDesktopText(textColorFor(panel));
    // decided_ makes the first call emit even when both tones are still Unknown, the members'
    // starting values.
    if (decided_ && panel == panelTone_ && application == applicationTone_) return;
    decided_ = true;
    panelTone_ = panel;
    applicationTone_ = application;
    emit tonesChanged();
}

}  // namespace vantrel
