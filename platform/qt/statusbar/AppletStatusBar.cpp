/*
 * Publishes each status item as a PNG strip image in a folder for panel hosts, with a
 * tab-separated index, and drives the items' menus. Changes to items, panel space or menus mark
 * items dirty and schedule one publication per turn of the event loop. publishNow then fits the
 * strips into the panel space and folds the ones that do not fit behind a "+N" overflow strip. It
 * renders the strips that changed, rotates their files and rewrites the index. Files are written
 * only while writing_ is set, and the constructor removes files left by an earlier run.
 */
#include "platform/qt/statusbar/AppletStatusBar.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QFont>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXTopicCatalogue.h"
#include "foundation/KVXLog.h"
#include "menubar/KVXColor.h"
#include "platform/qt/drawing/QtColorScheme.h"
#include "platform/qt/drawing/QtImageOfSize.h"
#include "platform/qt/drawing/StoredPngEncoder.h"
#include "platform/qt/statusbar/StripColors.h"
#include "platform/qt/statusbar/TrayIconFolder.h"
#include "platform/qt/statusbar/TrayStatusBar.h"

namespace vantrel {

namespace {

// Topic names go into file names and command lines of hosts: letters and
// digits only.
bool isPlainName(const QString& name) {
    // Anchored at both ends: 1 to 64 ASCII letters or digits match, while "Cpu-1" or an empty name
    // do not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    return plain.match(name).hasMatch();
}

// A field of the index: no tabs; backslashes and line breaks escaped.
QString indexField(QString text) {
    // Backslashes are doubled first, so the backslash introduced for line feeds is not doubled
    // again. Carriage returns and tabs become spaces, so each record stays on one line with
    // tab-separated fields.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

}  // namespace

QPoint menuPositionForAnchor(const MenuAnchor& anchor, const QSize& menuSize) {
    return MenuPlacement::besideAnchor(anchor, menuSize);
}

// The item.

AppletStatusItem::AppletStatusItem(AppletStatusBar& bar) : bar_(bar) {}

AppletStatusItem::~AppletStatusItem() {
    // The closing-menu connection captures this item, so it is cut before the item goes; the bar
    // then drops the item's files and marks the others for rewriting.
    QObject::disconnect(menuClosing_);
    bar_.itemRemoved(*this);
}

QString stripTopicForAutosaveName(const std::string& name) {
    // A catalogue row for the class name gives the topic. Otherwise the name itself is used when
    // it is plain, and any other name gets one fixed fallback topic.
    if (const KVXTopicCatalogue::Row* row = KVXTopicCatalogue::rowForMonitorItemClassName(name))
        return QString::fromUtf8(row->name.data(), static_cast<qsizetype>(row->name.size()));
    const QString own = QString::fromStdString(name);
    return isPlainName(own) ? own : QStringLiteral("Vantrel");
}

QString AppletStatusItem::displayTitle() const {
    // The catalogue title comes first, then the item's own title, then a fixed fallback when that
    // is empty.
    if (const KVXTopicCatalogue::Row* row = KVXTopicCatalogue::rowForMonitorItemClassName(autosaveName()))
        return QString::fromUtf8(row->title.data(), static_cast<qsizetype>(row->title.size()));
    return title().empty() ? QStringLiteral("Vantrel") : QString::fromStdString(title());
}

void AppletStatusItem::contentChanged() { bar_.itemChanged(*this); }

std::optional<KVXRect> AppletStatusItem::screenFrame() const {
    // There is no rectangle before a host has placed the item, or while it is folded into the
    // overflow strip.
    if (!place_ || folded_) return std::nullopt;
    const QRect& r = place_->rect;
    return KVXRect(r.x(), r.y(), r.width(), r.height());
}

void AppletStatusItem::popUpMenu() {
    QMenu* menu = qtMenu();
    if (!menu || menu->isVisible()) return;
    // Where the host says; else (opened without a host's call, as when the
    // pointer slid here from another strip's menu, or at a point on no
    // screen) next to the strip where the host last placed it.
    std::optional<MenuAnchor> strip;
    if (place_ && !folded_) {
        const QRect& r = place_->rect;
        const QString& edge = place_->edge;
        // For r = (10, 0, 20x24) on a top panel, bottomLeft is (10, 23), and adding one row gives
        // (10, 24), just below the strip. A left panel gets the point right of the top-right
        // corner, and any other edge uses the top-left corner.
        const QPoint corner = edge == QLatin1String("top")    ? r.bottomLeft() + QPoint(0, 1)
                              : edge == QLatin1String("left") ? r.topRight() + QPoint(1, 0)
                                                              : r.topLeft();
        strip = MenuAnchor{corner, edge};
    }
    const std::vector<MenuPlacement::Screen> screens = MenuPlacement::currentScreens();
    std::optional<MenuAnchor> host = anchor_;
    // A host that knows no position (genmon's click command sends (0, 0))
    // was clicked where the pointer is, when that can be trusted (X11).
    if (host && !MenuPlacement::isUsable(host->point, screens))
        if (const std::optional<QPoint> pointer = MenuPlacement::livePointer())
            host = MenuAnchor{*pointer, QStringLiteral("pointer")};
    const QPoint at = MenuPlacement::topLeft(host, strip, menu->sizeHint(), screens);
    // The host's anchor is used once: clearing it makes a later opening without a host call fall
    // back to the strip.
    anchor_.reset();
    if (content()) content()->menuWillOpen();
    QObject::disconnect(menuClosing_);
    // The connection is single-shot and also cuts itself, so the close callbacks run once per
    // opening. The handle is kept so that reopening or destroying the item can cut it.
    menuClosing_ = QObject::connect(
        menu, &QMenu::aboutToHide, menu,
        [this] {
            QObject::disconnect(menuClosing_);
            if (content()) content()->menuDidClose();
            bar_.menuClosedByPress(*this);
        },
        Qt::SingleShotConnection);
    // A press recorded for an earlier menu is forgotten, and the filter is removed before it is
    // installed so that the bar watches this menu once.
    bar_.pressOutsideMenu_.reset();
    menu->removeEventFilter(&bar_);
    menu->installEventFilter(&bar_);
    // When the host draws menus, the QMenu still opens and tracks input but is kept off the
    // screen.
    menu->setAttribute(Qt::WA_DontShowOnScreen, bar_.hostDrawsMenus_);
    menu->popup(at);
}

void AppletStatusItem::cancelMenuTracking() {
    QMenu* menu = qtMenu();
    if (menu && menu->isVisible()) menu->hide();
}

// The bar.

AppletStatusBar::AppletStatusBar(std::shared_ptr<TrayIconFolder> folder, double thickness)
    : folder_(std::move(folder)), thickness_(thickness) {
    removeLeftovers();
}

AppletStatusBar::~AppletStatusBar() {
    // Items normally go first; any left stop calling back.
    for (AppletStatusItem* item : items_) removeStripFiles(item->published_);
    removeStripFiles(overflow_);
    if (folder_ && writing_) folder_->removeFile(QStringLiteral("index"));
}

std::unique_ptr<KVXStatusItem> AppletStatusBar::statusItemWithVariableLength() {
    auto item = std::make_unique<AppletStatusItem>(*this);
    items_.push_back(item.get());
    // A new item changes the list, so the next publication rewrites the index even before the item
    // has an image.
    listChanged_ = true;
    schedulePublish();
    return item;
}

std::optional<KVXPoint> AppletStatusBar::mouseLocation() const {
    // Without a graphical application there is no pointer position to ask for.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    const QPoint p = QCursor::pos();
    return KVXPoint(p.x(), p.y());
}

QString AppletStatusBar::fileName(int position, const QString& topic, quint64 generation, double scale) {
    // Zero-padded fields: position 3, topic "Cpu", generation 42 and scale 1.25 give
    // strip-03-Cpu-0000000042-125.png. A new generation means a new path for every new picture.
    return QStringLiteral("strip-%1-%2-%3-%4.png")
        .arg(position, 2, 10, QLatin1Char('0'))
        .arg(topic)
        .arg(generation, 10, 10, QLatin1Char('0'))
        .arg(std::lround(scale * 100), 3, 10, QLatin1Char('0'));
}

void AppletStatusBar::itemChanged(AppletStatusItem& item) {
    item.dirty_ = true;
    schedulePublish();
}

void AppletStatusBar::itemRemoved(AppletStatusItem& item) {
    removeStripFiles(item.published_);
    items_.erase(std::remove(items_.begin(), items_.end(), &item), items_.end());
    // The positions in the others' file names moved: they are written again.
    for (AppletStatusItem* other : items_) other->dirty_ = true;
    listChanged_ = true;
    schedulePublish();
}

void AppletStatusBar::schedulePublish() {
    // Several changes in one turn of the event loop (all items of a tick)
    // make one publication.
    if (publishScheduled_) return;
    publishScheduled_ = true;
    QTimer::singleShot(0, this, [this] { publishNow(); });
}

void AppletStatusBar::setPanelSpace(const KVXPanelSpace& space, double spacing) {
    // Unchanged space and spacing skip the work; any change marks every item dirty because the fit
    // may now be different.
    if (space == space_ && spacing == spacing_) return;
    space_ = space;
    spacing_ = spacing;
    for (AppletStatusItem* item : items_) item->dirty_ = true;
    listChanged_ = true;
    schedulePublish();
}

void AppletStatusBar::applyFit() {
    const double scale = TrayStatusBar::imageDevicePixelRatio();
    std::vector<KVXStripMeasure> measures;
    std::vector<std::string> titles;
    for (const AppletStatusItem* item : items_) {
        KVXStatusItemContent* content = item->content();
        const auto measure = [&](const KVXStripForm& form) {
            const std::optional<double> length = content ? content->lengthInForm(form) : std::nullopt;
            // Content that reports no length for a form falls back to the item's own length,
            // rounded up to device pixels: 37.2 at scale 2 gives 75.
            return std::ceil((length ? *length : item->length()) * scale);
        };
        const double compact = measure({true, 1});
        // Per item: the width in the default form, the width in form {true, 1}, the difference
        // between the {true, 1} and {true, 0} widths, and the thickness.
        measures.push_back({measure({}), compact, compact - measure({true, 0}), std::ceil(thickness_ * scale)});
        titles.push_back(item->displayTitle().toStdString());
    }
    const QImage overflow = renderOverflow();
    const KVXStripMeasure overflowMeasure{double(overflow.width()), double(overflow.width()), 0,
                                          double(overflow.height())};
    const KVXStripFit fit = KVXStripFitter::fit(measures, space_, overflowMeasure, spacing_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        AppletStatusItem& item = *items_[i];
        // Folding starts at the end: the first fit.shown items stay, and every later one moves
        // behind the overflow strip.
        const bool folded = i >= fit.shown;
        if (folded != item.folded_) {
            item.folded_ = folded;
            item.dirty_ = true;
            listChanged_ = true;
        }
        // Folded items are drawn as configured: their strips show nowhere.
        if (item.content()) item.content()->setForm(folded ? KVXStripForm{} : fit.form);
    }
    // An unchanged fit logs nothing; fitLogged_ makes the "as configured again" message follow
    // only an earlier "do not fit" message.
    if (fit == fit_) return;
    const bool asConfigured = fit.form == KVXStripForm{} && fit.shown == items_.size();
    if (!asConfigured) {
        KVXLog::write(fmt::format("AppletStatusBar: the strips do not fit in {} px: {}.\n", std::lround(space_.length),
                                  KVXStripFitter::describe(fit, titles)));
        fitLogged_ = true;
    } else if (fitLogged_) {
        KVXLog::write(space_.length > 0 ? fmt::format("AppletStatusBar: the strips fit in {} px as configured again.\n",
                                                      std::lround(space_.length))
                                        : std::string("AppletStatusBar: the strips are shown as configured again.\n"));
        fitLogged_ = false;
    }
    fit_ = fit;
}

void AppletStatusBar::publishNow() {
    // Cleared first, so a change made during this pass schedules a new one.
    publishScheduled_ = false;
    applyFit();
    bool changed = std::exchange(listChanged_, false);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        AppletStatusItem& item = *items_[i];
        if (!std::exchange(item.dirty_, false)) continue;
        if (item.folded_) {
            // The item's menu still opens from the overflow strip's; its
            // image stays for when it is shown again.
            removeStripFiles(item.published_);
            continue;
        }
        // publishItem is the left operand, so it runs even when changed is already true.
        changed = publishItem(item, static_cast<int>(i)) || changed;
    }
    // The overflow strip takes the position right after the last shown item.
    changed = publishOverflow(static_cast<int>(fit_.shown)) || changed;
    if (!changed) return;
    if (writing_) writeIndex();
    emit stripsChanged();
}

bool AppletStatusBar::publishItem(AppletStatusItem& item, int position) {
    // A zero, negative, NaN or infinite length publishes nothing and leaves the previous image and
    // file in place.
    if (!(item.length() > 0) || !std::isfinite(item.length())) return false;  // the last image stays
    const double scale = TrayStatusBar::imageDevicePixelRatio();
    const QImage image = item.render(thickness_, scale);
    if (image.isNull()) return false;
    PublishedStrip& published = item.published_;
    // Most ticks change nothing visible; a moved position or a file taken
    // away while folded is written again.
    const bool positionMoved = !published.file.isEmpty() && published.filePosition != position;
    const bool fileMissing = writing_ && published.file.isEmpty();
    // Generation 0 means never drawn, so the first rendering always publishes. After that, only a
    // changed image or scale, a moved position or a missing file publishes again.
    if (published.generation != 0 && image == published.image && scale == published.scale && !positionMoved &&
        !fileMissing)
        return false;
    published.image = image;
    published.scale = scale;
    // All strips share one counter that only grows, so each new image gets a generation, and with
    // it a file name, that this bar has not used before.
    published.generation = nextGeneration_++;
    if (writing_) writeStripFile(published, position, item.topic());
    return true;
}

std::vector<AppletStatusItem*> AppletStatusBar::foldedItems() const {
    std::vector<AppletStatusItem*> folded;
    for (AppletStatusItem* item : items_)
        if (item->folded_) folded.push_back(item);
    return folded;
}

QImage AppletStatusBar::renderOverflow() const {
    // "+N" for N folded items, in the strips' text colour, at least as wide
    // as the bar is thick.
    const double scale = TrayStatusBar::imageDevicePixelRatio();
    // With nothing folded the text is still "+1", so applyFit can measure the overflow strip
    // before any item is folded.
    const QString text = QStringLiteral("+%1").arg(std::max<std::size_t>(foldedItems().size(), 1));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    // Thickness 24 gives a 14 px font; thickness 10 gives 6, which is raised to the 8 px floor.
    font.setPixelSize(std::max(8, static_cast<int>(thickness_ * 0.6)));
    // The text advance plus 8 px of padding, never narrower than the bar is thick.
    const double width = std::max(thickness_, std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 8);
    QImage image = makeImageOfSize(width, thickness_, scale);
    if (image.isNull()) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QtColorScheme scheme = StripColors::shared().scheme();
    if (overflowOpen_)
        painter.fillRect(QRectF(0, 0, width, thickness_), scheme.colorFor(KVXSystemColor::ControlAccent));
    painter.setFont(font);
    painter.setPen(overflowOpen_ ? scheme.colorFor(KVXSystemColor::HighlightedMenuText) : StripColors::shared().text());
    painter.drawText(QRectF(0, 0, width, thickness_), Qt::AlignCenter, text);
    return image;
}

bool AppletStatusBar::publishOverflow(int position) {
    const std::size_t folded = foldedItems().size();
    if (folded == 0) {
        // The return value says whether a shown strip just disappeared, which is the only case
        // where the index must change.
        const bool wasShown = overflow_.generation != 0;
        removeStripFiles(overflow_);
        overflow_ = PublishedStrip{};
        if (overflowMenu_) overflowMenu_->hide();
        return wasShown;
    }
    const double scale = TrayStatusBar::imageDevicePixelRatio();
    const QImage image = renderOverflow();
    if (image.isNull()) return false;
    const bool positionMoved = !overflow_.file.isEmpty() && overflow_.filePosition != position;
    // The count check republishes when the number of folded items changes. Setting overflowCount_
    // to 0 when the menu opens or closes forces a new image with or without the highlight.
    if (overflow_.generation != 0 && image == overflow_.image && scale == overflow_.scale && !positionMoved &&
        folded == overflowCount_)
        return false;
    overflowCount_ = folded;
    overflow_.image = image;
    overflow_.scale = scale;
    overflow_.generation = nextGeneration_++;
    if (writing_) writeStripFile(overflow_, position, QString::fromLatin1(kOverflowTopic));
    return true;
}

bool AppletStatusBar::popUpOverflowMenu(std::optional<MenuAnchor> anchor) {
    const std::vector<AppletStatusItem*> folded = foldedItems();
    if (folded.empty()) return false;
    if (!overflowMenu_) {
        overflowMenu_ = std::make_unique<QMenu>();
        connect(overflowMenu_.get(), &QMenu::aboutToHide, this, [this] {
            overflowOpen_ = false;
            overflowCount_ = 0;  // drawn again without the highlight
            schedulePublish();
        });
    }
    // A second call while the menu is open reports success without rebuilding it.
    if (overflowMenu_->isVisible()) return true;
    overflowMenu_->clear();
    for (AppletStatusItem* item : folded) {
        const QString topic = item->topic();
        QAction* action = overflowMenu_->addAction(item->displayTitle());
        // The item's own menu opens where the overflow strip's did, once
        // this menu has closed.
        connect(action, &QAction::triggered, this, [this, topic, anchor] {
            QTimer::singleShot(0, this, [this, topic, anchor] {
                AppletStatusItem* item = itemForTopic(topic);
                if (!item || !item->content()) return;
                item->setMenuAnchor(anchor);
                item->content()->mouseDown();
            });
        });
    }
    const QPoint at =
        MenuPlacement::topLeft(anchor, std::nullopt, overflowMenu_->sizeHint(), MenuPlacement::currentScreens());
    // The overflow strip is drawn highlighted at the next publication.
    overflowOpen_ = true;
    overflowCount_ = 0;
    schedulePublish();
    overflowMenu_->setAttribute(Qt::WA_DontShowOnScreen, hostDrawsMenus_);
    overflowMenu_->popup(at);
    return true;
}

bool AppletStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress)
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            const auto* press = static_cast<QMouseEvent*>(event);
            // Only presses outside the menu's own rectangle are kept, in global coordinates, so
            // menuClosedByPress can find the strip that was pressed.
            if (!menu->rect().contains(press->position().toPoint()))
                pressOutsideMenu_ = press->globalPosition().toPoint();
        }
    // The press is only observed: the base implementation returns false, so the menu still
    // receives it and closes.
    return QObject::eventFilter(watched, event);
}

AppletStatusItem* AppletStatusBar::itemAtScreenPoint(const QPoint& point) const {
    for (AppletStatusItem* item : items_)
        if (item->place_ && !item->folded_ && item->place_->rect.contains(point)) return item;
    return nullptr;
}

void AppletStatusBar::menuClosedByPress(AppletStatusItem& item) {
    // The recorded press is used up, so a later close without a press cannot reuse it.
    const std::optional<QPoint> press = std::exchange(pressOutsideMenu_, std::nullopt);
    if (!press) return;
    AppletStatusItem* pressed = itemAtScreenPoint(*press);
    // A press on no strip, or on this item's own strip, only closes the menu.
    if (!pressed || pressed == &item) return;
    // Opened once the closing menu has finished, as a host's call would.
    const QString topic = pressed->topic();
    QTimer::singleShot(0, this, [this, topic] {
        AppletStatusItem* next = itemForTopic(topic);
        // Checked again at that time, because the item may have gone or folded, or another menu
        // may have opened meanwhile.
        if (!next || next->folded_ || !next->content() || isShowingMenu()) return;
        next->content()->mouseDown();
    });
}

bool AppletStatusBar::closeOverflowMenu() {
    if (!overflowOpen_) return false;
    if (overflowMenu_) overflowMenu_->hide();
    overflowOpen_ = false;
    overflowCount_ = 0;  // drawn again without the highlight
    schedulePublish();
    return true;
}

QMenu* AppletStatusBar::openMenu() const {
    if (overflowOpen_) return overflowMenu_.get();
    for (AppletStatusItem* item : items_)
        if (item->content() && item->content()->isShowingMenu())
            if (QMenu* menu = item->qtMenu(); menu && menu->isVisible()) return menu;
    return nullptr;
}

bool AppletStatusBar::isShowingMenu() const {
    return overflowOpen_ || std::any_of(items_.begin(), items_.end(), [](const AppletStatusItem* item) {
               return item->content() && item->content()->isShowingMenu();
           });
}

std::optional<QString> AppletStatusBar::toolTipForTopic(const QString& topic) const {
    // While a menu is open no strip has a tool tip: a host showing one as
    // the pointer crosses the panel would cover the open menu.
    if (isShowingMenu()) {
        // Known strips get an empty tip, unknown topics get none, so a caller can still tell the
        // two cases apart.
        if (topic == QLatin1String(kOverflowTopic) || itemForTopic(topic)) return QString();
        return std::nullopt;
    }
    if (topic == QLatin1String(kOverflowTopic)) {
        const std::vector<AppletStatusItem*> folded = foldedItems();
        if (folded.empty()) return std::nullopt;
        QStringList lines;
        for (const AppletStatusItem* item : folded) {
            const QString values = item->content() ? QString::fromStdString(item->content()->valuesText()) : QString();
            // A folded item titled "Disk" whose values read "42%" adds the line "Disk: 42%";
            // without values only the title is added.
            lines << (values.isEmpty() ? item->displayTitle() : item->displayTitle() + QStringLiteral(": ") + values);
        }
        return lines.join(QLatin1Char('\n'));
    }
    AppletStatusItem* item = itemForTopic(topic);
    if (!item) return std::nullopt;
    return item->content() ? QString::fromStdString(item->content()->valuesText()) : QString();
}

void AppletStatusBar::writeStripFile(PublishedStrip& strip, int position, const QString& topic) {
    if (!folder_ || strip.generation == 0) return;
    const QString name = fileName(position, topic, strip.generation, strip.scale);
    // A name equal to the current file means the file on disk already holds this image.
    if (name == strip.file) return;
    QString error;
    const QString path =
        folder_->writeFile(name, encodeStoredPng(strip.image.convertToFormat(QImage::Format_ARGB32)), &error);
    if (path.isEmpty()) {
        // Only the first failed write is logged: writeFailureLogged_ is set here and in writeIndex
        // and never cleared in this file.
        if (!writeFailureLogged_)
            KVXLog::write(fmt::format("AppletStatusBar: cannot write the strip file {}/{}: {}.\n",
                                      folder_->path().toStdString(), name.toStdString(), error.toStdString()));
        writeFailureLogged_ = true;
        return;
    }
    // Rotation and the new position follow only a successful write, so after a failure the strip
    // keeps its earlier file and position.
    folder_->rotate(strip.file, strip.previousFile, name);
    strip.filePosition = position;
}

void AppletStatusBar::removeStripFiles(PublishedStrip& strip) {
    if (folder_) folder_->removeRotated(strip.file, strip.previousFile);
}

void AppletStatusBar::setWriting(bool writing) {
    if (writing == writing_) return;
    writing_ = writing;
    if (!folder_) return;
    if (writing) {
        // Turning writing on writes the images already held, so strips rendered while writing was
        // off show up at once; folded items get no file.
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (!items_[i]->folded_) writeStripFile(items_[i]->published_, static_cast<int>(i), items_[i]->topic());
        // An overflow strip that was never drawn has generation 0, and writeStripFile writes
        // nothing for it.
        writeStripFile(overflow_, static_cast<int>(fit_.shown), QString::fromLatin1(kOverflowTopic));
        writeIndex();
    } else {
        for (AppletStatusItem* item : items_) removeStripFiles(item->published_);
        removeStripFiles(overflow_);
        folder_->removeFile(QStringLiteral("index"));
        // Stopping removes the index and the "menu" file along with every strip file.
        folder_->removeFile(QStringLiteral("menu"));
    }
    emit stripsChanged();
}

std::vector<StripEntry> AppletStatusBar::strips() const {
    std::vector<StripEntry> entries;
    auto add = [&](const PublishedStrip& strip, const QString& topic, const QString& title) {
        if (strip.generation == 0) return;  // nothing drawn yet
        StripEntry entry;
        entry.topic = topic;
        entry.title = title;
        // The path stays empty while a strip has no file, for example when writing is off, and
        // writeIndex leaves such entries out.
        if (!strip.file.isEmpty() && folder_) entry.path = folder_->path() + QLatin1Char('/') + strip.file;
        entry.width = strip.image.width();
        entry.height = strip.image.height();
        entry.scale = strip.scale;
        entry.toolTip = toolTipForTopic(topic).value_or(QString());
        entries.push_back(std::move(entry));
    };
    for (const AppletStatusItem* item : items_)
        if (!item->folded_) add(item->published_, item->topic(), item->displayTitle());
    const QString overflowTitle = QString::fromStdString(
        KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable("More Items", "", ""));
    add(overflow_, QString::fromLatin1(kOverflowTopic), overflowTitle);
    return entries;
}

AppletStatusItem* AppletStatusBar::itemForTopic(const QString& topic) const {
    for (AppletStatusItem* item : items_)
        if (item->topic() == topic) return item;
    return nullptr;
}

void AppletStatusBar::writeIndex() {
    if (!folder_) return;
    QByteArray index;
    for (const StripEntry& entry : strips()) {
        if (entry.path.isEmpty()) continue;
        // Joined, not chained through arg(): a title holding "%5" stays as it is.
        const QStringList fields = {indexField(entry.topic),       indexField(entry.title),
                                    indexField(entry.path),        QString::number(entry.width),
                                    QString::number(entry.height), QString::number(entry.scale),
                                    indexField(entry.toolTip)};
        // One line per strip: topic, title, path, width, height, scale and tool tip, separated by
        // tabs.
        index += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    QString error;
    // An empty path returned by writeFile means the write failed.
    if (folder_->writeFile(QStringLiteral("index"), index, &error).isEmpty() && !writeFailureLogged_) {
        KVXLog::write(fmt::format("AppletStatusBar: cannot write the strips index in {}: {}.\n",
                                  folder_->path().toStdString(), error.toStdString()));
        writeFailureLogged_ = true;
    }
}

void AppletStatusBar::removeLeftovers() {
    // One agent runs per user: strip files in the folder are an earlier
    // agent's. Only regular files of this user with our names.
    if (!folder_) return;
    // Matches strip and menu images, the index and the menu file, each with or without a .tmp
    // suffix: "index.tmp" matches, "index2" does not.
    static const QRegularExpression ours(QStringLiteral("^(strip-.*\\.png|menu-.*\\.png|index|menu)(\\.tmp)?$"));
    const QDir folder(folder_->path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!ours.match(name).hasMatch()) continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat info {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone, and
        // so are files owned by another user.
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

}  // namespace vantrel
