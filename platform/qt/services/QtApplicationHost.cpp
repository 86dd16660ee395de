#include "platform/qt/services/QtApplicationHost.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>

namespace vantrel {

void QtApplicationHost::terminate(int status) {
    if (!QCoreApplication::instance()) std::exit(status);
    // Queued, so that a request made before the loop runs is not lost.
    QTimer::singleShot(0, QCoreApplication::instance(), [status] { QCoreApplication::exit(status); });
}

}  // namespace vantrel
