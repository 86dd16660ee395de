#pragma once

// The text colour of the desktop's panel, for strips shown where no host of
// ours tells its own colours (the tray): light text on a dark panel, dark
// text on a light one. What the desktop says, first to last:
// - the settings portal's org.freedesktop.appearance color-scheme (1 dark,
//   2 light), asked without waiting and followed through SettingChanged;
// - the GTK settings ($XDG_CONFIG_HOME/gtk-3.0/settings.ini: a dark theme
//   name or gtk-application-prefer-dark-theme) and KDE's (kdeglobals:
//   [General] ColorScheme, or the lightness of [Colors:Window]
//   BackgroundNormal), KDE's first on KDE;
// - the desktop's default: GNOME's top bar is dark.
// Nothing known leaves the strips in the application palette's text colour.
// The user's setting "StripTextColor" in the agent's own preferences
// ("auto", "light", "dark" or "#rrggbb") wins over all of it.

#include <QColor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>

class QDBusPendingCallWatcher;

namespace vantrel {

class KVXPreferencesStore;
class KVXValue;
class StripColors;

class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
    static constexpr const char* kColorSchemeKey = "color-scheme";
    static constexpr const char* kTextColorSetting = "StripTextColor";

    enum class Tone { Unknown, Light, Dark };

    // What is known of the desktop; every field may be missing.
    struct Clues {
        std::optional<uint> portalColorScheme = {};  // 0 no preference, 1 dark, 2 light
        QString gtkThemeName = {};
        std::optional<bool> gtkPrefersDark = {};
        QString kdeColorScheme = {};
        std::optional<QColor> kdeWindowBackground = {};
        QString currentDesktop = {};  // XDG_CURRENT_DESKTOP
    };

    // The panel's tone by the clues, in the order above.
    static Tone panelTone(const Clues& clues);
    // White text on a dark panel, black on a light one, none when unknown.
    static std::optional<QColor> textColorFor(Tone tone);
    // The GTK and KDE clues from the files of the configuration folder
    // (missing, unreadable or malformed files and entries give none).
    static void readThemeFiles(const QString& configHome, Clues& clues);

    // The colour of the user's setting: none for "auto"; `understood` false
    // (and none) for anything but "auto", "light", "dark" and "#rrggbb".
    static std::optional<QColor> colorForSetting(const KVXValue& value, bool* understood);
    // Reads the setting from the agent's own preferences (this machine's,
    // then any host's) and makes it the strip colours' override; a value not
    // understood is logged and counts as "auto".
    static void applyUserSetting(KVXPreferencesStore& store, StripColors& colors);

    // Follows the desktop on `bus` (may be disconnected: then files and
    // default alone), reading the files of `configHome`, for the desktop
    // named `currentDesktop`, into `colors` (not owned; must outlive this).
    DesktopColorScheme(StripColors& colors, QDBusConnection bus, QString configHome, QString currentDesktop);
    // The session's: the session bus, $XDG_CONFIG_HOME (or ~/.config),
    // $XDG_CURRENT_DESKTOP, the shared strip colours.
    static std::unique_ptr<DesktopColorScheme> forSession();
    ~DesktopColorScheme() override;

    // Decides from the files and the desktop at once, then asks the portal
    // (the answer comes later) and follows its changes.
    void start();
    const Clues& clues() const { return clues_; }

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void portalAnswered(QDBusPendingCallWatcher* call);
    void takePortalValue(const QVariant& value);
    void apply();

    StripColors& colors_;
    QDBusConnection bus_;
    QString configHome_;
    Clues clues_;
    bool following_ = false;
    bool portalChanged_ = false;  // a change came before the answer to Read
};

}  // namespace vantrel
