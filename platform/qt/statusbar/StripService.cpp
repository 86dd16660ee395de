#include "platform/qt/statusbar/StripService.h"

#include <fmt/format.h>

#include <QColor>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QRegularExpression>
#include <cstdlib>

#include "foundation/KVXLog.h"

namespace vantrel {

QDBusArgument& operator<<(QDBusArgument& argument, const StripRecord& record) {
    argument.beginStructure();
    argument << record.topic << record.title << record.path << record.width << record.height << record.scale;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StripRecord& record) {
    argument.beginStructure();
    argument >> record.topic >> record.title >> record.path >> record.width >> record.height >> record.scale;
    argument.endStructure();
    return argument;
}

std::optional<QColor> panelColorFromText(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})$"));
    if (!hex.match(text).hasMatch()) return std::nullopt;
    QColor color(text);
    if (!color.isValid()) return std::nullopt;
    return color;
}

void registerStripRecordTypes() {
    qDBusRegisterMetaType<StripRecord>();
    qDBusRegisterMetaType<StripRecordList>();
}

StripService::StripService(QObject* parent) : QObject(parent) { registerStripRecordTypes(); }

StripRecordList StripService::GetStrips() { return source_ ? source_() : StripRecordList(); }

void StripService::PopUpMenu(const QString& topic, int x, int y, const QString& edge) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    if (!plain.match(topic).hasMatch()) {
        refuse("InvalidArgs", QStringLiteral("a topic is letters and digits"));
        return;
    }
    // Screens are far smaller than this; a larger point is a host's error.
    if (std::abs(x) > 1'000'000 || std::abs(y) > 1'000'000 || edge.size() > 16) {
        refuse("InvalidArgs", QStringLiteral("the point or edge is out of range"));
        return;
    }
    if (!popUp_ || !popUp_(topic, x, y, edge)) refuse("UnknownTopic", QStringLiteral("no active item has this topic"));
}

void StripService::SetPanelColors(const QString& text, const QString& background) {
    if (text.isEmpty() && background.isEmpty()) {
        if (colors_) colors_(std::nullopt, std::nullopt);
        return;
    }
    const auto textColor = panelColorFromText(text);
    const auto backgroundColor = background.isEmpty() ? std::nullopt : panelColorFromText(background);
    if (!textColor || (!background.isEmpty() && !backgroundColor)) {
        KVXLog::writeLimited(
            "Strips.SetPanelColors",
            fmt::format("StripService: ignored panel colours that are not #rrggbb: {} {}.\n",
                        KVXLog::excerpt(text.toStdString()), KVXLog::excerpt(background.toStdString())));
        refuse("InvalidArgs", QStringLiteral("colours are #rrggbb"));
        return;
    }
    if (colors_) colors_(textColor, backgroundColor);
}

void StripService::refuse(const char* name, const QString& message) {
    const QString error = QStringLiteral("com.veltrax.demo.vantrelmenu.Strips.Error.") + QLatin1String(name);
    if (calledFromDBus()) sendErrorReply(error, message);
}

}  // namespace vantrel
