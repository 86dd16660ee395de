#include "apps/ProgramServices.h"

#include <QGuiApplication>
#include <stdexcept>

#include "foundation/KVXMessages.h"
#include "foundation/KVXLog.h"
#include "menubar/KVXMenuBarCell.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxMachineDescription.h"
#include "platform/linux/LinuxOSRelease.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/services/QtPlatformServices.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"
#include "platform/qt/statusbar/PanelStatusBar.h"
#include "platform/qt/statusbar/StripWindowStatusBar.h"
#include "platform/qt/statusbar/TrayIconFolder.h"
#include "platform/qt/statusbar/TrayStatusBar.h"

namespace vantrel {

ProgramServices::ProgramServices(bool useSessionBus) : sources_(linuxInstrumentSources()) {
    services_.preferences = std::make_shared<XdgPreferencesStore>();
    services_.osRelease = std::make_shared<LinuxOSRelease>();
    services_.machineDescription = std::make_shared<LinuxMachineDescription>();
    sessionBus_ = QtPlatformServices::fill(services_, useSessionBus);
}

std::shared_ptr<KVXStatusBar> ProgramServices::chooseStatusBar(std::shared_ptr<OffscreenStatusBar> offscreen,
                                                               std::optional<StatusBarMode> mode) {
    if (!offscreen) throw std::logic_error("ProgramServices::chooseStatusBar: no offscreen status bar given");
    std::shared_ptr<KVXStatusBar> statusBar = offscreen;
    if (mode) {
        PanelStatusBar::Backends backends;
        backends.offscreen = offscreen;
        backends.serveOnBus = sessionBus_;
        if (sessionBus_) backends.tray = []() -> std::unique_ptr<KVXStatusBar> { return TrayStatusBar::create(); };
        // The strip window places itself on the screen: X11 only.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            backends.window = []() -> std::unique_ptr<KVXStatusBar> {
                return std::make_unique<StripWindowStatusBar>(PanelStatusBar::kThickness);
            };
        backends.stripsFolder = TrayIconFolder::createInRuntimeFolder(QStringLiteral("strips"));
        if (auto hosts = TrayIconFolder::privateRuntimeFolder(QStringLiteral("hosts"))) backends.hostsFolder = *hosts;
        statusBar = std::make_shared<PanelStatusBar>(*mode, std::move(backends));
    }
    KVXMenuBarCell::setStatusBarThickness(statusBar->thickness());
    services_.statusBar = statusBar;
    return statusBar;
}

std::optional<StatusBarMode> ProgramServices::storedStatusBarMode() {
    const KVXDictionary own =
        services_.preferences->copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
    const auto it = own.find("StatusBarMode");
    if (it == own.end()) return std::nullopt;
    auto mode = it->second.isString() ? statusBarModeFromName(it->second.stringValue()) : std::nullopt;
    if (!mode)
        KVXLog::write(
            "ProgramServices: the setting StatusBarMode is not auto, applet, window, tray or offscreen; it is "
            "ignored.\n");
    return mode;
}

void ProgramServices::install() {
    KVXServices::install(services_);
    KVXSources::install(sources_);
    QtPlatformServices::installTextMeasurer();
}

}  // namespace vantrel
