#pragma once

// The "General" page: the switch that keeps the agent in the panel and starts
// it at login (switching it on asks for confirmation first; the switch shows
// the value in force once the question is answered), and the privacy
// information.

#include <QWidget>

class QCheckBox;
class QPushButton;

namespace vantrel {

class PreferencesTopic;

class PreferencesTopicPage : public QWidget {
    Q_OBJECT

public:
    // The page works on the topic, which outlives it.
    explicit PreferencesTopicPage(PreferencesTopic& topic, QWidget* parent = nullptr);

    QCheckBox& keepInMenuBarCheckBox() const { return *keepInMenuBar_; }
    QPushButton& privacyButton() const { return *privacy_; }

private:
    void updateFromTopic();

    PreferencesTopic& topic_;
    QCheckBox* keepInMenuBar_;
    QPushButton* privacy_;
};

}  // namespace vantrel
