#include "platform/qt/configuration/MonitorTopicPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "configuration/ConfigurationTopic.h"
#include "platform/qt/configuration/MenuBarSimulatorWidget.h"

namespace vantrel {

MonitorTopicPage::MonitorTopicPage(ConfigurationTopic& topic, QWidget* parent)
    : QWidget(parent),
      topic_(topic),
      showInMenuBar_(new QCheckBox(tr("Show in menu bar"), this)),
      palette_(new MenuBarSimulatorWidget(this)),
      layoutStrip_(new MenuBarSimulatorWidget(this)),
      reset_(new QPushButton(tr("Reset to Default"), this)),
      options_(new QVBoxLayout) {
    setObjectName(QString::fromStdString(topic.className()));
    showInMenuBar_->setObjectName(QStringLiteral("showInMenuBar"));
    palette_->setObjectName(QStringLiteral("palette"));
    layoutStrip_->setObjectName(QStringLiteral("layoutStrip"));
    reset_->setObjectName(QStringLiteral("resetToDefault"));
    // From the keyboard, the palette adds its selected cell to the layout strip.
    palette_->setPartnerStrip(layoutStrip_);

    auto* paletteLabel = new QLabel(tr("Available cells \u2014 drag them into the panel strip below"), this);
    paletteLabel->setBuddy(palette_);
    auto* layoutLabel = new QLabel(tr("Shown in the panel"), this);
    layoutLabel->setBuddy(layoutStrip_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(reset_);

    column_ = new QVBoxLayout(this);
    column_->addWidget(showInMenuBar_);
    column_->addSpacing(12);
    column_->addWidget(paletteLabel);
    column_->addWidget(palette_, 0, Qt::AlignLeft);
    column_->addSpacing(12);
    column_->addWidget(layoutLabel);
    column_->addWidget(layoutStrip_, 0, Qt::AlignLeft);
    column_->addLayout(buttons);
    column_->addSpacing(12);
    column_->addLayout(options_);
    column_->addStretch(1);

    updateFromTopic();
    // The topic owns the page and outlives it; its observers go with it, so
    // the observer only checks that the page still exists.
    topic_.addPropertyObserver([page = QPointer<MonitorTopicPage>(this)](std::string_view property) {
        if (page && property == ConfigurationTopic::kIsFeatureActiveProperty) page->updateFromTopic();
    });
    // Only the user's clicks write the setting; showing the topic's value does not.
    connect(showInMenuBar_, &QCheckBox::clicked, this, [this](bool checked) { topic_.setIsFeatureActive(checked); });
    connect(reset_, &QPushButton::clicked, this, [this] { topic_.setMenuBarCellsToDefault(); });
}

void MonitorTopicPage::addSection(QLayout* section, int stretch) {
    // Sections follow the switch, in the order they are added, above the palette.
    column_->insertLayout(++sectionCount_, section, stretch);
}

void MonitorTopicPage::updateFromTopic() { showInMenuBar_->setChecked(topic_.isFeatureActive()); }

}  // namespace vantrel
