#pragma once

// Runs a piece of a test in a network namespace of its own: a child process
// leaves the test's namespace for a new, empty one (only a loopback device,
// down), runs the body there and hands back the text it returned. The test
// process's namespace, and with it the machine's interfaces and routes, is
// never touched; what the body creates vanishes with the child.
//
// The body runs in the forked child: it must not use the test framework's
// assertions (they would report in the child); it describes what it saw in
// the text it returns, and the test checks that text.

#include <functional>
#include <string>

namespace vantrel::test {

struct PrivateNetworkNamespaceRun {
    enum Outcome {
        // The body ran to its end; `text` is what it returned.
        ran,
        // No namespace could be had (no privilege, no kernel support); `text` says why.
        unavailable,
        // The child died before returning (a crash); `text` says how.
        failed,
    };
    Outcome outcome = failed;
    std::string text;
};

PrivateNetworkNamespaceRun runInPrivateNetworkNamespace(const std::function<std::string()>& body);

// Runs a shell command in the calling process's namespace; its output goes to
// `output` when given. True when it exits with 0.
bool runShellCommand(const std::string& command, std::string* output = nullptr);

}  // namespace vantrel::test
