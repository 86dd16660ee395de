/*
 * Builds the main configuration window: a splitter with the topic outline on the left and a page
 * box on the right, the menus, a separate privacy window and a window-modal wait dialog. Selection
 * changes and menu commands reach the controller only through the Actions callbacks, and an empty
 * callback makes the command do nothing. Topic pages are lent to the page box by setPage and
 * handed back when replaced or when the window goes. Alerts run either blocking or as sheets that
 * report their button later. The frame is stored as text on close and on quit, and it is read back
 * in the constructor.
 */
#include "platform/qt/configuration/ConfigurationWindowController.h"

#include <fmt/format.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeView>
#include <QVBoxLayout>
#include <sstream>

#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXApplicationHost.h"
#include "platform/qt/configuration/QtTopicPage.h"
#include "platform/qt/configuration/QtTopicTreeModel.h"
#include "platform/qt/services/QtAlertPresenter.h"

namespace vantrel {

namespace {

// The alert's box, titled with the application's name.
QList<QAbstractButton*> fillMessageBox(QMessageBox& box, const KVXAlert& alert) {
    box.setWindowTitle(QStringLiteral("Vantrel"));
    // A button's index in the returned list is the number that runModalAlert and beginSheetAlert
    // report for it, so this list's order decides the numbers callers get.
    return QtAlertPresenter::fillMessageBox(box, alert);
}

// The first control directly on the page that the tab key can reach.
QWidget* firstKeyViewOf(QWidget* page) {
    // Only direct children are searched, so a control nested in a plain container is skipped
    // unless the container itself takes tab focus. isHidden is used rather than isVisible, so a
    // page whose window is not yet shown still yields its control.
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && !child->isHidden()) return child;
    return nullptr;
}

}  // namespace

// The initializers depend on the header's declaration order. The outline and the page box are made
// with the splitter as their parent, and the empty page with the box, so each parent must be
// declared, and therefore built, before its children.
ConfigurationWindowController::ConfigurationWindowController(Actions actions, QWidget* parent)
    : QMainWindow(parent),
      actions_(std::move(actions)),
      topicModel_(new QtTopicTreeModel(this)),
      splitView_(new QSplitter(Qt::Horizontal, this)),
      topicOutline_(new QTreeView(splitView_)),
      configurationBox_(new QWidget(splitView_)),
      emptyConfigurationView_(new QWidget(configurationBox_)) {
    setObjectName(QStringLiteral("ConfigurationWindow"));
    setWindowTitle(QStringLiteral("Vantrel"));

    topicOutline_->setObjectName(QStringLiteral("topicOutline"));
    topicOutline_->setHeaderHidden(true);
    topicOutline_->setModel(topicModel_);
    topicOutline_->setSelectionMode(QAbstractItemView::SingleSelection);
    topicOutline_->setSelectionBehavior(QAbstractItemView::SelectRows);
    topicOutline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    topicOutline_->setMinimumWidth(kMinimumListWidth);
    // This must come after setModel, because setting a model gives the outline a new selection
    // model. Changes made from code, such as selectTopicAtIndexPath, also reach
    // selectionDidChange.
    connect(topicOutline_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (actions_.selectionDidChange) actions_.selectionDidChange();
    });

    configurationBox_->setObjectName(QStringLiteral("configurationBox"));
    configurationBox_->setMinimumWidth(kMinimumPageWidth);
    // setPage adds pages to this layout, so the layout has to exist before the first setPage call
    // below.
    auto* boxLayout = new QVBoxLayout(configurationBox_);
    boxLayout->setContentsMargins(16, 16, 16, 16);
    emptyConfigurationView_->setObjectName(QStringLiteral("emptyConfigurationView"));
    auto* emptyLayout = new QVBoxLayout(emptyConfigurationView_);
    auto* hint = new QLabel(tr("Select a topic in the list."), emptyConfigurationView_);
    hint->setAlignment(Qt::AlignCenter);
    // The label is disabled only so that the hint is drawn in the greyed text colour.
    hint->setEnabled(false);
    emptyLayout->addWidget(hint);
    setPage(emptyConfigurationView_);

    splitView_->setObjectName(QStringLiteral("splitView"));
    splitView_->addWidget(topicOutline_);
    splitView_->addWidget(configurationBox_);
    splitView_->setChildrenCollapsible(false);
    // Extra width goes to the page box alone; the starting sizes of 200 and 620 add up to the
    // default width of 820 used below.
    splitView_->setStretchFactor(0, 0);
    splitView_->setStretchFactor(1, 1);
    splitView_->setSizes({200, 620});
    setCentralWidget(splitView_);

    // The menus need actions_, which is already set by now, because every entry looks up its
    // callback there when triggered.
    buildMenus();
    buildPrivacyWindow();
    buildWaitSheet();

    // Closing this window ends the program; the privacy window does not count.
    QGuiApplication::setQuitOnLastWindowClosed(ApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed());
    // With no usable stored frame, the window opens at 820 by 560 wherever the window system puts
    // it.
    if (!restoreFrame()) resize(820, 560);
    // The frame is also stored when the program ends without this window getting a close event.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { saveFrame(); });
}

// Without this call, the shown topic page would still be a child of the page box and would be
// destroyed together with the window.
ConfigurationWindowController::~ConfigurationWindowController() {
    // The pages are their topics': give back the one shown.
    setPage(nullptr);
}

void ConfigurationWindowController::buildMenus() {
    // A menu entry that calls one of the actions, when the controller gave it.
    auto addEntry = [this](QMenu* menu, const QString& title, const char* name,
                           std::function<void()> Actions::*action) {
        QAction* entry = menu->addAction(title);
        entry->setObjectName(QLatin1String(name));
        connect(entry, &QAction::triggered, this, [this, action] {
            if (actions_.*action) (actions_.*action)();
        });
        return entry;
    };
    QMenu* application = menuBar()->addMenu(tr("&Vantrel"));
    // Menu roles let Qt move these entries to where a platform's application menu expects them; on
    // other platforms they stay in this menu.
    addEntry(application, tr("About Vantrel"), "aboutAction", &Actions::openAboutPanel)
        ->setMenuRole(QAction::AboutRole);
    addEntry(application, tr("Check for Updates\u2026"), "checkForUpdatesAction", &Actions::checkForUpdates)
        ->setMenuRole(QAction::ApplicationSpecificRole);
    application->addSeparator();
    QAction* preferences = application->addAction(tr("Preferences\u2026"));
    preferences->setObjectName(QStringLiteral("preferencesAction"));
    preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    preferences->setMenuRole(QAction::PreferencesRole);
    connect(preferences, &QAction::triggered, this, [this] {
        if (actions_.openPreferences) actions_.openPreferences();
    });
    QAction* privacy = application->addAction(tr("Privacy\u2026"));
    privacy->setObjectName(QStringLiteral("privacyAction"));
    // One lambda is shared by the application menu's entry and the Help menu's entry, so both open
    // the privacy information the same way.
    auto openPrivacy = [this] {
        if (actions_.openPrivacyInfo) actions_.openPrivacyInfo();
    };
    connect(privacy, &QAction::triggered, this, openPrivacy);
    application->addSeparator();
    QAction* quit = application->addAction(tr("Quit Vantrel"));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Without a quit callback, the application host ends the program with exit code 0.
    connect(quit, &QAction::triggered, this, [this] {
        if (actions_.quit)
            actions_.quit();
        else
            KVXServices::current().application->terminate(0);
    });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    // This second Privacy entry has no object name, so the name privacyAction finds only the entry
    // in the application menu.
    connect(help->addAction(tr("Privacy\u2026")), &QAction::triggered, this, openPrivacy);
    help->addSeparator();
    addEntry(help, tr("Contact the Author\u2026"), "contactAuthorAction", &Actions::contactAuthor);
    addEntry(help, tr("Web Site"), "webSiteAction", &Actions::contactWebSite);
}

void ConfigurationWindowController::buildPrivacyWindow() {
    // The Qt::Window flag makes this a separate top-level window that is still deleted with the
    // controller. Turning off WA_QuitOnClose keeps it out of the last-window-closed count.
    privacyWindow_ = new QWidget(this, Qt::Window);
    privacyWindow_->setObjectName(QStringLiteral("PrivacyWindow"));
    privacyWindow_->setWindowTitle(tr("Vantrel Privacy"));
    privacyWindow_->setAttribute(Qt::WA_QuitOnClose, false);
    privacyText_ = new QTextBrowser(privacyWindow_);
    privacyText_->setObjectName(QStringLiteral("privacyText"));
    privacyText_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(privacyWindow_);
    layout->addWidget(privacyText_);
    privacyWindow_->resize(520, 440);
}

// The dialog is built hidden and window-modal. Calls to begin and end show it over this window and
// close it again without blocking.
void ConfigurationWindowController::buildWaitSheet() {
    loginServiceWaitSheet_ = new QDialog(this);
    loginServiceWaitSheet_->setObjectName(QStringLiteral("loginServiceWaitSheet"));
    loginServiceWaitSheet_->setWindowTitle(QStringLiteral("Vantrel"));
    loginServiceWaitSheet_->setWindowModality(Qt::WindowModal);
    auto* text = new QLabel(tr("Setting up the panel display to start at login\u2026"), loginServiceWaitSheet_);
    auto* indicator = new QProgressBar(loginServiceWaitSheet_);
    indicator->setObjectName(QStringLiteral("loginServiceProgressIndicator"));
    indicator->setRange(0, 0);  // busy: no known end
    indicator->setTextVisible(false);
    auto* layout = new QVBoxLayout(loginServiceWaitSheet_);
    layout->addWidget(text);
    layout->addWidget(indicator);
}

void ConfigurationWindowController::setConfigurationTopics(const ConfigurationTopic::TopicList& topics) {
    // expandAll runs after the model has its topics, so that every level of the new list starts
    // opened.
    topicModel_->setTopics(&topics);
    topicOutline_->expandAll();
}

// A path that matches no row clears the selection. Either branch can emit selectionChanged, and so
// call selectionDidChange.
void ConfigurationWindowController::selectTopicAtIndexPath(const IndexPath& path) {
    const QModelIndex index = topicModel_->indexAtPath(path);
    if (!index.isValid()) {
        topicOutline_->selectionModel()->clearSelection();
        return;
    }
    // ClearAndSelect with Rows replaces any earlier selection with the whole row, and it also
    // moves the current index, which keyboard navigation starts from.
    topicOutline_->selectionModel()->setCurrentIndex(index,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    topicOutline_->scrollTo(index);
}

ConfigurationTopic* ConfigurationWindowController::selectedTopic() const {
    const QModelIndexList rows = topicOutline_->selectionModel()->selectedRows();
    // The outline allows single selection only, so the count is 0 or 1; anything else yields null
    // as well.
    return rows.size() == 1 ? topicModel_->topicAtIndex(rows.front()) : nullptr;
}

void ConfigurationWindowController::showPageOfTopic(ConfigurationTopic* topic) {
    // A topic that is null, that has no QtTopicPage, or whose page has no widget gets the empty
    // page instead.
    const auto* page = topic ? dynamic_cast<const QtTopicPage*>(topic->contentView()) : nullptr;
    setPage(page && page->widget() ? page->widget() : emptyConfigurationView_);
    // The tab key leads from the list into the page.
    if (QWidget* first = firstKeyViewOf(visiblePage_)) QWidget::setTabOrder(topicOutline_, first);
}

// Passing the same page again does nothing, so a page is never added twice. Passing null leaves
// the box empty, which the destructor relies on.
void ConfigurationWindowController::setPage(QWidget* page) {
    if (page == visiblePage_) return;
    if (visiblePage_) {
        configurationBox_->layout()->removeWidget(visiblePage_);
        visiblePage_->hide();
        // Topic pages belong to their topics: the window lets go of them.
        if (visiblePage_ != emptyConfigurationView_) visiblePage_->setParent(nullptr);
    }
    visiblePage_ = page;
    if (!page) return;
    // Reparenting hides a widget, which is one reason the page is shown explicitly below.
    if (page->parentWidget() != configurationBox_) page->setParent(configurationBox_);
    configurationBox_->layout()->addWidget(page);
    page->show();
}

void ConfigurationWindowController::makeKeyAndOrderFront() {
    // A minimized window is restored first, because show and raise alone leave it minimized.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void ConfigurationWindowController::activateIgnoringOtherApps() {
    makeKeyAndOrderFront();
    // Window managers that refuse to move focus to a program mark it instead.
    QApplication::alert(this);
}

void ConfigurationWindowController::setPrivacyText(const std::string& html) {
    privacyText_->setHtml(QString::fromStdString(html));
}

void ConfigurationWindowController::showPrivacyWindow() {
    privacyWindow_->show();
    privacyWindow_->raise();
    privacyWindow_->activateWindow();
}

void ConfigurationWindowController::beginLoginServiceWaitSheet() {
    // Repeated calls are harmless: a visible sheet is not opened again, and end does nothing on a
    // hidden one.
    if (!loginServiceWaitSheet_->isVisible()) loginServiceWaitSheet_->open();
}

void ConfigurationWindowController::endLoginServiceWaitSheet() {
    if (loginServiceWaitSheet_->isVisible()) loginServiceWaitSheet_->accept();
}

// The box is parented to this window only while the window is visible, so with the window hidden
// the box appears as its own top-level window. exec blocks in a nested event loop. A close without
// any button gives -1, because indexOf finds no null entry in the list.
int ConfigurationWindowController::runModalAlert(const KVXAlert& alert, bool* suppression) {
    QMessageBox box(isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("alert"));
    const QList<QAbstractButton*> buttons = fillMessageBox(box, alert);
    QCheckBox* suppressionBox = nullptr;
    if (suppression) {
        suppressionBox = new QCheckBox(tr("Do not show this message again"));
        // suppression is read and written: its value sets the check box at the start, and the
        // box's final state is written back after exec.
        suppressionBox->setChecked(*suppression);
        box.setCheckBox(suppressionBox);  // the box owns it
    }
    box.exec();
    // The check box still exists here, because its owner, the box, lives on the stack until the
    // function returns.
    if (suppression) *suppression = suppressionBox->isChecked();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

// Returns at once. The box deletes itself on close, and the completion receives the clicked
// button's index from finished. Because the connection's context is this controller, no completion
// runs after the controller is gone.
void ConfigurationWindowController::beginSheetAlert(const KVXAlert& alert, std::function<void(int button)> completion) {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("sheetAlert"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QList<QAbstractButton*> buttons = fillMessageBox(*box, alert);
    connect(box, &QMessageBox::finished, this, [box, buttons, completion = std::move(completion)](int) {
        // Closed without a button (by the window manager): -1.
        if (completion) completion(static_cast<int>(buttons.indexOf(box->clickedButton())));
    });
    box->open();
}

void ConfigurationWindowController::saveFrame() const {
    const KVXServices& services = KVXServices::current();
    // For example, a frame at 100,80 with 820 by 560 contents is stored as "100 80 820 560".
    const std::string text = fmt::format("{} {} {} {}", x(), y(), width(), height());
    services.preferences->setValue(services.identifier(), KVXPreferencesScope::AnyHost, kFrameKey, KVXValue(text));
}

// Examples: "100 80 820 560" gives that rectangle, and "-1200 0 820 560" is accepted for a screen
// to the left. "100 80 820" fails the first read. "100 80 820 560 x" fails on the leftover word,
// "1 2 3 4.5" fails because ".5" is left over, and "0 0 0 560" fails on its zero width.
std::optional<QRect> ConfigurationWindowController::frameFromText(const std::string& text) {
    std::istringstream in(text);
    int left = 0, top = 0, width = 0, height = 0;
    if (!(in >> left >> top >> width >> height)) return std::nullopt;
    std::string rest;
    if (in >> rest) return std::nullopt;
    if (width <= 0 || height <= 0) return std::nullopt;
    return QRect(left, top, width, height);
}

bool ConfigurationWindowController::restoreFrame() {
    const KVXServices& services = KVXServices::current();
    // The application's own preferences domain is copied for any host, and the frame key is looked
    // up there. A value that is missing, or that is not a string, counts as no frame.
    const KVXDictionary own = services.preferences->copyDomain(services.identifier(), KVXPreferencesScope::AnyHost);
    const KVXValue* stored = KVXFind(own, kFrameKey);
    if (!stored || !stored->isString()) return false;
    const std::optional<QRect> frame = frameFromText(stored->stringValue());
    if (!frame) return false;
    bool fits = false;
    // The whole rectangle has to lie within the available area of a single screen, so a frame that
    // spans two screens, or that lies partly off-screen, is refused.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(*frame)) fits = true;
    if (!fits) return false;
    move(frame->topLeft());
    // A stored size smaller than the layout's minimum is grown to that minimum.
    resize(frame->size().expandedTo(minimumSizeHint()));
    return true;
}

void ConfigurationWindowController::closeEvent(QCloseEvent* event) {
    // The frame is stored before the base class handles the close, whether or not the close is
    // accepted.
    saveFrame();
    QMainWindow::closeEvent(event);
}

}  // namespace vantrel
