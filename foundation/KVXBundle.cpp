/*
 * Locates resources and localized strings in a bundle laid out as Contents/Info.plist with
 * language folders under the resource path. The information dictionary is read at construction.
 * The localized information dictionary and each strings table are read on first use and cached.
 * Lookups try each preferred language's .lproj folder in order, then the resource folder.
 * Localized texts fall back to the given value or the key.
 */
#include "foundation/KVXBundle.h"

#include <cstdlib>
#include <sys/stat.h>

#include "foundation/KVXPropertyList.h"

namespace vantrel {

namespace {
bool isFile(const std::string& path) {
    struct stat st {};
    // Only regular files count; a folder with the resource's name is no match.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string parentFolder(const std::string& path) {
    auto slash = path.find_last_of('/');
    // A bare name's parent is the working folder and a root-level path keeps the root; "/a/b"
    // gives "/a".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void addLocale(std::vector<std::string>& out, std::string_view locale) {
    // "de_DE.UTF-8@euro" -> "de_DE", "de"
    locale = locale.substr(0, locale.find_first_of(".@"));
    // The C and POSIX locales name no language and add nothing.
    if (locale.empty() || locale == "C" || locale == "POSIX") return;
    auto add = [&out](std::string s) {
        // The duplicate check keeps each language at its first position, so earlier sources keep
        // priority.
        for (const auto& e : out)
            if (e == s) return;
        out.push_back(std::move(s));
    };
    add(std::string(locale));
    // E.g. "pt_BR" adds "pt_BR" then "pt", unless either is already listed.
    if (auto underscore = locale.find('_'); underscore != std::string_view::npos)
        add(std::string(locale.substr(0, underscore)));
}

KVXDictionary readDictionary(const std::string& path) {
    if (path.empty()) return {};
    auto value = KVXPropertyList::fromFile(path);
    // Unreadable files and property lists that are not dictionaries both give an empty dictionary.
    if (!value || !value->isDictionary()) return {};
    return value->dictionaryValue();
}
}  // namespace

KVXBundle::KVXBundle(std::string contentsPath, std::vector<std::string> languages)
    : contentsPath_(std::move(contentsPath)), languages_(std::move(languages)) {
    if (!contentsPath_.empty()) info_ = readDictionary(contentsPath_ + "/Info.plist");
}

std::shared_ptr<KVXBundle> KVXBundle::forExecutable(const std::string& executablePath) {
    // .../Contents/MacOS/program -> .../Contents
    return std::make_shared<KVXBundle>(parentFolder(parentFolder(executablePath)));
}

std::string KVXBundle::bundlePath() const { return parentFolder(contentsPath_); }

std::string KVXBundle::bundleIdentifier() const {
    const auto it = info_.find("CFBundleIdentifier");
    return it == info_.end() ? std::string() : it->second.stringValue();
}

const KVXDictionary& KVXBundle::localizedInfoDictionary() {
    // A failed read is kept as an empty dictionary, so the file is not read again.
    if (!localizedInfo_) localizedInfo_ = readDictionary(pathForResource("InfoPlist", "strings"));
    return *localizedInfo_;
}

std::string KVXBundle::pathForResource(std::string_view name, std::string_view type) const {
    if (contentsPath_.empty() || name.empty()) return {};
    std::string file = std::string(name);
    if (!type.empty()) file += "." + std::string(type);
    for (const auto& language : languages_) {
        std::string path = resourcePath() + "/" + language + ".lproj/" + file;
        if (isFile(path)) return path;
    }
    std::string path = resourcePath() + "/" + file;
    return isFile(path) ? path : std::string();
}

const KVXDictionary& KVXBundle::table(const std::string& name) {
    auto it = tables_.find(name);
    // Misses are cached too: a table whose file is missing stays empty for the bundle's lifetime.
    if (it == tables_.end()) it = tables_.emplace(name, readDictionary(pathForResource(name, "strings"))).first;
    return it->second;
}

std::optional<std::string> KVXBundle::localizedStringIfPresent(std::string_view key, std::string_view tableName) {
    std::string name = tableName.empty() ? std::string("Localizable") : std::string(tableName);
    const auto& entries = table(name);
    if (auto it = entries.find(key); it != entries.end() && it->second.isString()) return it->second.stringValue();
    return std::nullopt;
}

const KVXDictionary& KVXBundle::localizedTable(std::string_view tableName) {
    return table(tableName.empty() ? std::string("Localizable") : std::string(tableName));
}

std::string KVXBundle::localizedString(std::string_view key, std::string_view value, std::string_view tableName) {
    if (auto text = localizedStringIfPresent(key, tableName)) return *std::move(text);
    // A key missing from the table with an empty value returns the key, e.g. "Cancel"; an entry
    // whose text is empty is returned empty.
    return value.empty() ? std::string(key) : std::string(value);
}

std::string KVXBundle::localizedPolitenessAgnosticString(std::string_view key, std::string_view value,
                                                         std::string_view table, bool politeForms) {
    std::string tableName(table);
    if (politeForms) {
        std::string polite = (tableName.empty() ? std::string("Localizable") : tableName) + "-Polite";
        // The polite table is used only when its file exists; otherwise the normal table applies.
        if (!pathForResource(polite, "strings").empty()) tableName = polite;
    }
    return localizedString(key, value, tableName);
}

std::vector<std::string> KVXBundle::preferredLanguages() {
    std::vector<std::string> out;
    // LANGUAGE is a colon-separated priority list and comes first; empty parts add nothing.
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string_view list(language);
        while (!list.empty()) {
            auto colon = list.find(':');
            addLocale(out, list.substr(0, colon));
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    // Only the first of these three that is set and non-empty is used.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* locale = std::getenv(variable); locale && *locale) {
            addLocale(out, locale);
            break;
        }
    }
    // English always ends the list unless already present, so English resources remain the last
    // fallback.
    addLocale(out, "en");
    return out;
}

}  // namespace vantrel
