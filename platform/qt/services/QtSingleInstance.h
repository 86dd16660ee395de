#pragma once

// One configuration application per session: the running one owns the bus
// name "com.veltrax.demo.vantrel". A program started while another owns it
// hands its request (open a topic) to that one and ends.

#include <QDBusConnection>
#include <QString>
#include <string>

namespace vantrel {

class QtSingleInstance {
public:
    static constexpr const char* kBusName = "com.veltrax.demo.vantrel";

    // On the session bus unless a connection is given.
    explicit QtSingleInstance(QDBusConnection bus = QDBusConnection::sessionBus());
    // Gives the name up again when this program took it.
    ~QtSingleInstance();
    QtSingleInstance(const QtSingleInstance&) = delete;
    QtSingleInstance& operator=(const QtSingleInstance&) = delete;

    // Takes the name, neither queueing for it nor letting another program
    // take it over. False only when another program owns it; true when this
    // program owns it now, and also when there is no bus or the bus refuses
    // the request for another reason (logged): then no other instance can be
    // told of, and this one runs alone.
    bool claim();
    // Whether another program owns the name now: a quick look before any
    // window is built. claim() alone decides.
    bool isClaimedElsewhere() const;
    // Whether this program owns the name.
    bool ownsName() const { return owned_; }

    // Asks the running instance to come forward showing the topic of that
    // class (none when empty): posts "com.veltrax.demo.vantrel.openprefs"
    // with {"Topic": topic} through the installed distributed notification
    // centre, and returns once the bus has it. False when it could not be
    // sent.
    bool forwardOpenRequest(const std::string& topic);

private:
    QDBusConnection bus_;
    bool owned_ = false;
};

}  // namespace vantrel
