/*
 * Claims a session-bus name so that only one instance runs, and lets a later instance pass its
 * open request to the owner through the distributed notification centre. owned_ records whether
 * this object registered the name. It decides whether the destructor releases the name, and it
 * short-circuits the queries.
 */
#include "platform/qt/services/QtSingleInstance.h"

#include <fmt/format.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>

#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXServices.h"

namespace vantrel {

QtSingleInstance::QtSingleInstance(QDBusConnection bus) : bus_(std::move(bus)) {}

QtSingleInstance::~QtSingleInstance() {
    if (owned_ && bus_.isConnected() && bus_.interface()) bus_.interface()->unregisterService(kBusName);
}

bool QtSingleInstance::claim() {
    if (owned_) return true;
    // Without a usable bus there is nothing to compete over, so the claim counts as won, but
    // owned_ stays false and nothing is released later.
    if (!bus_.isConnected() || !bus_.interface()) return true;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        kBusName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        KVXLog::write(fmt::format("Vantrel: cannot take the bus name {} ({}); running without it.\n", kBusName,
                                  KVXLog::excerpt(reply.error().message().toStdString())));
        return true;
    }
    // Any other valid reply, such as the name already having an owner, leaves owned_ false, so the
    // call returns false.
    owned_ = reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return owned_;
}

bool QtSingleInstance::isClaimedElsewhere() const {
    if (owned_ || !bus_.isConnected() || !bus_.interface()) return false;
    // An error reply has a default value, which reads as false.
    return bus_.interface()->isServiceRegistered(kBusName).value();
}

bool QtSingleInstance::forwardOpenRequest(const std::string& topic) {
    const auto& center = KVXServices::current().distributedNotifications;
    if (!center->postNotification(KVXMessages::kOpenPreferences, {{KVXMessages::kTopicKey, KVXValue(topic)}}))
        return false;
    // A round trip: the bus has everything this connection sent before, so
    // the request is not lost when the program ends right after.
    if (bus_.isConnected() && bus_.interface()) bus_.interface()->isServiceRegistered(kBusName);
    return true;
}

}  // namespace vantrel
