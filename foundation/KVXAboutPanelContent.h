#pragma once

// What the about panel shows, read from the program's main bundle: name,
// version, copyright, the paths of the icon and logo images and the credits.
// Each information value comes from the localized information dictionary
// first and from the plain one otherwise; a value that is missing or no text
// is none, and the panel leaves its field as it is.

#include <cstddef>
#include <optional>
#include <string>

namespace vantrel {

class KVXBundle;

struct KVXAboutPanelContent {
    // Credits files larger than this are not shown (and logged).
    static constexpr std::size_t kMaximumCreditsBytes = 256 * 1024;

    std::optional<std::string> applicationName;  // "CFBundleName"
    // "Version 2.5 (Build 592)"; without the build when "CFBundleVersion" is
    // no text; none without a short version.
    std::optional<std::string> version;
    std::optional<std::string> copyright;  // "NSHumanReadableCopyright"
    // The application's icon: the image "CFBundleIconFile" names, or else the
    // one named after the bundle identifier (the name desktops know the icon
    // by), as PNG; empty when the bundle has neither.
    std::string iconPath;
    std::string logoPath;  // the image "KVXLogo" (PNG); empty when missing
    // The text of Resources/Credits.html; none when missing or unreadable.
    std::optional<std::string> creditsHTML;

    // The content of the main bundle in force (KVXServices).
    static KVXAboutPanelContent fromMainBundle();
    // The content of a bundle; the version formats ("Version %@", " (Build
    // %@)") come from the main bundle's table "KVXApplicationSupport", as
    // every localized text of the program does.
    static KVXAboutPanelContent fromBundle(KVXBundle& bundle);
};

}  // namespace vantrel
