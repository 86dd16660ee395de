// vantrel: the configuration application.

#include <QApplication>
#include <cstdio>

#include "platform/qt/services/QtPlatformServices.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vantrel::QtPlatformServices::install();
    std::fputs(
        "vantrel: the configuration window is not part of this build yet; "
        "edit the settings in ~/.config/vantrel or run vantrel-menu.\n",
        stderr);
    return 1;
}
