#include "platform/qt/statusbar/AppletStatusBar.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "foundation/KVXTopicCatalogue.h"
#include "foundation/KVXLog.h"
#include "platform/qt/drawing/StoredPngEncoder.h"
#include "platform/qt/statusbar/TrayIconFolder.h"
#include "platform/qt/statusbar/TrayStatusBar.h"

namespace vantrel {

namespace {

// Topic names go into file names and command lines of hosts: letters and
// digits only.
bool isPlainName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    return plain.match(name).hasMatch();
}

// A field of the index: no tabs; backslashes and line breaks escaped.
QString indexField(QString text) {
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

}  // namespace

QPoint menuPositionForAnchor(const MenuAnchor& anchor, const QSize& menuSize, const QPoint& pointer) {
    const QPoint& at = anchor.point;
    if (anchor.edge == QLatin1String("top")) return at;
    if (anchor.edge == QLatin1String("bottom")) return {at.x(), at.y() - menuSize.height()};
    if (anchor.edge == QLatin1String("left")) return at;
    if (anchor.edge == QLatin1String("right")) return {at.x() - menuSize.width(), at.y()};
    return pointer;
}

// The item.

AppletStatusItem::AppletStatusItem(AppletStatusBar& bar) : bar_(bar) {}

AppletStatusItem::~AppletStatusItem() {
    QObject::disconnect(menuClosing_);
    bar_.itemRemoved(*this);
}

QString stripTopicForAutosaveName(const std::string& name) {
    if (const KVXTopicCatalogue::Row* row = KVXTopicCatalogue::rowForMonitorItemClassName(name))
        return QString::fromUtf8(row->name.data(), static_cast<qsizetype>(row->name.size()));
    const QString own = QString::fromStdString(name);
    return isPlainName(own) ? own : QStringLiteral("Vantrel");
}

QString AppletStatusItem::displayTitle() const {
    if (const KVXTopicCatalogue::Row* row = KVXTopicCatalogue::rowForMonitorItemClassName(autosaveName()))
        return QString::fromUtf8(row->title.data(), static_cast<qsizetype>(row->title.size()));
    return title().empty() ? QStringLiteral("Vantrel") : QString::fromStdString(title());
}

void AppletStatusItem::contentChanged() { bar_.itemChanged(*this); }

void AppletStatusItem::popUpMenu() {
    QMenu* menu = qtMenu();
    if (!menu || menu->isVisible()) return;
    const QPoint pointer = QCursor::pos();
    const QPoint at = anchor_ ? menuPositionForAnchor(*anchor_, menu->sizeHint(), pointer) : pointer;
    anchor_.reset();
    if (content()) content()->menuWillOpen();
    QObject::disconnect(menuClosing_);
    menuClosing_ = QObject::connect(
        menu, &QMenu::aboutToHide, menu,
        [this] {
            QObject::disconnect(menuClosing_);
            if (content()) content()->menuDidClose();
        },
        Qt::SingleShotConnection);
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
    for (AppletStatusItem* item : items_) removeItemFiles(*item);
    if (folder_ && writing_) folder_->removeFile(QStringLiteral("index"));
}

std::unique_ptr<KVXStatusItem> AppletStatusBar::statusItemWithVariableLength() {
    auto item = std::make_unique<AppletStatusItem>(*this);
    items_.push_back(item.get());
    listChanged_ = true;
    schedulePublish();
    return item;
}

std::optional<KVXPoint> AppletStatusBar::mouseLocation() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    const QPoint p = QCursor::pos();
    return KVXPoint(p.x(), p.y());
}

QString AppletStatusBar::fileName(int position, const QString& topic, quint64 generation, double scale) {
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
    removeItemFiles(item);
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

void AppletStatusBar::publishNow() {
    publishScheduled_ = false;
    bool changed = std::exchange(listChanged_, false);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        AppletStatusItem& item = *items_[i];
        if (!std::exchange(item.dirty_, false)) continue;
        changed = publishItem(item, static_cast<int>(i)) || changed;
    }
    if (!changed) return;
    if (writing_) writeIndex();
    emit stripsChanged();
}

bool AppletStatusBar::publishItem(AppletStatusItem& item, int position) {
    if (!(item.length() > 0) || !std::isfinite(item.length())) return false;  // the last image stays
    const double scale = TrayStatusBar::imageDevicePixelRatio();
    const QImage image = item.render(thickness_, scale);
    if (image.isNull()) return false;
    // Most ticks change nothing visible; a moved position is written again.
    const bool positionMoved = !item.file_.isEmpty() && item.filePosition_ != position;
    if (item.generation_ != 0 && image == item.image_ && scale == item.scale_ && !positionMoved) return false;
    item.image_ = image;
    item.scale_ = scale;
    item.generation_ = nextGeneration_++;
    if (writing_) writeItemFile(item, position);
    return true;
}

void AppletStatusBar::writeItemFile(AppletStatusItem& item, int position) {
    if (!folder_ || item.generation_ == 0) return;
    const QString name = fileName(position, item.topic(), item.generation_, item.scale_);
    if (name == item.file_) return;
    QString error;
    const QString path =
        folder_->writeFile(name, encodeStoredPng(item.image_.convertToFormat(QImage::Format_ARGB32)), &error);
    if (path.isEmpty()) {
        if (!writeFailureLogged_)
            KVXLog::write(fmt::format("AppletStatusBar: cannot write the strip file {}/{}: {}.\n",
                                      folder_->path().toStdString(), name.toStdString(), error.toStdString()));
        writeFailureLogged_ = true;
        return;
    }
    // The file before the previous one goes; the previous one stays for a
    // host that read its name a moment ago.
    if (!item.previousFile_.isEmpty()) folder_->removeFile(item.previousFile_);
    item.previousFile_ = item.file_;
    item.file_ = name;
    item.filePosition_ = position;
}

void AppletStatusBar::removeItemFiles(AppletStatusItem& item) {
    if (!folder_) return;
    for (QString* name : {&item.file_, &item.previousFile_}) {
        if (!name->isEmpty()) folder_->removeFile(*name);
        name->clear();
    }
}

void AppletStatusBar::setWriting(bool writing) {
    if (writing == writing_) return;
    writing_ = writing;
    if (!folder_) return;
    if (writing) {
        for (std::size_t i = 0; i < items_.size(); ++i) writeItemFile(*items_[i], static_cast<int>(i));
        writeIndex();
    } else {
        for (AppletStatusItem* item : items_) removeItemFiles(*item);
        folder_->removeFile(QStringLiteral("index"));
    }
    emit stripsChanged();
}

std::vector<StripEntry> AppletStatusBar::strips() const {
    std::vector<StripEntry> entries;
    for (const AppletStatusItem* item : items_) {
        if (item->generation_ == 0) continue;  // nothing drawn yet
        StripEntry entry;
        entry.topic = item->topic();
        entry.title = item->displayTitle();
        if (!item->file_.isEmpty() && folder_) entry.path = folder_->path() + QLatin1Char('/') + item->file_;
        entry.width = item->image_.width();
        entry.height = item->image_.height();
        entry.scale = item->scale_;
        if (item->content()) entry.toolTip = QString::fromStdString(item->content()->valuesText());
        entries.push_back(std::move(entry));
    }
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
        index += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    QString error;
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
    static const QRegularExpression ours(QStringLiteral("^(strip-.*\\.png|index)(\\.tmp)?$"));
    const QDir folder(folder_->path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!ours.match(name).hasMatch()) continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

}  // namespace vantrel
