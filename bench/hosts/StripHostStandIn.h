#pragma once

// A stand-in for a panel host of ours while the agent's footprint is
// measured: on every StripsChanged signal it lists the strips (GetStrips)
// and loads each image whose file name changed, as the GNOME Shell
// extension does.

#include <QMap>
#include <QObject>
#include <QString>

class StripHostStandIn : public QObject {
    Q_OBJECT

public:
    // Listens to the agent's StripsChanged signal and lists the strips once.
    StripHostStandIn();
    // Images loaded so far.
    int loaded() const { return loaded_; }

public slots:
    void stripsChanged();

private:
    QMap<QString, QString> paths_;  // the last path loaded per topic
    int loaded_ = 0;
};
