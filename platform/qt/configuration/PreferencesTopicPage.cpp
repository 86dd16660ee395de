#include "platform/qt/configuration/PreferencesTopicPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "configuration/PreferencesTopic.h"

namespace vantrel {

PreferencesTopicPage::PreferencesTopicPage(PreferencesTopic& topic, QWidget* parent)
    : QWidget(parent),
      topic_(topic),
      keepInMenuBar_(new QCheckBox(this)),
      privacy_(new QPushButton(tr("Privacy\u2026"), this)) {
    setObjectName(QString::fromStdString(topic.className()));
    keepInMenuBar_->setObjectName(QStringLiteral("keepInMenuBar"));
    privacy_->setObjectName(QStringLiteral("privacy"));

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
    column->addLayout(privacyRow);
    column->addStretch(1);

    updateFromTopic();
    // The topic owns the page and outlives it (see MonitorTopicPage).
    topic_.addPropertyObserver([page = QPointer<PreferencesTopicPage>(this)](std::string_view property) {
        if (page && (property == PreferencesTopic::kKeepInMenuBarProperty ||
                     property == PreferencesTopic::kKeepInMenuBarSwitchTitleProperty))
            page->updateFromTopic();
    });
    // A click asks the topic; the switch then shows what the topic decided.
    connect(keepInMenuBar_, &QCheckBox::clicked, this, [this](bool checked) { topic_.setKeepInMenuBar(checked); });
    connect(privacy_, &QPushButton::clicked, this, [this] { topic_.openPrivacyInfo(); });
}

void PreferencesTopicPage::updateFromTopic() {
    keepInMenuBar_->setText(QString::fromStdString(topic_.keepInMenuBarSwitchTitle()));
    keepInMenuBar_->setChecked(topic_.keepInMenuBar());
}

}  // namespace vantrel
