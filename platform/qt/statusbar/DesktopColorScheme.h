#pragma once

// What the desktop says about light and dark, in one place, for two
// questions: the tone of the desktop's panel (the strips' text colour, and
// the agent's menus, which open under the panel) and the tone the desktop
// wants for application windows (the configuration window).
//
// The clues:
// - the settings portal's org.freedesktop.appearance color-scheme (1 dark,
//   2 light), asked without waiting and followed through SettingChanged;
// - XFCE's xsettings channel (xfconf's file xsettings.xml, /Net/ThemeName),
//   followed through xfconfd's PropertyChanged when it runs;
// - LXQt's theme (lxqt/lxqt.conf [General] theme), whose stock themes have
//   dark or light panels;
// - Plasma's panel theme (plasmarc [Theme] name) and KDE's colour scheme
//   (kdeglobals: [General] ColorScheme, or the lightness of
//   [Colors:Window] BackgroundNormal);
// - the GTK settings ($XDG_CONFIG_HOME/gtk-3.0/settings.ini: a dark theme
//   name or gtk-application-prefer-dark-theme);
// - GNOME's top bar, which is dark whatever the theme.
// The running desktop's own setting (by XDG_CURRENT_DESKTOP) decides first,
// then the portal, then the other files. The files are read at start and
// again whenever their folders change (settings are replaced by renaming a
// new file over the old one), a moment after the last change; each read is
// bounded, and a file that cannot be read or makes no sense is skipped with a
// log line.
//
// Nothing known leaves the strips in the application palette's text colour.
// The user's setting "StripTextColor" in the agent's own preferences
// ("auto", "light", "dark" or "#rrggbb") wins over all of it, and is applied
// again when the configuration application announces a change.

#include <QColor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXSettingsSchema.h"

class QDBusPendingCallWatcher;
class QFileSystemWatcher;
class QTimer;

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
    static constexpr const char* kXfconfService = "org.xfce.Xfconf";
    static constexpr const char* kXfconfPath = "/org/xfce/Xfconf";
    static constexpr const char* kXfconfInterface = "org.xfce.Xfconf";
    static constexpr const char* kXsettingsChannel = "xsettings";
    static constexpr const char* kXfceThemeProperty = "/Net/ThemeName";
    static constexpr std::string_view kTextColorSetting = KVXSettingsSchema::kStripTextColor.suffix;
    // The settings files, relative to the configuration folder.
    static constexpr const char* kGtkSettingsFile = "gtk-3.0/settings.ini";
    static constexpr const char* kKdeGlobalsFile = "kdeglobals";
    static constexpr const char* kPlasmaFile = "plasmarc";
    static constexpr const char* kXsettingsFile = "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";
    static constexpr const char* kLxqtFile = "lxqt/lxqt.conf";
    // The files are read again this long after the last change of their folders.
    static constexpr int kSettleMilliseconds = 150;

    enum class Tone { Unknown, Light, Dark };

    // What is known of the desktop; every field may be missing.
    struct Clues {
        std::optional<uint> portalColorScheme = {};  // 0 no preference, 1 dark, 2 light
        QString gtkThemeName = {};
        std::optional<bool> gtkPrefersDark = {};
        QString kdeColorScheme = {};
        std::optional<QColor> kdeWindowBackground = {};
        QString plasmaTheme = {};     // plasmarc [Theme] name ("default" follows the colour scheme)
        QString xfceThemeName = {};   // xsettings /Net/ThemeName
        QString lxqtTheme = {};       // lxqt.conf [General] theme
        QString currentDesktop = {};  // XDG_CURRENT_DESKTOP
    };

    // The panel's tone by the clues: the running desktop's panel first
    // (XFCE's theme, LXQt's theme, Plasma's panel theme, GNOME's dark top
    // bar), then the portal, then the other clues.
    static Tone panelTone(const Clues& clues);
    // The tone the desktop wants for windows: the running desktop's own
    // setting first (XFCE's theme, LXQt's theme, KDE's colour scheme), then
    // the portal, then the other clues.
    static Tone applicationTone(const Clues& clues);
    // The panel tone of an LXQt theme: its stock themes by their panel's
    // background, others dark when their name says so; unknown for "system",
    // whose panel takes the application palette.
    static Tone lxqtPanelTone(const QString& theme);
    // White text on a dark panel, black on a light one, none when unknown.
    static std::optional<QColor> textColorFor(Tone tone);
    // The clues of the files of the configuration folder (missing files and
    // entries give none; unreadable, oversized or malformed files give none
    // and a log line).
    static void readThemeFiles(const QString& configHome, Clues& clues);

    // The colour of the user's setting: none for "auto"; `understood` false
    // (and none) for anything but "auto", "light", "dark" and "#rrggbb".
    static std::optional<QColor> colorForSetting(const KVXValue& value, bool* understood);
    // Reads the setting from the agent's own preferences (this machine's,
    // then any host's) and makes it the strip colours' override; a value not
    // understood is logged and counts as "auto".
    static void applyUserSetting(KVXPreferencesStore& store, StripColors& colors);

    // Follows the desktop on `bus` (may be disconnected: then the files and
    // the desktop's default alone), reading the files of `configHome`, for
    // the desktop named `currentDesktop`, into `colors` (not owned; must
    // outlive this; none: the tones alone, for a program without strips).
    DesktopColorScheme(StripColors* colors, QDBusConnection bus, QString configHome, QString currentDesktop);
    DesktopColorScheme(StripColors& colors, QDBusConnection bus, QString configHome, QString currentDesktop)
        : DesktopColorScheme(&colors, std::move(bus), std::move(configHome), std::move(currentDesktop)) {}
    // The session's: the session bus, $XDG_CONFIG_HOME (or ~/.config),
    // $XDG_CURRENT_DESKTOP, and `colors`.
    static std::unique_ptr<DesktopColorScheme> forSession(StripColors* colors);
    ~DesktopColorScheme() override;

    // Decides from the files and the desktop at once, then asks the portal
    // (the answer comes later), and follows the portal, xfconf and the files.
    void start();
    // Applies the user's setting again from `store` whenever `center`
    // announces a change of it in the agent's own preferences.
    // Needs the strip colours.
    void followUserSetting(std::shared_ptr<KVXDistributedNotificationCenter> center,
                           std::shared_ptr<KVXPreferencesStore> store);

    const Clues& clues() const { return clues_; }
    Tone panelTone() const { return panelTone(clues_); }
    Tone applicationTone() const { return applicationTone(clues_); }

signals:
    // After every decision that changed either tone.
    void tonesChanged();

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
    void xfconfPropertyChanged(const QString& channel, const QString& property, const QDBusVariant& value);
    void xfconfPropertyRemoved(const QString& channel, const QString& property);

private:
    void portalAnswered(QDBusPendingCallWatcher* call);
    void takePortalValue(const QVariant& value);
    void followFiles();
    void watchFolders();
    void filesChanged();
    void apply();

    StripColors* colors_;
    QDBusConnection bus_;
    QString configHome_;
    Clues clues_;
    bool following_ = false;
    bool followingXfconf_ = false;
    bool portalChanged_ = false;          // a change came before the answer to Read
    std::optional<QString> xfconfTheme_;  // what xfconfd announced last
    Tone panelTone_ = Tone::Unknown;
    Tone applicationTone_ = Tone::Unknown;
    bool decided_ = false;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* settle_ = nullptr;
    std::shared_ptr<KVXDistributedNotificationCenter> center_;
    KVXDistributedNotificationCenter::Token settingToken_ = 0;
};

}  // namespace vantrel
