/*
 * Lays out an agent bundle, with one fixed Info.plist text, inside its own TempDir, and records
 * two paths for tests. In the embedded layout the agent sits in the login items of an enclosing
 * application, which gets the same Info.plist. In the standalone layout it sits alone in a Tools
 * folder.
 */
#include "tests/support/TemporaryAgentBundle.h"

namespace vantrel::test {

namespace {
constexpr const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key><string>com.veltrax.demo.vantrelmenu</string>
	<key>CFBundleName</key><string>VantrelMenu</string>
	<key>CFBundleDisplayName</key><string>Vantrel Menu</string>
	<key>CFBundleShortVersionString</key><string>2.5</string>
	<key>CFBundleVersion</key><string>592</string>
	<key>NSHumanReadableCopyright</key><string>Copyright © 2026 Veltrax.</string>
</dict>
</plist>
)";
}  // namespace

TemporaryAgentBundle::TemporaryAgentBundle(bool embedded) {
    const std::string agent = embedded ? "Applications/Vantrel.app/Contents/Library/LoginItems/VantrelMenu.app"
                                       : "Applications/Tools/VantrelMenu.app";
    root_.write(agent + "/Contents/Info.plist", kInfo);
    if (embedded) root_.write("Applications/Vantrel.app/Contents/Info.plist", kInfo);
    contentsPath_ = root_.path() + "/" + agent + "/Contents";
    // Embedded gives <root>/Applications, which holds Vantrel.app; standalone gives
    // <root>/Applications/Tools, which holds VantrelMenu.app. Both are the folder that directly
    // contains the outermost app.
    locationPath_ = root_.path() + (embedded ? "/Applications" : "/Applications/Tools");
}

}  // namespace vantrel::test
