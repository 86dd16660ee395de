#pragma once

// Running the agent program from an integration test: this machine's
// identifier (the name of the host-specific settings file) and one headless
// run with a private configuration folder.

#include <QProcessEnvironment>
#include <QStringList>
#include <string>

#include "tests/support/TempDir.h"

namespace vantrel::test {

// The contents of /etc/machine-id; empty when there is none.
std::string machineIdentifier();

// Writes the host-specific settings file of the shared domain into the
// configuration folder, with the first start passed and `entries` (plist
// <key>/<value> pairs) after it.
void storeHostSettings(const TempDir& config, const std::string& entries);

struct AgentRun {
    int exitCode = -1;  // -1 when the agent did not end normally within 30 s
    std::string output;
};

// The environment of an agent with a private configuration folder and no
// display (the session bus stays).
QProcessEnvironment agentEnvironment(const TempDir& config);

// Runs the agent to its end with a private configuration folder, no display
// and no session bus.
AgentRun runHeadlessAgent(const TempDir& config, const QStringList& arguments);

}  // namespace vantrel::test
