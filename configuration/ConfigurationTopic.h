#pragma once

// One page of the configuration application, and the group nodes of the topic
// list. A topic names its settings after its class ("DiskTopic-IsActive"),
// loads its page, and keeps the page's layout strip in step with the setting
// that tells the agent which cells to show for the topic.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/KVXMenuBarCellStrip.h"
#include "configuration/KVXPageContent.h"
#include "configuration/KVXTopicPage.h"
#include "foundation/KVXValue.h"

namespace vantrel {

class ConfigurationTopic {
public:
    using TopicList = std::vector<std::unique_ptr<ConfigurationTopic>>;

    static constexpr std::string_view kClassName = "ConfigurationTopic";

    // A topic of the given class name; `init` completes it.
    explicit ConfigurationTopic(std::string className = std::string(kClassName));
    virtual ~ConfigurationTopic();
    ConfigurationTopic(const ConfigurationTopic&) = delete;
    ConfigurationTopic& operator=(const ConfigurationTopic&) = delete;

    // Called once by whoever creates the topic: reads the topic's settings and
    // cell lists, loads its page through the loader (none: no page) and fills
    // its strips. A subclass runs the base's `init` first. A second call is a
    // programming error.
    virtual void init(KVXTopicPageLoader* pageLoader);

    const std::string& className() const { return className_; }

    bool isFeatureActive() const { return isFeatureActive_; }
    // Stores the flag, writes the layout, then the flag: the agent finds the
    // current cells when it shows the item.
    virtual void setIsFeatureActive(bool active);

    const std::string& displayTitle() const { return displayTitle_; }
    void setDisplayTitle(std::string title) { displayTitle_ = std::move(title); }

    const TopicList& children() const { return children_; }
    bool isLeafNode() const { return children_.empty(); }

    KVXTopicPage* contentView() const { return contentView_.get(); }
    // What the topic's page holds besides the parts its kind of page brings
    // (a monitor page's switch and strips); the page loader renders it. The
    // functions in it work on this topic, which outlives the page. The base
    // describes nothing.
    virtual KVXPageContent pageContent();
    KVXMenuBarCellStrip* menuBarSimulatorView() const { return menuBarSimulatorView_; }
    KVXMenuBarCellStrip* menuBarSourceView() const { return menuBarSourceView_; }

    const std::vector<std::string>& menuBarDefaultCellCodes() const { return menuBarDefaultCellCodes_; }
    const std::vector<std::string>& menuBarAvailableCellCodes() const { return menuBarAvailableCellCodes_; }
    // The codes the layout strip was filled with at creation; none without a layout strip.
    const std::optional<std::vector<std::string>>& menuBarCellCodes() const { return menuBarCellCodes_; }

    // The stored key of a local key: "CLASS-KEY"; empty for an empty key.
    std::string topicUserDefaultsKeyForKey(std::string_view key) const;

    // The list stored under the key for this topic's class in the resource
    // MenuBarCellConfigurations.plist, read anew on every call; elements that
    // are no text read as empty texts. Empty when the key is empty, the file is
    // missing or malformed, or the class, the key or the list is absent.
    std::vector<std::string> preconfiguredCellCodesForKey(std::string_view key) const;

    // Refills the strip with a cell per code (codes that make no cell are
    // skipped); cell i gets tool tip i, localized, when there is one. Nothing
    // happens without a strip or without codes.
    void configureMenuBarSimulatorUsingCellCodesToolTipStrings(KVXMenuBarCellStrip* strip,
                                                               const std::vector<std::string>& codes,
                                                               const std::vector<std::string>* toolTips);

    // Called for every cell put into one of the topic's strips, after it was
    // added: subclasses give it sample values so the preview looks like the
    // agent's item. The base does nothing.
    virtual void configureNewMenuBarCell(KVXMenuBarCell& cell);

    // A change of the layout strip writes the layout; other strips are ignored.
    virtual void handleChangeInMenuBarConfiguration(const KVXMenuBarCellStrip* object);
    // Writes "MenuBarConfiguration": the codes of the layout strip's cells in
    // order (an empty list without a layout strip).
    virtual void updateUserDefaultsForMenuBarConfiguration();

    // Once per leaf in the first-start setup, after the topic was activated.
    virtual void setupInitialDefaultSetOfMonitoredItems();
    // Once per leaf after the agent was started at launch; the base refreshes the strips.
    virtual void completeLaunchSetup();
    virtual void refreshAllConfigurationViewCells();
    // The reset button: refills the layout strip with the default cells, then
    // writes the layout (also when the default list is empty).
    virtual void setMenuBarCellsToDefault();

    // A group node's topics (KVXTopicClassRegistry builds the hierarchy).
    void setChildren(TopicList children);

    // Observing the topic's properties, so that a page follows values that
    // change without its doing (an agent's request, a confirmation sheet, a
    // reordered table). The observer receives the property's name
    // ("isFeatureActive", or a name a subclass gives) after the change; it is
    // called until removed and may remove itself while being called.
    using PropertyObserver = std::function<void(std::string_view propertyName)>;
    using PropertyObserverToken = std::uint64_t;
    static constexpr std::string_view kIsFeatureActiveProperty = "isFeatureActive";
    PropertyObserverToken addPropertyObserver(PropertyObserver observer);
    void removePropertyObserver(PropertyObserverToken token);

protected:
    // Tells every property observer that the property changed.
    void didChangeProperty(std::string_view propertyName);

    // The stored value of a local key in the shared settings domain (the
    // current host's value first); none when absent.
    std::optional<KVXValue> storedValueForKey(std::string_view key) const;
    void setStoredValueForKey(const KVXValue& value, std::string_view key);
    // The same for a key stored as it is, without the class prefix.
    static std::optional<KVXValue> storedValueForDefaultsKey(std::string_view storedKey);

private:
    std::string className_;
    bool isFeatureActive_ = false;
    std::string displayTitle_;
    TopicList children_;
    std::unique_ptr<KVXTopicPage> contentView_;
    KVXMenuBarCellStrip* menuBarSourceView_ = nullptr;
    std::vector<std::string> menuBarDefaultCellCodes_;
    std::vector<std::string> menuBarAvailableCellCodes_;
    std::optional<std::vector<std::string>> menuBarCellCodes_;
    KVXMenuBarCellStrip* menuBarSimulatorView_ = nullptr;
    std::optional<KVXMenuBarCellStrip::Token> changeObservation_;
    bool initialized_ = false;
    std::map<PropertyObserverToken, PropertyObserver> propertyObservers_;
    PropertyObserverToken lastPropertyObserverToken_ = 0;
};

}  // namespace vantrel
