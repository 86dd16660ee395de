#pragma once

// Desktop themes chosen the way the desktops' own settings choose them, for
// the tests that run the strips in real hosts.

#include <string>
#include <string_view>

namespace vantrel::test {

class TempDir;

// xfconf's xsettings channel file naming the GTK theme (/Net/ThemeName).
std::string xsettingsChannel(std::string_view themeName);

// XFCE's appearance settings choosing a GTK theme in the configuration
// folder `config`: xfconf's xsettings channel, written as xfconfd writes it
// (a new file renamed over the old), and GTK's settings.ini, which GTK
// programs read where no settings daemon runs.
void chooseXfceGtkTheme(const TempDir& config, std::string_view themeName);

}  // namespace vantrel::test
