/*
 * Implements the strips D-Bus adaptor: most slots check their arguments, then hand them to a
 * handler the owner set, and answer through refuse() when a check fails or the handler is missing
 * or reports nothing to act on. GetStrips and GetToolTip return what their sources give, the
 * setters forward parsed colours, spaces and places, and MenuKey and MenuPointer first turn names
 * into a Qt key or a pointer kind. refuse() sends an error only when the slot runs for a bus call,
 * so direct calls from C++ just return.
 */
#include "platform/qt/statusbar/StripService.h"

#include <fmt/format.h>

#include <QColor>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QRegularExpression>
#include <cstdlib>
#include <utility>

#include "foundation/KVXLog.h"

namespace vantrel {

QDBusArgument& operator<<(QDBusArgument& argument, const StripRecord& record) {
    argument.beginStructure();
    // Fields go in the order of the (sssiid) signature; the reading operator below must keep the
    // same order.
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
    // The pattern comes first because QColor also accepts colour names and other forms; e.g.
    // "#fff" gives white while "white" or "#ffffffff" give none.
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

// Without a source the answer is an empty list, not an error.
StripRecordList StripService::GetStrips() { return source_ ? source_() : StripRecordList(); }

namespace {

// Screens are far smaller than this; a larger point or size is a host's error.
constexpr int kLargestCoordinate = 1'000'000;
constexpr int kLargestLength = 100'000;

}  // namespace

bool StripService::checkTopic(const QString& topic) {
    // ASCII letters and digits only, 1 to 64 of them; e.g. "item7" passes, while "item-7" and an
    // empty topic are refused as InvalidArgs.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    if (plain.match(topic).hasMatch()) return true;
    refuse("InvalidArgs", QStringLiteral("a topic is letters and digits"));
    return false;
}

void StripService::PopUpMenu(const QString& topic, int x, int y, const QString& edge) {
    if (!checkTopic(topic)) return;
    if (std::abs(x) > kLargestCoordinate || std::abs(y) > kLargestCoordinate || edge.size() > 16) {
        refuse("InvalidArgs", QStringLiteral("the point or edge is out of range"));
        return;
    }
    // A missing handler is answered the same as an unknown topic.
    if (!popUp_ || !popUp_(topic, x, y, edge)) refuse("UnknownTopic", QStringLiteral("no active item has this topic"));
}

void StripService::CloseMenu() {
    // Whether a menu was open is not reported back; this call never answers with an error.
    if (close_) close_();
}

void StripService::SetPanelColors(const QString& text, const QString& background) {
    // Two empty strings mean the host takes its colours back, and both host layers are cleared.
    if (text.isEmpty() && background.isEmpty()) {
        if (colors_) colors_(std::nullopt, std::nullopt);
        return;
    }
    const auto textColor = panelColorFromText(text);
    // An empty background alone is allowed: e.g. ("#eeeeee", "") passes the text with no
    // background, so no contrast check is made, while ("", "#000000") is refused because text is
    // required.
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

void StripService::SetPanelSpace(int length, int thickness, const QString& orientation, int spacing) {
    // Compared case-sensitively, so "Horizontal" is refused.
    const bool known = orientation == QLatin1String("horizontal") || orientation == QLatin1String("vertical");
    if (length < 0 || length > kLargestLength || thickness < 0 || thickness > kLargestLength || !known || spacing < 0 ||
        spacing > 1000) {
        KVXLog::writeLimited("Strips.SetPanelSpace",
                             fmt::format("StripService: a host reported a panel space that makes no sense ({} px "
                                         "long, {} px thick, {}, {} px between strips); the strips take the room "
                                         "they need.\n",
                                         length, thickness, KVXLog::excerpt(orientation.toStdString()), spacing));
        // The handler still gets the default space before the refusal, so a host's earlier space
        // does not stay in force after nonsense.
        if (space_) space_(PanelSpace{});
        refuse("InvalidArgs", QStringLiteral("lengths are pixels; the orientation is horizontal or vertical"));
        return;
    }
    if (space_) space_(PanelSpace{length, thickness, orientation == QLatin1String("vertical"), spacing});
}

void StripService::SetStripPlace(const QString& topic, int x, int y, int width, int height, const QString& edge) {
    if (!checkTopic(topic)) return;
    // Coordinates may be negative, down to -1,000,000, while sizes run from 0 to 100,000.
    if (std::abs(x) > kLargestCoordinate || std::abs(y) > kLargestCoordinate || width < 0 || width > kLargestLength ||
        height < 0 || height > kLargestLength || edge.size() > 16) {
        refuse("InvalidArgs", QStringLiteral("the rectangle or edge is out of range"));
        return;
    }
    if (!place_ || !place_(topic, StripPlace{x, y, width, height, edge}))
        refuse("UnknownTopic", QStringLiteral("no active item has this topic"));
}

QString StripService::GetToolTip(const QString& topic) {
    if (!checkTopic(topic)) return {};
    // An empty tool tip from the source is returned as it is; only none means an unknown topic.
    if (auto text = toolTip_ ? toolTip_(topic) : std::nullopt) return *text;
    refuse("UnknownTopic", QStringLiteral("no active item has this topic"));
    return {};
}

std::optional<int> StripService::menuKeyFromName(const QString& name) {
    static const std::pair<const char*, Qt::Key> keys[] = {
        {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},         {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right},   {"Home", Qt::Key_Home},         {"End", Qt::Key_End},
        {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}, {"Return", Qt::Key_Return},
        {"Enter", Qt::Key_Enter},   {"space", Qt::Key_Space},       {"Escape", Qt::Key_Escape},
    };
    // Names are matched exactly, so "space" is lower case while the others are capitalised, and
    // "Space" gives none.
    for (const auto& [known, key] : keys)
        if (name == QLatin1String(known)) return key;
    return std::nullopt;
}

void StripService::MenuKey(const QString& key) {
    const std::optional<int> qtKey = menuKeyFromName(key);
    if (!qtKey) {
        refuse("InvalidArgs", QStringLiteral("the key is not one a menu takes"));
        return;
    }
    if (!menuKey_ || !menuKey_(*qtKey)) refuse("NoMenu", QStringLiteral("no menu of the strips is open"));
}

void StripService::MenuPointer(int x, int y, const QString& kind) {
    static const std::pair<const char*, MenuPointerKind> kinds[] = {{"move", MenuPointerKind::Move},
                                                                    {"press", MenuPointerKind::Press},
                                                                    {"release", MenuPointerKind::Release},
                                                                    {"leave", MenuPointerKind::Leave}};
    std::optional<MenuPointerKind> known;
    for (const auto& [name, value] : kinds)
        if (kind == QLatin1String(name)) known = value;
    // The point must lie in 0 to 100,000 on both axes, as it is in pixels of the menu image, not
    // of the screen.
    if (!known || x < 0 || x > kLargestLength || y < 0 || y > kLargestLength) {
        refuse("InvalidArgs", QStringLiteral("the point is pixels of the menu image; the kind is move, press, "
                                             "release or leave"));
        return;
    }
    if (!menuPointer_ || !menuPointer_(QPoint(x, y), *known))
        refuse("NoMenu", QStringLiteral("no menu image is shown"));
}

void StripService::refuse(const char* name, const QString& message) {
    const QString error = QStringLiteral("com.veltrax.demo.vantrelmenu.Strips.Error.") + QLatin1String(name);
    // sendErrorReply makes Qt send this error in place of the slot's normal reply; outside a bus
    // call nothing is sent.
    if (calledFromDBus()) sendErrorReply(error, message);
}

}  // namespace vantrel
