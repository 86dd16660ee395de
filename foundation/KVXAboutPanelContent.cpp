/*
 * Builds the about panel's content from a bundle's information dictionaries and resources. Each
 * text field goes through infoText, which prefers the localized dictionary over the plain one. The
 * version joins short version and build through two localized formats. Image names become PNG
 * paths through imagePath, and the credits are read with a size cap.
 */
#include "foundation/KVXAboutPanelContent.h"

#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"

namespace vantrel {

namespace {
constexpr const char* kSupportTable = "KVXApplicationSupport";

// The value for the key as text: from the localized dictionary first, then
// from the plain one; none when neither holds a text.
std::optional<std::string> infoText(KVXBundle& bundle, std::string_view key) {
    // A localized entry that exists but is not text does not hide the plain one: the search falls
    // through to the info dictionary.
    if (const auto* v = KVXFind(bundle.localizedInfoDictionary(), key); v && v->isString()) return v->stringValue();
    if (const auto* v = KVXFind(bundle.infoDictionary(), key); v && v->isString()) return v->stringValue();
    return std::nullopt;
}

// The empty value makes an untranslated key come back as the key itself, so the English format
// texts serve as their own keys.
std::string localized(std::string_view key) {
    return KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable(key, "", kSupportTable);
}

std::string imagePath(const KVXBundle& bundle, const std::string& name) {
    if (name.empty()) return {};
    // A name with its type ("icon.png") as Info.plist files often give it.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        return bundle.pathForResource(name.substr(0, name.size() - 4), "png");
    // A name without the suffix is looked up as given, e.g. "AppIcon" finds AppIcon.png in a
    // language folder or the resource folder.
    return bundle.pathForResource(name, "png");
}

std::optional<std::string> readCredits(const KVXBundle& bundle) {
    const std::string path = bundle.pathForResource("Credits", "html");
    if (path.empty()) return std::nullopt;
    std::string text;
    // A missing credits file stays silent; a file that is too large, or any other failure, is
    // logged with its path.
    switch (KVXFileUtilities::readFile(path, text, KVXAboutPanelContent::kMaximumCreditsBytes)) {
        case KVXFileUtilities::ReadResult::Ok:
            return text;
        case KVXFileUtilities::ReadResult::TooLarge:
            KVXLog::write("KVXAboutPanel: the credits file is larger than " +
                          std::to_string(KVXAboutPanelContent::kMaximumCreditsBytes) + " bytes: " + path + "\n");
            return std::nullopt;
        case KVXFileUtilities::ReadResult::Missing:
            return std::nullopt;
        case KVXFileUtilities::ReadResult::Failed:
            break;
    }
    KVXLog::write("KVXAboutPanel: could not read the credits file " + path + "\n");
    return std::nullopt;
}
}  // namespace

KVXAboutPanelContent KVXAboutPanelContent::fromMainBundle() { return fromBundle(*KVXServices::current().mainBundle); }

KVXAboutPanelContent KVXAboutPanelContent::fromBundle(KVXBundle& bundle) {
    KVXAboutPanelContent content;
    content.applicationName = infoText(bundle, "CFBundleName");
    // Without a short version there is no version, even when a build exists; "2.5" and "592" give
    // "Version 2.5 (Build 592)" untranslated.
    if (auto shortVersion = infoText(bundle, "CFBundleShortVersionString")) {
        std::string text = *shortVersion;
        if (auto build = infoText(bundle, "CFBundleVersion"))
            text += KVXStringFormat::format(localized(" (Build %@)"), {*build});
        content.version = KVXStringFormat::format(localized("Version %@"), {text});
    }
    content.copyright = infoText(bundle, "NSHumanReadableCopyright");
    if (auto iconFile = infoText(bundle, "CFBundleIconFile")) content.iconPath = imagePath(bundle, *iconFile);
    // Also reached when the named icon has no PNG in the bundle; an empty identifier leaves the
    // path empty.
    if (content.iconPath.empty()) content.iconPath = imagePath(bundle, bundle.bundleIdentifier());
    content.logoPath = imagePath(bundle, "KVXLogo");
    content.creditsHTML = readCredits(bundle);
    return content;
}

}  // namespace vantrel
