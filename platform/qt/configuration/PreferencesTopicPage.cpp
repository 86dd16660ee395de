/*
 * Builds the general preferences page: the switch that keeps the panel display running, pop-ups
 * for memory units, temperature unit, the address refresh interval and the address service,
 * switches for the address lookup and the update check, and a button that opens the privacy
 * information. Each control writes to the PreferencesTopic only from a user action; the topic's
 * property observer then refreshes the page, sending the keep-in-menu-bar value and its title to
 * updateFromTopic and every other property to updateOptionsFromTopic. Pop-ups keep each stored
 * value as their items' data, and selecting a value from the topic blocks their signals, so
 * showing a value never writes it back.
 */
#include "platform/qt/configuration/PreferencesTopicPage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "configuration/PreferencesTopic.h"

namespace vantrel {

namespace {

// Fills a pop-up with the choices; each item's data is the stored value.
void fill(QComboBox& popUp, const std::vector<PreferencesTopic::Choice>& choices) {
    // Items keep the order of the choices; each title is translated in this page's context, and
    // the value is stored as a qlonglong for select and whenChosen to compare and read back.
    for (const auto& choice : choices)
        popUp.addItem(QCoreApplication::translate("PreferencesTopicPage", choice.title.data()),
                      QVariant::fromValue<qlonglong>(choice.value));
}

// Shows the stored value; a value no item has shows none.
void select(QComboBox& popUp, std::int64_t value) {
    // Blocking currentIndexChanged keeps whenChosen from calling the topic's setter with the value
    // just read from it.
    const QSignalBlocker blocker(&popUp);
    // findData returns -1 for a value no item has, and index -1 leaves the pop-up with nothing
    // selected.
    popUp.setCurrentIndex(popUp.findData(QVariant::fromValue<qlonglong>(value)));
}

// Calls `apply` with the value of the item the user chose.
template <typename Apply>
void whenChosen(QComboBox* popUp, QObject* context, Apply apply) {
    QObject::connect(popUp, &QComboBox::currentIndexChanged, context, [popUp, apply](int index) {
        // A pop-up with nothing selected reports -1 and is not applied.
        if (index >= 0) apply(popUp->itemData(index).toLongLong());
    });
}

}  // namespace

PreferencesTopicPage::PreferencesTopicPage(PreferencesTopic& topic, QWidget* parent)
    : QWidget(parent),
      topic_(topic),
      keepInMenuBar_(new QCheckBox(this)),
      privacy_(new QPushButton(tr("Privacy\u2026"), this)),
      memoryUnits_(new QComboBox(this)),
      temperatureUnit_(new QComboBox(this)),
      addressLookup_(new QCheckBox(tr("Look up this computer's public Internet address"), this)),
      addressInterval_(new QComboBox(this)),
      addressProvider_(new QComboBox(this)),
      automaticUpdateCheck_(new QCheckBox(tr("Check for updates automatically"), this)) {
    // The page takes the topic's class name and each control the name of its setting, so they can
    // be found by name.
    setObjectName(QString::fromStdString(topic.className()));
    keepInMenuBar_->setObjectName(QStringLiteral("keepInMenuBar"));
    privacy_->setObjectName(QStringLiteral("privacy"));
    memoryUnits_->setObjectName(QStringLiteral("memoryDisplayMode"));
    temperatureUnit_->setObjectName(QStringLiteral("temperatureUnit"));
    addressLookup_->setObjectName(QStringLiteral("shouldGetWANAddress"));
    addressInterval_->setObjectName(QStringLiteral("addressUpdateInterval"));
    addressProvider_->setObjectName(QStringLiteral("addressProvider"));
    automaticUpdateCheck_->setObjectName(QStringLiteral("checksForUpdatesAutomatically"));
    // Filled before whenChosen is connected, so the current-index change from the first added item
    // does not write anything to the topic.
    fill(*memoryUnits_, PreferencesTopic::memoryDisplayModeChoices());
    fill(*temperatureUnit_, PreferencesTopic::temperatureUnitChoices());
    fill(*addressInterval_, PreferencesTopic::addressUpdateIntervalChoices());
    fill(*addressProvider_, PreferencesTopic::addressProviderChoices());

    auto* units = new QFormLayout;
    units->addRow(tr("Memory sizes:"), memoryUnits_);
    units->addRow(tr("Temperatures:"), temperatureUnit_);
    auto* address = new QFormLayout;
    address->addRow(addressLookup_);
    address->addRow(tr("Refresh:"), addressInterval_);
    address->addRow(tr("Service:"), addressProvider_);

    auto* explanation = new QLabel(tr("The panel display then starts whenever you log in and stays when this "
                                      "window is closed."),
                                   this);
    explanation->setWordWrap(true);
    explanation->setIndent(24);

    auto* privacyRow = new QHBoxLayout;
    privacyRow->addWidget(new QLabel(tr("What Vantrel reads, stores and sends:"), this));
    privacyRow->addWidget(privacy_);
    privacyRow->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->addWidget(keepInMenuBar_);
    column->addWidget(explanation);
    column->addSpacing(24);
    column->addLayout(units);
    column->addSpacing(24);
    column->addLayout(address);
    column->addSpacing(24);
    column->addWidget(automaticUpdateCheck_);
    auto* updateExplanation =
        new QLabel(tr("At most once a day the panel display asks the Vantrel web site whether a newer version is "
                      "published, and tells you with a notification. Nothing is downloaded or installed."),
                   this);
    updateExplanation->setWordWrap(true);
    updateExplanation->setIndent(24);
    column->addWidget(updateExplanation);
    column->addSpacing(24);
    column->addLayout(privacyRow);
    column->addStretch(1);

    // The controls show the stored values before the observer and the handlers are attached.
    updateFromTopic();
    updateOptionsFromTopic();
    // The topic owns the page and outlives it (see MonitorTopicPage).
    topic_.addPropertyObserver([page = QPointer<PreferencesTopicPage>(this)](std::string_view property) {
        // The switch's value and title go to updateFromTopic; any other property refreshes all
        // options, which is cheap and covers every property the topic may announce.
        if (page && (property == PreferencesTopic::kKeepInMenuBarProperty ||
                     property == PreferencesTopic::kKeepInMenuBarSwitchTitleProperty))
            page->updateFromTopic();
        else if (page)
            page->updateOptionsFromTopic();
    });
    // A click asks the topic; the switch then shows what the topic decided.
    connect(keepInMenuBar_, &QCheckBox::clicked, this, [this](bool checked) { topic_.setKeepInMenuBar(checked); });
    // The page only asks the topic to open the privacy information.
    connect(privacy_, &QPushButton::clicked, this, [this] { topic_.openPrivacyInfo(); });
    whenChosen(memoryUnits_, this, [this](qlonglong value) { topic_.setMemoryDisplayMode(value); });
    whenChosen(temperatureUnit_, this, [this](qlonglong value) { topic_.setTemperatureUnit(value); });
    whenChosen(addressInterval_, this, [this](qlonglong value) { topic_.setAddressUpdateInterval(value); });
    // The service is stored unsigned, so the pop-up's signed value is converted back.
    whenChosen(addressProvider_, this,
               [this](qlonglong value) { topic_.setAddressProvider(static_cast<std::uint64_t>(value)); });
    connect(addressLookup_, &QCheckBox::clicked, this,
            [this](bool checked) { topic_.setShouldGetWANAddress(checked); });
    connect(automaticUpdateCheck_, &QCheckBox::clicked, this,
            [this](bool checked) { topic_.setChecksForUpdatesAutomatically(checked); });
}

void PreferencesTopicPage::updateOptionsFromTopic() {
    select(*memoryUnits_, topic_.memoryDisplayMode());
    select(*temperatureUnit_, topic_.temperatureUnit());
    select(*addressInterval_, topic_.addressUpdateInterval());
    // Converted to the signed type the pop-up's item data holds, so findData can match it.
    select(*addressProvider_, static_cast<std::int64_t>(topic_.addressProvider()));
    // setChecked emits no clicked signal, so refreshing the switch does not write the setting
    // again.
    addressLookup_->setChecked(topic_.shouldGetWANAddress());
    // Interval and service matter only while the lookup is on.
    addressInterval_->setEnabled(topic_.shouldGetWANAddress());
    // Both follow the lookup switch's stored value, so turning the lookup off greys them out at
    // once.
    addressProvider_->setEnabled(topic_.shouldGetWANAddress());
    automaticUpdateCheck_->setChecked(topic_.checksForUpdatesAutomatically());
}

void PreferencesTopicPage::updateFromTopic() {
    // The title comes from the topic, so the switch text changes whenever the topic announces a
    // new title.
    keepInMenuBar_->setText(QString::fromStdString(topic_.keepInMenuBarSwitchTitle()));
    keepInMenuBar_->setChecked(topic_.keepInMenuBar());
}

}  // namespace vantrel
