/*
 * Helpers that start the agent binary with a private XDG configuration folder. storeHostSettings
 * names its file after machineIdentifier, and runHeadlessAgent builds on agentEnvironment, also
 * dropping the session bus.
 */
#include "tests/integration/AgentProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>

namespace vantrel::test {

std::string machineIdentifier() {
    std::ifstream file("/etc/machine-id");
    std::string id;
    // Reads only the first whitespace-separated token; a missing file leaves the identifier empty.
    file >> id;
    return id;
}

void storeHostSettings(const TempDir& config, const std::string& entries) {
    // If the identifier is empty, the name degrades to "...vantrel..plist", which is why the tests
    // skip without one.
    config.write("vantrel/ByHost/com.veltrax.demo.vantrel." + machineIdentifier() + ".plist",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                 "<key>PassedFirstStart</key><integer>592</integer>" +
                     entries + "</dict></plist>");
}

QProcessEnvironment agentEnvironment(const TempDir& config) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    return environment;
}

AgentRun runHeadlessAgent(const TempDir& config, const QStringList& arguments) {
    QProcess agent;
    QProcessEnvironment environment = agentEnvironment(config);
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    agent.setProcessEnvironment(environment);
    agent.start(VANTREL_MENU_EXECUTABLE, arguments);
    // A timeout or crash returns the default AgentRun: exit code -1 and no output.
    if (!agent.waitForFinished(30000) || agent.exitStatus() != QProcess::NormalExit) return {};
    return {agent.exitCode(), agent.readAllStandardOutput().toStdString()};
}

}  // namespace vantrel::test
