#include "apps/ProgramServices.h"

#include <stdexcept>

#include "menubar/KVXMenuBarCell.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxOSRelease.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/services/QtPlatformServices.h"
#include "platform/qt/statusbar/TrayStatusBar.h"

namespace vantrel {

ProgramServices::ProgramServices(bool useSessionBus) : sources_(linuxInstrumentSources()) {
    services_.preferences = std::make_shared<XdgPreferencesStore>();
    services_.osRelease = std::make_shared<LinuxOSRelease>();
    sessionBus_ = QtPlatformServices::fill(services_, useSessionBus);
}

std::shared_ptr<KVXStatusBar> ProgramServices::chooseStatusBar(std::shared_ptr<KVXStatusBar> offscreen) {
    if (!offscreen) throw std::logic_error("ProgramServices::chooseStatusBar: no offscreen status bar given");
    std::shared_ptr<KVXStatusBar> statusBar = std::move(offscreen);
    if (sessionBus_)
        if (auto tray = TrayStatusBar::create()) statusBar = std::move(tray);
    KVXMenuBarCell::setStatusBarThickness(statusBar->thickness());
    services_.statusBar = statusBar;
    return statusBar;
}

void ProgramServices::install() {
    KVXServices::install(services_);
    KVXSources::install(sources_);
    QtPlatformServices::installTextMeasurer();
}

}  // namespace vantrel
