/*
 * Gives a configuration topic its settings and its page. `init` reads the topic's stored active
 * flag and its preconfigured cell lists, then loads the page through the loader. It fills the
 * layout strip from the stored layout (or the defaults) and the source strip from the available
 * codes, with their descriptions as tool tips. From then on, every edit of the layout strip
 * rewrites the stored layout through a change observer. Settings live under "CLASS-KEY" names;
 * they are read from the program's preferences domain and written through KVXHostUserDefaults.
 * Property observers sit in a map keyed by token and are called in token order.
 */
#include "configuration/ConfigurationTopic.h"

#include <fmt/format.h>

#include <stdexcept>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXPropertyList.h"
#include "foundation/KVXServices.h"

namespace vantrel {

namespace {

// Only each schema key's suffix is kept here; topicUserDefaultsKeyForKey prefixes it with the
// class name when it is stored or read.
constexpr std::string_view kIsActiveKey = KVXSettingsSchema::kIsActive.suffix;
constexpr std::string_view kMenuBarConfigurationKey = KVXSettingsSchema::kMenuBarConfiguration.suffix;

// The elements of a list as texts, keeping their positions: an element that
// is no text reads as an empty text, which makes no cell and no tool tip.
std::vector<std::string> textsOfArray(const KVXArray& array) {
    std::vector<std::string> texts;
    texts.reserve(array.size());
    for (const KVXValue& element : array) texts.push_back(element.stringValue());
    return texts;
}

std::string localized(const std::string& text) {
    return KVXServices::current().mainBundle->localizedString(text, text, "");
}

}  // namespace

ConfigurationTopic::ConfigurationTopic(std::string className) : className_(std::move(className)) {
    // Every stored key is prefixed with the class name, so an empty name would give keys such as
    // "-IsActive" that are shared by all nameless topics.
    if (className_.empty()) throw std::logic_error("ConfigurationTopic: a topic needs a class name");
}

ConfigurationTopic::~ConfigurationTopic() {
    // The destructor body runs before the members are destroyed, so the page held by contentView_
    // still exists here. Removing the observer keeps the strip from calling the lambda that
    // captured this topic.
    if (changeObservation_ && menuBarSimulatorView_)
        menuBarSimulatorView_->removeConfigurationChangeObserver(*changeObservation_);
}

void ConfigurationTopic::init(KVXTopicPageLoader* pageLoader) {
    if (initialized_) throw std::logic_error("ConfigurationTopic: init called twice");
    // The flag is set before any work, so a call that throws partway still blocks a second call.
    initialized_ = true;

    const auto active = storedValueForKey(kIsActiveKey);
    // A flag that was never stored reads as off.
    isFeatureActive_ = active && active->boolValue();
    menuBarDefaultCellCodes_ = preconfiguredCellCodesForKey("Default");
    menuBarAvailableCellCodes_ = preconfiguredCellCodesForKey("Available");

    // Without a loader or a page there are no strips, but the flag and the code lists are still
    // read, as group nodes need.
    if (pageLoader) contentView_ = pageLoader->loadPageForTopic(*this);
    if (contentView_) {
        menuBarSimulatorView_ = contentView_->menuBarSimulatorView();
        menuBarSourceView_ = contentView_->menuBarSourceView();
    }

    if (menuBarSimulatorView_) {
        // An empty or unusable stored layout shows the default; the setting is
        // left as it is until the user changes the strip.
        const auto stored = storedValueForKey(kMenuBarConfigurationKey);
        // A stored layout is used only when it is a non-empty list. Its elements keep their
        // positions, so a non-text element becomes an empty code in its place.
        if (stored && stored->isArray() && !stored->arrayValue().empty())
            menuBarCellCodes_ = textsOfArray(stored->arrayValue());
        else
            menuBarCellCodes_ = menuBarDefaultCellCodes_;
        // The layout strip gets no tool tips; only the source strip shows descriptions.
        configureMenuBarSimulatorUsingCellCodesToolTipStrings(menuBarSimulatorView_, *menuBarCellCodes_, nullptr);
        menuBarSimulatorView_->setIsItemSource(false);
        // The callback hands over the strip that changed, and handleChangeInMenuBarConfiguration
        // acts only when that strip is the layout strip.
        changeObservation_ = menuBarSimulatorView_->addConfigurationChangeObserver(
            [this](const KVXMenuBarCellStrip& strip) { handleChangeInMenuBarConfiguration(&strip); });
    }
    if (menuBarSourceView_) {
        // Descriptions match available codes by position: description i is the tool tip of
        // available code i.
        const std::vector<std::string> toolTips = preconfiguredCellCodesForKey("Descriptions");
        configureMenuBarSimulatorUsingCellCodesToolTipStrings(menuBarSourceView_, menuBarAvailableCellCodes_,
                                                              &toolTips);
        menuBarSourceView_->setIsItemSource(true);
    }
}

void ConfigurationTopic::setIsFeatureActive(bool active) {
    isFeatureActive_ = active;
    updateUserDefaultsForMenuBarConfiguration();
    setStoredValueForKey(KVXValue(active), kIsActiveKey);
    // Observers are told only after both settings are written, so an observer that reads the
    // stored values sees the new ones.
    didChangeProperty(kIsFeatureActiveProperty);
}

std::string ConfigurationTopic::topicUserDefaultsKeyForKey(std::string_view key) const {
    if (key.empty()) return {};
    return fmt::format("{}-{}", className_, key);
}

std::vector<std::string> ConfigurationTopic::preconfiguredCellCodesForKey(std::string_view key) const {
    if (key.empty()) return {};
    // The resource is looked up and parsed anew on each call, so one init reads it up to three
    // times (Default, Available, Descriptions).
    const std::string path = KVXServices::current().mainBundle->pathForResource("MenuBarCellConfigurations", "plist");
    if (path.empty()) return {};
    const auto configurations = KVXPropertyList::fromFile(path);
    if (!configurations) return {};
    const KVXValue* entry = configurations->find(className_);
    const KVXValue* codes = entry ? entry->find(key) : nullptr;
    if (!codes || !codes->isArray()) return {};
    return textsOfArray(codes->arrayValue());
}

void ConfigurationTopic::configureMenuBarSimulatorUsingCellCodesToolTipStrings(
    KVXMenuBarCellStrip* strip, const std::vector<std::string>& codes, const std::vector<std::string>* toolTips) {
    // With no codes the strip keeps its current cells. So setMenuBarCellsToDefault with an empty
    // default list leaves the strip as it is and writes those cells again.
    if (!strip || codes.empty()) return;
    while (strip->countOfMenuBarCells() > 0) strip->removeMenuBarCellAtIndex(strip->countOfMenuBarCells() - 1);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(codes[i]);
        if (!cell) continue;
        // Tool tips go by position, so a skipped code shifts none of them.
        std::string toolTip;
        // For codes [a, b, c] where b makes no cell, the cells for a and c get tool tips 0 and 2.
        if (toolTips && toolTips->size() > i && !(*toolTips)[i].empty()) toolTip = localized((*toolTips)[i]);
        // The reference is taken before the unique_ptr is moved; moving the pointer does not move
        // the cell, so the reference still names the added cell.
        KVXMenuBarCell& added = *cell;
        strip->addMenuBarCellToolTipString(std::move(cell), toolTip);
        configureNewMenuBarCell(added);
    }
    // The strip is refreshed once, after all cells are in.
    strip->refreshCells();
}

KVXPageContent ConfigurationTopic::pageContent() { return {}; }

void ConfigurationTopic::configureNewMenuBarCell(KVXMenuBarCell&) {}

void ConfigurationTopic::handleChangeInMenuBarConfiguration(const KVXMenuBarCellStrip* object) {
    if (object && object == menuBarSimulatorView_) updateUserDefaultsForMenuBarConfiguration();
}

void ConfigurationTopic::updateUserDefaultsForMenuBarConfiguration() {
    KVXArray codes;
    if (menuBarSimulatorView_) {
        // Indices for which the strip returns no cell are skipped, so the stored list can be
        // shorter than the cell count.
        for (std::size_t i = 0; i < menuBarSimulatorView_->countOfMenuBarCells(); ++i)
            if (const KVXMenuBarCell* cell = menuBarSimulatorView_->menuBarCellAtIndex(i))
                codes.emplace_back(cell->stringCode());
    }
    setStoredValueForKey(KVXValue(std::move(codes)), kMenuBarConfigurationKey);
}

void ConfigurationTopic::setupInitialDefaultSetOfMonitoredItems() {}

void ConfigurationTopic::completeLaunchSetup() { refreshAllConfigurationViewCells(); }

void ConfigurationTopic::refreshAllConfigurationViewCells() {
    if (menuBarSimulatorView_) menuBarSimulatorView_->refreshCells();
    if (menuBarSourceView_) menuBarSourceView_->refreshCells();
}

void ConfigurationTopic::setMenuBarCellsToDefault() {
    configureMenuBarSimulatorUsingCellCodesToolTipStrings(menuBarSimulatorView_, menuBarDefaultCellCodes_, nullptr);
    updateUserDefaultsForMenuBarConfiguration();
}

ConfigurationTopic::PropertyObserverToken ConfigurationTopic::addPropertyObserver(PropertyObserver observer) {
    if (!observer) throw std::logic_error("ConfigurationTopic: a property observer needs a callback");
    // The token is incremented before use, so the first token is 1 and tokens are never reused
    // while the counter lasts.
    propertyObservers_[++lastPropertyObserverToken_] = std::move(observer);
    return lastPropertyObserverToken_;
}

// Erasing a token that is unknown or already removed changes nothing.
void ConfigurationTopic::removePropertyObserver(PropertyObserverToken token) { propertyObservers_.erase(token); }

void ConfigurationTopic::didChangeProperty(std::string_view propertyName) {
    // Observers may remove themselves or others while being called: each is
    // looked up again before its turn, and the one being called is a copy.
    std::vector<PropertyObserverToken> tokens;
    tokens.reserve(propertyObservers_.size());
    // Tokens are gathered before any call, so an observer added during this loop is not told of
    // this change.
    for (const auto& [token, observer] : propertyObservers_) tokens.push_back(token);
    for (PropertyObserverToken token : tokens) {
        const auto found = propertyObservers_.find(token);
        if (found == propertyObservers_.end()) continue;
        const PropertyObserver observer = found->second;
        observer(propertyName);
    }
}

std::optional<KVXValue> ConfigurationTopic::storedValueForKey(std::string_view key) const {
    return storedValueForDefaultsKey(topicUserDefaultsKeyForKey(key));
}

std::optional<KVXValue> ConfigurationTopic::storedValueForDefaultsKey(std::string_view storedKey) {
    auto& services = KVXServices::current();
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        const KVXDictionary domain = services.preferences->copyDomain(services.identifier(), scope);
        if (const KVXValue* value = KVXFind(domain, storedKey)) return *value;
    }
    return std::nullopt;
}

void ConfigurationTopic::setStoredValueForKey(const KVXValue& value, std::string_view key) {
    // The value is written under the same "CLASS-KEY" name that storedValueForKey reads.
    KVXHostUserDefaults::setObjectForKey(value, topicUserDefaultsKeyForKey(key));
}

// Assigning the list destroys any former children together with their pages.
void ConfigurationTopic::setChildren(TopicList children) { children_ = std::move(children); }

}  // namespace vantrel
