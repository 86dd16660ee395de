#pragma once

// The agent's about window: its name, version, how it runs (embedded in the
// configuration application or standalone), where it runs from as a
// clickable folder path, and the copyright.

#include <QWidget>

#include "agent/KVXAgentWindows.h"

class QLabel;

namespace vantrel {

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    void setFields(const KVXAboutPanelFields& fields);
    // Centres the window on its screen, shows it and brings it to the front.
    void showCentred();

    // The labels, named after the fields they show (tests read them).
    QLabel* label(const char* fieldName) const;

private:
    void openLocation(const QString& link);

    QLabel* appNameMessage_;
    QLabel* versionMessage_;
    QLabel* modeLabel_;
    QLabel* modeMessage_;
    QLabel* locationLabel_;
    QLabel* locationPathControl_;
    QLabel* copyrightMessage_;
};

}  // namespace vantrel
