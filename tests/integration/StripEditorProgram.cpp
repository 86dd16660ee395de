// A window with a palette and a layout strip, for the strip editor's test on
// a real X server: real pointer drags need the program that drags to run on
// the xcb platform with real input, which the test process (offscreen) cannot.
//
// It reports on standard output, one line each:
//   strip NAME X Y W H             the strip's place on the screen, at start
//                                  and on "state"
//   cells NAME CODE@X+W ...        the strip's cells with offset and width, at
//                                  start, after every change and on "state"
//   notified NAME                  a change notification of the strip
//   beep                           the desktop's alert sound
//   focus NAME                     the strip that has the keyboard focus, on "state"
//   reported                       the end of the report on "state"
//   ready                          after the first report
// and reads commands on standard input: "state" reports the cells again,
// "quit" ends the program.

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "configuration/KVXMenuBarSimulatorView.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"
#include "menubar/KVXMenuBarCell.h"
#include "platform/qt/configuration/MenuBarSimulatorWidget.h"
#include "platform/qt/drawing/QtTextMeasurer.h"

using namespace vantrel;

namespace {

class ReportingWorkspace : public KVXWorkspace {
public:
    bool openURL(const std::string&) override { return false; }
    bool launchProgram(const std::string&, const std::vector<std::string>&) override { return false; }
    void beep() override { std::cout << "beep" << std::endl; }
};

void reportCells(const char* name, const MenuBarSimulatorWidget& strip) {
    std::cout << "cells " << name;
    for (const auto& cell : strip.view().menuBarCells())
        std::cout << ' ' << cell->stringCode() << '@' << cell->offset() << '+' << cell->width();
    std::cout << std::endl;
}

void reportPlace(const char* name, const MenuBarSimulatorWidget& strip) {
    const QPoint topLeft = strip.mapToGlobal(QPoint(0, 0));
    std::cout << "strip " << name << ' ' << topLeft.x() << ' ' << topLeft.y() << ' ' << strip.width() << ' '
              << strip.height() << std::endl;
}

void fill(MenuBarSimulatorWidget& strip, const std::vector<std::string>& codes) {
    for (const auto& code : codes)
        strip.view().addMenuBarCellToolTipString(KVXMenuBarCell::newMenuBarCellForStringCode(code), "tip " + code);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QtTextMeasurer::installForApplication();
    KVXServices services;
    services.workspace = std::make_shared<ReportingWorkspace>();
    KVXServices::install(services);
    KVXMenuBarCell::setStatusBarThickness(22);

    QWidget window;
    window.setWindowTitle("Strip editor");
    auto* column = new QVBoxLayout(&window);
    auto* palette = new MenuBarSimulatorWidget(&window);
    auto* layout = new MenuBarSimulatorWidget(&window);
    palette->view().setIsItemSource(true);
    palette->setPartnerStrip(layout);
    column->addWidget(palette);
    column->addSpacing(40);
    column->addWidget(layout);
    column->addStretch(1);
    fill(*palette, {"KVXStateMenuBarCell:T", "KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:B"});
    fill(*layout, {"KVXNumericMenuBarCell:P", "KVXStateMenuBarCell:T"});

    const struct {
        const char* name;
        MenuBarSimulatorWidget* strip;
    } strips[] = {{"palette", palette}, {"layout", layout}};
    for (const auto& s : strips) {
        s.strip->view().addConfigurationChangeObserver([s](const KVXMenuBarCellStrip&) {
            std::cout << "notified " << s.name << std::endl;
            reportCells(s.name, *s.strip);
        });
    }
    auto reportState = [&] {
        for (const auto& s : strips) {
            reportPlace(s.name, *s.strip);
            reportCells(s.name, *s.strip);
            if (s.strip->hasFocus()) std::cout << "focus " << s.name << std::endl;
        }
        std::cout << "reported" << std::endl;
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command) || command == "quit") {
            input.setEnabled(false);
            QApplication::quit();
        } else if (command == "state") {
            reportState();
        }
    });

    window.resize(420, 200);
    window.move(100, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    palette->setFocus();
    // Report once the window manager has placed the window.
    QTimer::singleShot(0, [&] {
        reportState();
        std::cout << "ready" << std::endl;
    });
    return QApplication::exec();
}
