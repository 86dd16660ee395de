// vantrel: the configuration application.

#include <QApplication>
#include <cstdio>

#include "apps/ProgramServices.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vantrel::ProgramServices().install();
    std::fputs(
        "vantrel: the configuration window is not part of this build yet; "
        "edit the settings in ~/.config/vantrel or run vantrel-menu.\n",
        stderr);
    return 1;
}
