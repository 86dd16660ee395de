#pragma once

// The com.veltrax.demo.vantrelmenu.Strips interface on the agent's bus name
// (object /Strips): the strips for panel hosts of ours, their change signal,
// opening an item's menu at a strip, and the host's panel colours. See
// desktop/README.md. The adaptor checks what hosts send and hands it to
// handlers; it knows nothing else of the agent.

#include <QObject>
#include <QDBusArgument>
#include <QDBusContext>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QColor;

namespace vantrel {

// One strip: topic, title, PNG path, width and height in pixels, device
// pixel ratio. D-Bus type (sssiid).
struct StripRecord {
    QString topic;
    QString title;
    QString path;
    int width = 0;
    int height = 0;
    double scale = 1;
};
using StripRecordList = QList<StripRecord>;

QDBusArgument& operator<<(QDBusArgument& argument, const StripRecord& record);
const QDBusArgument& operator>>(const QDBusArgument& argument, StripRecord& record);

// Registers StripRecord and StripRecordList with Qt D-Bus (done by every
// StripService; clients that decode GetStrips call it themselves).
void registerStripRecordTypes();

// "#rrggbb" (or "#rgb") as a colour; none for anything else.
std::optional<QColor> panelColorFromText(const QString& text);

class StripService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.veltrax.demo.vantrelmenu.Strips")

public:
    static constexpr const char* kObjectPath = "/Strips";

    // Exported itself (ExportAllSlots | ExportAllSignals), so that calls can
    // be answered with errors.
    explicit StripService(QObject* parent = nullptr);

    void setStripsSource(std::function<StripRecordList()> source) { source_ = std::move(source); }
    // Returns false when no item has the topic.
    void setPopUpHandler(std::function<bool(const QString& topic, int x, int y, const QString& edge)> handler) {
        popUp_ = std::move(handler);
    }
    // Two nones: the host took its colours back.
    void setColorsHandler(std::function<void(std::optional<QColor> text, std::optional<QColor> background)> handler) {
        colors_ = std::move(handler);
    }

    void announceChange() { emit StripsChanged(); }

public slots:
    vantrel::StripRecordList GetStrips();
    void PopUpMenu(const QString& topic, int x, int y, const QString& edge);
    void SetPanelColors(const QString& text, const QString& background);

signals:
    void StripsChanged();

private:
    // Answers the current call with an error of the interface.
    void refuse(const char* name, const QString& message);

    std::function<StripRecordList()> source_;
    std::function<bool(const QString&, int, int, const QString&)> popUp_;
    std::function<void(std::optional<QColor>, std::optional<QColor>)> colors_;
};

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::StripRecord)
Q_DECLARE_METATYPE(vantrel::StripRecordList)
