/*
 * Ties the agent's program path, fixed at construction and often taken from a bundle's Info.plist,
 * to an XdgAutostartSource; each request delegates to the source's write, remove or check of the
 * agent entry.
 */
#include "platform/linux/XdgAgentLoginService.h"

#include <utility>

#include "foundation/KVXBundle.h"
#include "foundation/KVXValue.h"

namespace vantrel {

XdgAgentLoginService::XdgAgentLoginService(std::string agentExecutable, XdgAutostartSource autostart)
    : agentExecutable_(std::move(agentExecutable)), autostart_(std::move(autostart)) {}

std::unique_ptr<XdgAgentLoginService> XdgAgentLoginService::forAgentBundle(const std::string& agentBundlePath,
                                                                           XdgAutostartSource autostart) {
    return std::make_unique<XdgAgentLoginService>(executableOfBundle(agentBundlePath), std::move(autostart));
}

std::string XdgAgentLoginService::executableOfBundle(const std::string& bundlePath) {
    if (bundlePath.empty()) return {};
    // The Info.plist is read through a KVXBundle opened at the bundle's Contents folder; the
    // result joins its contents path, "/MacOS/" and the executable name.
    const KVXBundle bundle(bundlePath + "/Contents", {"en"});
    const KVXValue* executable = KVXFind(bundle.infoDictionary(), "CFBundleExecutable");
    if (!executable) return {};
    const std::string& name = executable->stringValue();
    // A name, not a path: the program stays inside the bundle.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    return bundle.contentsPath() + "/MacOS/" + name;
}

KVXAgentLoginService::Result XdgAgentLoginService::setAgentStartsAtLogin(bool enabled) {
    // An empty program would give an entry that starts nothing, so enabling fails before any file
    // is touched, still reporting the entry's path when the user folder is known; disabling goes
    // through, so an old entry can still be removed.
    if (enabled && agentExecutable_.empty()) {
        const std::string folder = autostart_.userFolder();
        return {false, folder.empty() ? std::string() : folder + "/" + std::string(XdgAutostartSource::kAgentEntryName),
                "the agent's program is unknown: its bundle names no executable"};
    }
    const XdgAutostartSource::Change change =
        enabled ? autostart_.writeAgentEntry(agentExecutable_) : autostart_.removeAgentEntry();
    // The source's outcome passes through unchanged: done flag, entry path and failure text.
    return {change.done, change.path, change.failure};
}

bool XdgAgentLoginService::isAgentLoginEntryCurrent() {
    // Without a known program no entry can be current.
    return !agentExecutable_.empty() && autostart_.isAgentEntryCurrent(agentExecutable_);
}

std::string XdgAgentLoginService::loginItemsFolder() { return autostart_.userFolder(); }

}  // namespace vantrel
