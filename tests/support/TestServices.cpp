/*
 * Puts the member objects into the process-wide services under the given identifier. The
 * destructor installs an empty set and refreshes process version information, so later tests see
 * none of them.
 */
#include "tests/support/TestServices.h"

#include "foundation/KVXProcessInfo.h"

namespace vantrel::test {

TestServices::TestServices(std::string identifier) { install(std::move(identifier)); }

TestServices::~TestServices() {
    KVXServices::install({});
    KVXProcessInfo::updateVersionInfo();
}

void TestServices::install(std::string identifier) {
    KVXServices s;
    s.preferences = preferences;
    s.distributedNotifications = notifications;
    s.workspace = workspace;
    s.alerts = alerts;
    s.application = application;
    s.applicationIdentifier = std::move(identifier);
    KVXServices::install(std::move(s));
}

}  // namespace vantrel::test
