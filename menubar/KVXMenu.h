#pragma once

// A menu as the agent builds it: titled entries with an action, separators,
// and untitled rows whose content is a view, refreshed in place while the
// menu is open. Backends (a Qt menu, an offscreen image, tests) show it and
// report opening and closing to its delegate.
//
// Backends hear of every change, told whether it touches the structure
// (entries added, removed, hidden or shown, given another view) or only how
// entries look (title, enabled state, tool tip, alternate, minimum width):
// the look is updated in place, while a structure is rebuilt. An open menu
// is never rebuilt under the pointer, so structure changes made while it is
// open are reported once, when it has closed. Setting a value an entry
// already has is no change.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {

class KVXView;
class KVXMenu;

// What a change of a menu touches.
enum class KVXMenuChange {
    Structure,   // entries added, removed, hidden or shown, or given another view
    Appearance,  // titles, enabled states, tool tips, alternates, the minimum width
};

class KVXMenuItem {
public:
    enum Modifier : std::uint32_t { None = 0, Shift = 1, Control = 2, Option = 4 };

    static std::shared_ptr<KVXMenuItem> separatorItem();
    static std::shared_ptr<KVXMenuItem> itemWithTitle(std::string title, std::function<void()> action = {});
    static std::shared_ptr<KVXMenuItem> itemWithView(std::shared_ptr<KVXView> view);

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    bool isSeparatorItem() const { return separator_; }

    // Called when the user chooses the entry; an entry without action is not chosen.
    const std::function<void()>& action() const { return action_; }
    // Actions cannot be compared: a new one is a change only when it makes
    // the entry enabled or disabled.
    void setAction(std::function<void()> action);
    bool isEnabled() const { return enabled_ && (action_ || view_); }
    void setEnabled(bool enabled);

    const std::shared_ptr<KVXView>& view() const { return view_; }
    void setView(std::shared_ptr<KVXView> view);

    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string toolTip);

    // An alternate replaces the entry before it while its modifiers are held.
    bool isAlternate() const { return alternate_; }
    std::uint32_t keyEquivalentModifierMask() const { return modifiers_; }
    void setAlternate(bool alternate, std::uint32_t modifiers);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    KVXMenu* menu() const { return menu_; }

private:
    friend class KVXMenu;
    void changed(KVXMenuChange change);

    std::string title_;
    bool separator_ = false;
    std::function<void()> action_;
    bool enabled_ = true;
    std::shared_ptr<KVXView> view_;
    std::int64_t tag_ = 0;
    std::string toolTip_;
    bool alternate_ = false;
    std::uint32_t modifiers_ = 0;
    bool hidden_ = false;
    KVXMenu* menu_ = nullptr;
};

class KVXMenuDelegate {
public:
    virtual ~KVXMenuDelegate() = default;
    virtual void menuWillOpen(KVXMenu&) {}
    virtual void menuDidClose(KVXMenu&) {}
};

class KVXMenu {
public:
    explicit KVXMenu(std::string title = {}) : title_(std::move(title)) {}
    ~KVXMenu();
    KVXMenu(const KVXMenu&) = delete;
    KVXMenu& operator=(const KVXMenu&) = delete;

    const std::string& title() const { return title_; }

    const std::vector<std::shared_ptr<KVXMenuItem>>& itemArray() const { return items_; }
    std::size_t numberOfItems() const { return items_.size(); }
    void addItem(std::shared_ptr<KVXMenuItem> item);
    void insertItemAtIndex(std::shared_ptr<KVXMenuItem> item, std::size_t index);
    void removeItem(const KVXMenuItem* item);
    void removeItemAtIndex(std::size_t index);
    void removeAllItems();
    // The first entry with the tag, or null.
    KVXMenuItem* itemWithTag(std::int64_t tag) const;
    // The index of the entry, or -1.
    std::int64_t indexOfItem(const KVXMenuItem* item) const;

    double minimumWidth() const { return minimumWidth_; }
    void setMinimumWidth(double width);
    // The menu's width: the minimum width or the widest row, whichever is larger.
    double width() const;

    // Not owned.
    KVXMenuDelegate* delegate() const { return delegate_; }
    void setDelegate(KVXMenuDelegate* delegate) { delegate_ = delegate; }

    // Backends report opening and closing; the delegate hears of both. The
    // delegate may still change the structure while it hears of the opening
    // (it is reported at once: the menu is not shown yet).
    bool isOpen() const { return open_; }
    void menuWillOpen();
    void menuDidClose();

    // Called after every change of the entries or the minimum width, so that
    // a backend can update what it shows, open or not: an open menu takes
    // new, moved and removed entries in place.
    void setChangeHandler(std::function<void(KVXMenuChange)> handler) { changeHandler_ = std::move(handler); }

private:
    friend class KVXMenuItem;
    void changed(KVXMenuChange change);

    std::string title_;
    std::vector<std::shared_ptr<KVXMenuItem>> items_;
    double minimumWidth_ = 0;
    KVXMenuDelegate* delegate_ = nullptr;
    bool open_ = false;
    std::function<void(KVXMenuChange)> changeHandler_;
};

}  // namespace vantrel
