#pragma once

// The "General" page: the switch that keeps the agent in the panel and starts
// it at login (switching it on asks for confirmation first; the switch shows
// the value in force once the question is answered), and the privacy
// information; below, the units of memory sizes and temperatures and the
// public-address lookup (on or off, how often, which service), and whether
// the agent checks for a newer version automatically.

#include <QWidget>

class QCheckBox;
class QComboBox;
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
    QComboBox& memoryUnitsPopUp() const { return *memoryUnits_; }
    QComboBox& temperatureUnitPopUp() const { return *temperatureUnit_; }
    QCheckBox& addressLookupCheckBox() const { return *addressLookup_; }
    QComboBox& addressIntervalPopUp() const { return *addressInterval_; }
    QComboBox& addressProviderPopUp() const { return *addressProvider_; }
    QCheckBox& automaticUpdateCheckCheckBox() const { return *automaticUpdateCheck_; }

private:
    void updateFromTopic();
    void updateOptionsFromTopic();

    PreferencesTopic& topic_;
    QCheckBox* keepInMenuBar_;
    QPushButton* privacy_;
    QComboBox* memoryUnits_;
    QComboBox* temperatureUnit_;
    QCheckBox* addressLookup_;
    QComboBox* addressInterval_;
    QComboBox* addressProvider_;
    QCheckBox* automaticUpdateCheck_;
};

}  // namespace vantrel
