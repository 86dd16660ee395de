#pragma once

// A Plasma 5 desktop on Wayland for the host tests: kwin_wayland on a
// virtual 1280x720 screen with its Xwayland, kactivitymanagerd and
// plasmashell with the applet alone in a 40 px panel at the top edge, all on
// the session's own bus with private folders. Input goes through the
// compositor (its fake-input protocol), so Wayland and Xwayland clients see
// it as the user's; screenshots come from KWin's ScreenShot2 interface.

#include <QImage>
#include <QProcess>
#include <QPoint>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "tests/integration/hosts/PlasmaSession.h"

namespace vantrel::test {

class PlasmaWaylandSession : public PlasmaSession {
protected:
    static constexpr int kPanelHeight = 40;

    // Skips without KWin's Wayland compositor, plasmashell, Xwayland or the
    // input tool; else starts the session bus, the compositor with
    // Xwayland, and the panel with the applet, ready once the applet
    // registered as a host.
    void startWaylandDesktop(const QString& busName);

    // The programs of the desktop: Wayland clients of the compositor, with
    // its Xwayland as DISPLAY, as in a Plasma Wayland session.
    QProcessEnvironment desktopEnvironment() const override;
    // The agent's: the desktop's, through Xwayland (the xcb platform).
    QProcessEnvironment agentEnvironment() const;

    // The whole screen as the compositor shows it; null on failure.
    QImage screenshot() const;
    // Real input through the compositor: steps of the input tool
    // ("move X Y", "click 1", "key Escape"...). False when it failed.
    bool input(const QStringList& steps) const;
    bool click(QPoint at) const;
    bool key(const QString& name) const;

    // The applet's hosts/plasma.PID files.
    QStringList hostFiles() const;

    QString xDisplay_;
    // The input tool, running from the first input to the session's end.
    mutable QProcess* inputTool_ = nullptr;
    QString waylandDisplay_;

private:
    // kwin_wayland, or a copy of it without its file capabilities where
    // this machine's processes may not gain them (a container).
    QString compositorProgram() const;
    void writePanelLayout() const;
};

}  // namespace vantrel::test
