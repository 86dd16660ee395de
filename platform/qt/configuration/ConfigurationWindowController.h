#pragma once

// The configuration window: the topic list on the left, the selected topic's
// page on the right, the program's menus, the privacy window, the wait sheet
// shown while the agent is started at login, and alerts and sheet alerts on
// the window. It tells the controller of every change of the selection and of
// the menu commands; the window's frame is kept in the application's own
// preferences and comes back at the next start when it fits a screen.

#include <QMainWindow>
#include <QRect>
#include <functional>
#include <optional>

#include "configuration/ApplicationDelegate.h"
#include "configuration/KVXConfigurationWindow.h"

class QDialog;
class QModelIndex;
class QSplitter;
class QTextBrowser;
class QTreeView;
class QWidget;

namespace vantrel {

class QtTopicTreeModel;

class ConfigurationWindowController : public QMainWindow, public KVXConfigurationWindow {
    Q_OBJECT

public:
    // What the window asks of the controller.
    struct Actions {
        std::function<void()> selectionDidChange;
        std::function<void()> openPreferences;
        std::function<void()> openPrivacyInfo;
        std::function<void()> openAboutPanel;
        std::function<void()> checkForUpdates;
        std::function<void()> contactAuthor;
        std::function<void()> contactWebSite;
        // "Quit Vantrel"; none: the application host ends the program.
        std::function<void()> quit;
    };

    // The actions of the application's controller.
    static Actions actionsOf(ApplicationDelegate& delegate);

    // The key of the window's frame in the application's own preferences.
    static constexpr const char* kFrameKey = "NSWindow Frame ConfigurationWindow";
    // Narrowest topic list and page area.
    static constexpr int kMinimumListWidth = 170;
    static constexpr int kMinimumPageWidth = 470;

    explicit ConfigurationWindowController(Actions actions, QWidget* parent = nullptr);
    ~ConfigurationWindowController() override;

    // KVXConfigurationWindow.
    void setConfigurationTopics(const ConfigurationTopic::TopicList& topics) override;
    void selectTopicAtIndexPath(const IndexPath& path) override;
    ConfigurationTopic* selectedTopic() const override;
    void showPageOfTopic(ConfigurationTopic* topic) override;
    void makeKeyAndOrderFront() override;
    void activateIgnoringOtherApps() override;
    void setPrivacyText(const std::string& html) override;
    void showPrivacyWindow() override;
    void beginLoginServiceWaitSheet() override;
    void endLoginServiceWaitSheet() override;
    int runModalAlert(const KVXAlert& alert, bool* suppression) override;
    void beginSheetAlert(const KVXAlert& alert, std::function<void(int button)> completion) override;

    // Stores the frame ("x y width height": the position of the frame and the
    // size of the window's contents) in the application's own preferences.
    void saveFrame() const;
    // Puts the stored frame back when it lies within a screen; false otherwise.
    bool restoreFrame();
    // The frame text's four numbers; none when the text is not four integers
    // with a positive width and height.
    static std::optional<QRect> frameFromText(const std::string& text);

    // The parts, for tests and for the controller.
    QTreeView& topicOutline() const { return *topicOutline_; }
    QSplitter& splitView() const { return *splitView_; }
    QWidget& configurationBox() const { return *configurationBox_; }
    QtTopicTreeModel& topicModel() const { return *topicModel_; }
    // The page shown now (the empty page when no topic page is shown).
    QWidget* visiblePage() const { return visiblePage_; }
    QWidget& emptyConfigurationView() const { return *emptyConfigurationView_; }
    QWidget* privacyWindow() const { return privacyWindow_; }
    QTextBrowser* privacyText() const { return privacyText_; }
    QDialog* loginServiceWaitSheet() const { return loginServiceWaitSheet_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildPrivacyWindow();
    void buildWaitSheet();
    void setPage(QWidget* page);

    Actions actions_;
    QtTopicTreeModel* topicModel_;
    QSplitter* splitView_;
    QTreeView* topicOutline_;
    QWidget* configurationBox_;
    QWidget* emptyConfigurationView_;
    QWidget* visiblePage_ = nullptr;
    QWidget* privacyWindow_ = nullptr;
    QTextBrowser* privacyText_ = nullptr;
    QDialog* loginServiceWaitSheet_ = nullptr;
};

// Defined here, so that only programs that use the controller's actions need
// the controller's code.
inline ConfigurationWindowController::Actions ConfigurationWindowController::actionsOf(ApplicationDelegate& delegate) {
    Actions actions;
    actions.selectionDidChange = [&delegate] { delegate.outlineViewSelectionDidChange(); };
    actions.openPreferences = [&delegate] { delegate.openPreferences(); };
    actions.openPrivacyInfo = [&delegate] { delegate.openPrivacyInfo(); };
    actions.openAboutPanel = [&delegate] { delegate.orderFrontStandardKVXAboutPanel(); };
    actions.checkForUpdates = [&delegate] { delegate.checkForSoftwareUpdate(); };
    actions.contactAuthor = [&delegate] { delegate.contactAuthor(); };
    actions.contactWebSite = [&delegate] { delegate.contactWebSite(); };
    return actions;
}

}  // namespace vantrel
