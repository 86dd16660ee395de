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
#include <QList>
#include <cctype>

#include "foundation/KVXMessages.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXValue.h"
#include "platform/qt/statusbar/StripColors.h"

namespace vantrel {

namespace {

// Theme files are a few kilobytes; anything far larger is no theme file.
constexpr qint64 kMaximumThemeFileSize = 1 << 20;

QByteArray readThemeFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaximumThemeFileSize) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(kMaximumThemeFileSize);
}

// The value of `key` in `[group]` of an INI-style text: the last one given
// (later lines override earlier ones), trimmed. KDE's flags after a key
// ("Key[$e]") are ignored.
std::optional<QString> iniValue(const QByteArray& content, QLatin1String group, QLatin1String key) {
    std::optional<QString> value;
    bool inGroup = false;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inGroup = line.mid(1, line.size() - 2) == group;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;
        QString name = line.left(equals).trimmed();
        if (const qsizetype flags = name.indexOf(QLatin1String("[$")); flags > 0) name = name.left(flags).trimmed();
        if (name == key) value = line.mid(equals + 1).trimmed();
    }
    return value;
}

std::optional<bool> parseBoolean(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes")) return true;
    if (lower == QLatin1String("0") || lower == QLatin1String("false") || lower == QLatin1String("no")) return false;
    return std::nullopt;
}

// "#rrggbb" exactly.
std::optional<QColor> parseHexColor(QStringView text) {
    if (text.size() != 7 || text[0] != QLatin1Char('#')) return std::nullopt;
    for (QChar c : text.mid(1))
        if (c.unicode() > 0x7f || !std::isxdigit(c.unicode())) return std::nullopt;
    return QColor::fromRgb(static_cast<QRgb>(text.mid(1).toUInt(nullptr, 16)));
}

// KDE writes colours as "r,g,b" (or "r,g,b,a"), each 0 to 255.
std::optional<QColor> parseKdeColor(const QString& text) {
    if (auto hex = parseHexColor(text)) return hex;
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    int channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        channels[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || channels[i] < 0 || channels[i] > 255) return std::nullopt;
    }
    return QColor(channels[0], channels[1], channels[2]);
}

using Tone = DesktopColorScheme::Tone;

Tone toneOfName(const QString& name) {
    return name.contains(QLatin1String("dark"), Qt::CaseInsensitive) ? Tone::Dark : Tone::Light;
}

Tone toneOfBackground(const QColor& color) {
    const double luminance = 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF();
    return luminance < 0.5 ? Tone::Dark : Tone::Light;
}

Tone gtkTone(const DesktopColorScheme::Clues& clues) {
    if (clues.gtkPrefersDark.value_or(false)) return Tone::Dark;
    if (!clues.gtkThemeName.isEmpty()) return toneOfName(clues.gtkThemeName);
    return Tone::Unknown;
}

Tone kdeTone(const DesktopColorScheme::Clues& clues) {
    if (clues.kdeColorScheme.contains(QLatin1String("dark"), Qt::CaseInsensitive)) return Tone::Dark;
    if (clues.kdeWindowBackground && clues.kdeWindowBackground->isValid())
        return toneOfBackground(*clues.kdeWindowBackground);
    if (!clues.kdeColorScheme.isEmpty()) return Tone::Light;
    return Tone::Unknown;
}

bool desktopIs(const QString& currentDesktop, QLatin1String name) {
    return currentDesktop.contains(name, Qt::CaseInsensitive);
}

// The value inside however many variants wrap it (the portal's Read wraps
// the setting's variant in another one).
QVariant unwrapped(QVariant value) {
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

DesktopColorScheme::Tone DesktopColorScheme::panelTone(const Clues& clues) {
    if (clues.portalColorScheme == 1u) return Tone::Dark;
    if (clues.portalColorScheme == 2u) return Tone::Light;
    const bool kdeFirst = desktopIs(clues.currentDesktop, QLatin1String("kde"));
    const Tone first = kdeFirst ? kdeTone(clues) : gtkTone(clues);
    if (first != Tone::Unknown) return first;
    const Tone second = kdeFirst ? gtkTone(clues) : kdeTone(clues);
    if (second != Tone::Unknown) return second;
    if (desktopIs(clues.currentDesktop, QLatin1String("gnome"))) return Tone::Dark;  // the top bar
    return Tone::Unknown;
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
    const QByteArray gtk = readThemeFile(configHome + QStringLiteral("/gtk-3.0/settings.ini"));
    const QLatin1String settings("Settings");
    clues.gtkThemeName = iniValue(gtk, settings, QLatin1String("gtk-theme-name")).value_or(QString());
    clues.gtkPrefersDark.reset();
    if (auto prefers = iniValue(gtk, settings, QLatin1String("gtk-application-prefer-dark-theme")))
        clues.gtkPrefersDark = parseBoolean(*prefers);

    const QByteArray kde = readThemeFile(configHome + QStringLiteral("/kdeglobals"));
    clues.kdeColorScheme = iniValue(kde, QLatin1String("General"), QLatin1String("ColorScheme")).value_or(QString());
    clues.kdeWindowBackground.reset();
    if (auto background = iniValue(kde, QLatin1String("Colors:Window"), QLatin1String("BackgroundNormal")))
        clues.kdeWindowBackground = parseKdeColor(*background);
}

std::optional<QColor> DesktopColorScheme::colorForSetting(const KVXValue& value, bool* understood) {
    *understood = false;
    if (!value.isString()) return std::nullopt;
    const QString text = QString::fromStdString(value.stringValue()).trimmed();
    if (text.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        *understood = true;
        return std::nullopt;
    }
    std::optional<QColor> color;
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
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        const KVXDictionary domain = store.copyDomain(KVXMessages::kAgentIdentifier, scope);
        const KVXValue* value = KVXFind(domain, kTextColorSetting);
        if (!value) continue;
        bool understood = false;
        const std::optional<QColor> color = colorForSetting(*value, &understood);
        if (!understood)
            KVXLog::write(fmt::format(
                "DesktopColorScheme: the setting {} is none of \"auto\", \"light\", \"dark\" or \"#rrggbb\" ({}); "
                "the desktop's colours apply.\n",
                kTextColorSetting, value->isString() ? KVXLog::excerpt(value->stringValue()) : "not a text"));
        colors.setOverride(color);
        return;
    }
    colors.setOverride(std::nullopt);
}

DesktopColorScheme::DesktopColorScheme(StripColors& colors, QDBusConnection bus, QString configHome,
                                       QString currentDesktop)
    : colors_(colors), bus_(std::move(bus)), configHome_(std::move(configHome)) {
    clues_.currentDesktop = std::move(currentDesktop);
}

std::unique_ptr<DesktopColorScheme> DesktopColorScheme::forSession() {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome)) configHome = QDir::homePath() + "/.config";
    return std::make_unique<DesktopColorScheme>(StripColors::shared(), QDBusConnection::sessionBus(), configHome,
                                                qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

DesktopColorScheme::~DesktopColorScheme() {
    if (following_)
        bus_.disconnect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                        QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                        SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopColorScheme::start() {
    readThemeFiles(configHome_, clues_);
    apply();
    if (!bus_.isConnected() || following_) return;
    // The bus finds the slot's argument types by name; a type not used yet in
    // the process has no name entry, and the connection would fail.
    qRegisterMetaType<QDBusVariant>();
    following_ = bus_.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                              QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                              SLOT(settingChanged(QString, QString, QDBusVariant)));
    if (!following_) KVXLog::write("DesktopColorScheme: cannot follow the settings portal's changes.\n");
    QDBusMessage read =
        QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, &DesktopColorScheme::portalAnswered);
}

void DesktopColorScheme::portalAnswered(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    if (portalChanged_) return;  // a change announced meanwhile is newer than this answer
    const QDBusPendingReply<QDBusVariant> reply = *call;
    // Desktops without the portal, or portals without the setting, leave the
    // files and the default to decide.
    if (!reply.isValid()) return;
    takePortalValue(reply.value().variant());
}

void DesktopColorScheme::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    if (nameSpace != QLatin1String(kAppearanceNamespace) || key != QLatin1String(kColorSchemeKey)) return;
    portalChanged_ = true;
    takePortalValue(value.variant());
}

void DesktopColorScheme::takePortalValue(const QVariant& value) {
    const QVariant scheme = unwrapped(value);
    bool ok = false;
    const uint number = scheme.toUInt(&ok);
    const bool integral =
        scheme.metaType() == QMetaType::fromType<uint>() || scheme.metaType() == QMetaType::fromType<int>() ||
        scheme.metaType() == QMetaType::fromType<uchar>() || scheme.metaType() == QMetaType::fromType<qulonglong>() ||
        scheme.metaType() == QMetaType::fromType<qlonglong>();
    if (integral && ok)
        clues_.portalColorScheme = number;
    else
        clues_.portalColorScheme.reset();
    apply();
}

void DesktopColorScheme::apply() { colors_.setDesktopText(textColorFor(panelTone(clues_))); }

}  // namespace vantrel
