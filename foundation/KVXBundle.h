#pragma once

// A program's bundle: Contents/Info.plist, Contents/Resources with
// localization tables as files per language (Resources/LANG.lproj/TABLE.strings,
// XML property-list dictionaries whose keys are the English texts).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXBundle {
public:
    // A bundle whose Contents folder is `contentsPath`. A missing Info.plist
    // gives a bundle with an empty information dictionary.
    explicit KVXBundle(std::string contentsPath, std::vector<std::string> languages = preferredLanguages());

    // The bundle of a program inside Contents/MacOS.
    static std::shared_ptr<KVXBundle> forExecutable(const std::string& executablePath);

    const std::string& contentsPath() const { return contentsPath_; }
    std::string bundlePath() const;  // the folder holding Contents
    std::string resourcePath() const { return contentsPath_ + "/Resources"; }

    const KVXDictionary& infoDictionary() const { return info_; }
    // Values of Resources/LANG.lproj/InfoPlist.strings.
    const KVXDictionary& localizedInfoDictionary();
    std::string bundleIdentifier() const;

    // The path of a resource NAME.TYPE, looked up in the preferred languages'
    // folders first and then in Resources itself; empty when there is none.
    std::string pathForResource(std::string_view name, std::string_view type) const;

    // The text for the key in the table ("Localizable" when empty). A key the
    // table lacks gives `value`, or the key itself when `value` is empty.
    std::string localizedString(std::string_view key, std::string_view value, std::string_view table);
    // The table's text for the key ("Localizable" when empty); none when the
    // table lacks the key, so that a caller can tell an entry that repeats
    // its key from no entry at all.
    std::optional<std::string> localizedStringIfPresent(std::string_view key, std::string_view table);

    // Every entry of the table ("Localizable" when empty), for a caller that
    // matches keys more loosely than whole.
    const KVXDictionary& localizedTable(std::string_view table);

    // As localizedString, but with polite forms in effect a table T (or
    // "Localizable") is replaced by "T-Polite" where the bundle has one.
    std::string localizedPolitenessAgnosticString(std::string_view key, std::string_view value, std::string_view table,
                                                  bool politeForms);

    // Languages from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, most preferred
    // first, always ending with "en".
    static std::vector<std::string> preferredLanguages();

private:
    const KVXDictionary& table(const std::string& name);

    std::string contentsPath_;
    std::vector<std::string> languages_;
    KVXDictionary info_;
    std::optional<KVXDictionary> localizedInfo_;
    std::map<std::string, KVXDictionary, std::less<>> tables_;
};

}  // namespace vantrel
