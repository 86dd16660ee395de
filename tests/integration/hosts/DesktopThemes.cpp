/*
 * Writes an XFCE GTK theme choice into a test configuration folder: the xfconf xsettings channel
 * is written as a .new file and renamed into place, then GTK's settings.ini names the same theme.
 */
#include "tests/integration/hosts/DesktopThemes.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/TempDir.h"

namespace vantrel::test {

std::string xsettingsChannel(std::string_view themeName) {
    // The theme name goes into the value attribute unescaped, so it must hold no XML-special
    // characters.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xsettings\" version=\"1.0\">\n"
           "  <property name=\"Net\" type=\"empty\">\n"
           "    <property name=\"ThemeName\" type=\"string\" value=\"" +
           std::string(themeName) + "\"/>\n  </property>\n</channel>\n";
}

void chooseXfceGtkTheme(const TempDir& config, std::string_view themeName) {
    const std::string channel = "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";
    const std::string written = config.write(channel + ".new", xsettingsChannel(themeName));
    // A failed rename only records a test failure; the function goes on and still writes
    // settings.ini.
    EXPECT_EQ(std::rename(written.c_str(), (config.path() + "/" + channel).c_str()), 0) << "cannot rename " << written;
    config.write("gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=" + std::string(themeName) + "\n");
}

}  // namespace vantrel::test
