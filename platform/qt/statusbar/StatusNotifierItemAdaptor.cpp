/*
 * Publishes one tray item over D-Bus. It marshals the pixmap and tool-tip structures, converts
 * images to the wire's ARGB bytes, and registers those types once per process. Setters store a
 * value and emit the matching New* signal only when it changed. The host's clicks are forwarded to
 * handlers set by the item; scroll and middle clicks are ignored.
 */
#include "platform/qt/statusbar/StatusNotifierItemAdaptor.h"

#include <QDBusMetaType>
#include <mutex>

#include "platform/qt/statusbar/StatusNotifierMenu.h"

namespace vantrel {

// Writes the pixmap as the structure (iiay): width, height, then the raw bytes.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// Writes the tool tip as (sa(iiay)ss); the pixmap list nests as an array of (iiay).
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.iconPixmap << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.iconPixmap >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

StatusNotifierPixmap statusNotifierPixmapFromImage(const QImage& image) {
    StatusNotifierPixmap pixmap;
    if (image.isNull()) return pixmap;
    // A premultiplied or indexed source is turned into straight alpha here, which is what the wire
    // format expects.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);  // not premultiplied
    pixmap.width = argb.width();
    pixmap.height = argb.height();
    // Four bytes per pixel: a 16×16 image gives 1024 bytes. The cast to qsizetype is done before
    // multiplying.
    pixmap.bytes.resize(static_cast<qsizetype>(pixmap.width) * pixmap.height * 4);
    char* out = pixmap.bytes.data();
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = line[x];
            *out++ = static_cast<char>(qAlpha(pixel));
            *out++ = static_cast<char>(qRed(pixel));
            *out++ = static_cast<char>(qGreen(pixel));
            *out++ = static_cast<char>(qBlue(pixel));
        }
    }
    return pixmap;
}

// Every adaptor's constructor calls this; call_once limits the registration to the first call,
// even across threads.
void StatusNotifierItemAdaptor::registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmapList>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
    });
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(QObject* object) : QDBusAbstractAdaptor(object) {
    registerTypes();
}

// Equal text emits nothing, so hosts are not asked to reread an unchanged tool tip.
void StatusNotifierItemAdaptor::setToolTipText(const QString& text) {
    if (text == toolTipText_) return;
    toolTipText_ = text;
    emit NewToolTip();
}

void StatusNotifierItemAdaptor::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    emit NewTitle();
}

void StatusNotifierItemAdaptor::setStatus(const QString& status) {
    if (status == status_) return;
    status_ = status;
    emit NewStatus(status_);
}

// The tool tip carries no pixmaps; the icon name lets the host show the same icon, and the text
// holds the values.
StatusNotifierToolTip StatusNotifierItemAdaptor::toolTip() const {
    StatusNotifierToolTip toolTip;
    toolTip.iconName = iconName();
    toolTip.title = QString::fromLatin1(kTitle);
    toolTip.description = toolTipText_;
    return toolTip;
}

QDBusObjectPath StatusNotifierItemAdaptor::menu() const {
    return QDBusObjectPath(QString::fromLatin1(StatusNotifierMenu::kObjectPath));
}

// With no handler set, the click is dropped.
void StatusNotifierItemAdaptor::Activate(int x, int y) {
    if (activateHandler_) activateHandler_(x, y);
}

void StatusNotifierItemAdaptor::SecondaryActivate(int, int) {
    // A middle click has no meaning for these items.
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y) {
    if (contextMenuHandler_) contextMenuHandler_(x, y);
}

void StatusNotifierItemAdaptor::Scroll(int, const QString&) {
    // Scrolling over an item changes nothing.
}

}  // namespace vantrel
