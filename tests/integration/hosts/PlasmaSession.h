#pragma once

// A Plasma 5 desktop for the host tests: an X server with openbox and a
// session bus of its own, the applet package installed into the session's
// private data folder, kded5's StatusNotifierWatcher as the desktop's tray,
// and the services the bus started for the desktop's programs ended with
// the test.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantList>

#include "tests/integration/XDisplaySession.h"

namespace vantrel::test {

class PlasmaSession : public ::testing::Test {
public:
    ~PlasmaSession() override = default;

protected:
    static const QString kAppletId;
    static const QString kWatcher;

    // Skips without Plasma's programs, vantrel-strip, the colour scheme file
    // `colourScheme` or a machine identifier; else starts the X server with
    // a screen of `screen` ("WxHxD"), openbox and the session bus, and
    // connects to the bus as `busName`.
    void startDesktop(const QString& screen, const QString& colourScheme, const QString& busName);
    void TearDown() override;
    // Connects to the session's bus (started) as `busName`.
    void connectBus(const QString& busName);
    // Skips without vantrel-strip or a machine identifier; else remembers
    // vantrel-strip's path.
    void requireStripProgram();

    // A call on the session's bus, never starting a service.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}, int timeoutMs = 5000) const;
    bool hasOwner(const QString& name) const;

    static QString packageFolder();
    QString runtimeFolder() const;
    // The programs of the desktop: a KDE session on the X display, with
    // vantrel-strip found on PATH as an installed one would be.
    virtual QProcessEnvironment desktopEnvironment() const;
    void installApplet() const;
    // kded5 with its StatusNotifierWatcher module: the desktop's tray.
    void startDesktopWatcher();

    XDisplaySession session;
    QDBusConnection bus_{QString()};
    QString stripProgram_;

private:
    // Ends the services the session's bus started on demand for the
    // desktop's programs (kglobalaccel5, kactivitymanagerd...): they detach
    // from the bus and would outlive the session. On this private bus every
    // client that is not the test's own child was started that way.
    void stopActivatedServices() const;

    QString busName_;
};

}  // namespace vantrel::test
