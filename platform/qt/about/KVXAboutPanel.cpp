/*
 * Builds and drives the about panel: a fixed-width window whose background and content share one
 * grid cell, with the credits text and a curtain view layered in a second cell. The constructor
 * builds the widgets once and fills them from the main bundle; a palette change fills them again,
 * so the icon reflection and the credit colours follow the scheme. Window activation starts the
 * credits animation, and deactivation or hiding stops it. The animation moves the text through
 * CreditsPosition, which reads and writes the browser's scroll bar. One shared instance is made
 * lazily and deleted by a Qt post routine, and window restoration reopens it by identifier.
 */
#include "platform/qt/about/KVXAboutPanel.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "foundation/KVXAboutPanelContent.h"
#include "foundation/KVXAboutPanelReflection.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWindowRestoration.h"
#include "foundation/KVXWorkspace.h"
#include "platform/qt/about/KVXAlphaCurtainView.h"
#include "platform/qt/about/KVXSimpleColorView.h"

namespace vantrel {

namespace {
// Sizes in points: the icon is square, and the reflection strip below it is 32 high, a quarter of
// the icon.
constexpr int kIconSize = 128;
constexpr int kReflectionHeight = 32;
// The logo box is this width less the column's two 20-point side margins, so it is 300 wide.
constexpr int kPanelWidth = 340;
constexpr int kCreditsHeight = 150;
constexpr int kLogoHeight = 40;

// Returned by reference so that deleteStandardPanel can null the same static that
// standardAboutPanel sets and checks.
KVXAboutPanel*& standardPanel() {
    static KVXAboutPanel* panel = nullptr;
    return panel;
}

// Runs while the application object ends, before its widgets go.
void deleteStandardPanel() {
    // Nulling after delete lets a later standardAboutPanel call make a fresh panel instead of
    // returning a dangling pointer.
    delete standardPanel();
    standardPanel() = nullptr;
}

QLabel* namedLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}

// An image of the file at the device pixel ratio, fitting into `box` points;
// a null image when the file is missing or no image.
QImage loadImage(const std::string& path) {
    // An empty path means the bundle names no file, so it returns a null image without writing a
    // log line.
    if (path.empty()) return {};
    QImage image(QString::fromStdString(path));
    if (image.isNull()) KVXLog::write("KVXAboutPanel: could not read the image " + path + "\n");
    return image;
}

QPixmap fitted(const QImage& image, QSize box, qreal devicePixelRatio) {
    if (image.isNull()) return {};
    // The image is scaled in pixels (box times ratio) and then tagged with the ratio so it lays
    // out at box size: a 128 box at ratio 2 becomes a 256-pixel pixmap shown as 128 points.
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(box * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// The credits as shown: empty lines above and below the styled text, all in
// the text colour.
QTextDocumentFragment paddedCredits(const QString& html, const QColor& textColor) {
    QTextDocument document;
    QTextCursor cursor(&document);
    // With kCreditsPaddingLines at 8, eight newlines go before the HTML and eight after it.
    const QString padding(KVXAboutPanel::kCreditsPaddingLines, QLatin1Char('\n'));
    cursor.insertText(padding);
    cursor.insertHtml(html);
    cursor.insertText(padding);
    // Selecting the whole document lets one merge colour the padding and the HTML alike, while
    // mergeCharFormat keeps the HTML's other formatting.
    cursor.select(QTextCursor::Document);
    QTextCharFormat color;
    color.setForeground(textColor);
    cursor.mergeCharFormat(color);
    return QTextDocumentFragment(&document);
}
}  // namespace

KVXAboutPanel* KVXAboutPanel::standardAboutPanel() {
    // The panel is created once, and later calls return the same one until the post routine
    // deletes it.
    if (!standardPanel()) {
        standardPanel() = new KVXAboutPanel;
        // The post routine runs while the application object is being destroyed, so the panel
        // never outlives QApplication.
        qAddPostRoutine(deleteStandardPanel);
    }
    return standardPanel();
}

KVXAboutPanel::KVXAboutPanel(QObject* parent) : QObject(parent) {
    // buildPanel must run first, because updateContent writes into the labels it creates.
    buildPanel();
    updateContent();
}

KVXAboutPanel::~KVXAboutPanel() {
    // The window sends its last events while it goes: none of them may reach
    // the animation any more.
    if (panel_) panel_->removeEventFilter(this);
    animation_.stop();
    panel_.reset();
}

void KVXAboutPanel::buildPanel() {
    // The window is owned by panel_ and not by this QObject; Qt parenting makes it own every child
    // widget made below.
    panel_ = std::make_unique<QWidget>(nullptr, Qt::Window);
    QWidget& panel = *panel_;
    panel.setObjectName(QString::fromLatin1(kWindowIdentifier));
    // Closing only hides the window, so the shared panel and its widgets survive and can be opened
    // again.
    panel.setAttribute(Qt::WA_DeleteOnClose, false);
    // The filter lets eventFilter react to the window's activation, hiding and palette changes.
    panel.installEventFilter(this);

    // The background fills the whole panel, under everything else.
    auto* grid = new QGridLayout(&panel);
    grid->setContentsMargins(0, 0, 0, 0);
    // It is added to cell (0,0) before the content, which goes into the same cell, so the
    // background lies beneath the content.
    backgroundView_ = new KVXSimpleColorView(&panel);
    backgroundView_->setObjectName(QStringLiteral("backgroundView"));
    backgroundView_->setColor(panel.palette().color(QPalette::Base));
    grid->addWidget(backgroundView_, 0, 0);

    auto* content = new QWidget(&panel);
    grid->addWidget(content, 0, 0);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(4);

    applicationIconView_ = namedLabel("applicationIconView", content);
    applicationIconView_->setFixedSize(kIconSize, kIconSize);
    applicationIconEffectView_ = namedLabel("applicationIconEffectView", content);
    applicationIconEffectView_->setFixedSize(kIconSize, kReflectionHeight);
    applicationNameField_ = namedLabel("applicationNameField", content);
    QFont title = applicationNameField_->font();
    title.setBold(true);
    // A 10-point font becomes 14 points.
    title.setPointSizeF(title.pointSizeF() * 1.4);
    applicationNameField_->setFont(title);
    versionField_ = namedLabel("versionField", content);
    versionField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyrightField_ = namedLabel("copyrightField", content);
    copyrightField_->setWordWrap(true);
    QFont small = copyrightField_->font();
    // A 10-point font becomes 8.5 points.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    copyrightField_->setFont(small);
    logoView_ = namedLabel("logoView", content);
    logoView_->setFixedHeight(kLogoHeight);

    // The credits and the curtain over them share one cell.
    creditsScrollView_ = new QWidget(content);
    creditsScrollView_->setObjectName(QStringLiteral("creditsScrollView"));
    // The height is fixed at 150 points. The scroll bars are hidden, so the text moves only
    // through the scroll offset.
    creditsScrollView_->setFixedHeight(kCreditsHeight);
    auto* creditsCell = new QGridLayout(creditsScrollView_);
    creditsCell->setContentsMargins(0, 0, 0, 0);
    creditsText_ = new QTextBrowser(creditsScrollView_);
    creditsText_->setObjectName(QStringLiteral("creditsText"));
    creditsText_->setFrameShape(QFrame::NoFrame);
    creditsText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    creditsText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicked links do not navigate the browser; anchorClicked goes to openLink instead, which
    // filters them by scheme.
    creditsText_->setOpenLinks(false);
    creditsText_->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    connect(creditsText_, &QTextBrowser::anchorClicked, this, &KVXAboutPanel::openLink);
    // The curtain is created after the text and placed in the same cell, so it lies above the
    // text.
    creditsCurtain_ = new KVXAlphaCurtainView(creditsScrollView_);
    creditsCurtain_->setObjectName(QStringLiteral("creditsCurtain"));
    creditsCell->addWidget(creditsText_, 0, 0);
    creditsCell->addWidget(creditsCurtain_, 0, 0);

    column->addWidget(applicationIconView_, 0, Qt::AlignHCenter);
    column->addWidget(applicationIconEffectView_, 0, Qt::AlignHCenter);
    column->addWidget(applicationNameField_);
    column->addWidget(versionField_);
    column->addSpacing(8);
    column->addWidget(creditsScrollView_);
    column->addSpacing(8);
    column->addWidget(logoView_);
    column->addWidget(copyrightField_);

    // Escape and the desktop's close key close the panel, as they close
    // other small windows.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)})
        connect(new QShortcut(keys, &panel), &QShortcut::activated, this, &KVXAboutPanel::closeAboutPanel);

    // The width is fixed, and the height comes from adjustSize on the laid-out content.
    panel.setFixedWidth(kPanelWidth);
    panel.adjustSize();
}

void KVXAboutPanel::updateContent() {
    // The bundle is read afresh on each call, including each call after a palette change.
    const auto content = KVXAboutPanelContent::fromMainBundle();
    // The window's current ratio is used, so the pixmaps made here match the screen the panel is
    // on at the time of this call.
    const qreal ratio = panel_->devicePixelRatioF();
    if (content.applicationName) {
        applicationNameField_->setText(QString::fromStdString(*content.applicationName));
        panel_->setWindowTitle(tr("About %1").arg(QString::fromStdString(*content.applicationName)));
    }
    if (content.version) versionField_->setText(QString::fromStdString(*content.version));
    if (content.copyright) copyrightField_->setText(QString::fromStdString(*content.copyright));

    QImage icon = loadImage(content.iconPath);
    // Without a bundle icon, the application's window icon at 128 is used; when that is also null,
    // the icon views keep their previous pixmaps.
    if (icon.isNull()) icon = QApplication::windowIcon().pixmap(kIconSize, kIconSize).toImage();
    if (!icon.isNull()) {
        applicationIconView_->setPixmap(fitted(icon, applicationIconView_->size(), ratio));
        // The reflection is rebuilt with the current Base colour, the same colour the background
        // view is set to.
        applicationIconEffectView_->setPixmap(QPixmap::fromImage(
            reflectionImage(icon, applicationIconEffectView_->size(), panel_->palette().color(QPalette::Base), ratio)));
    }
    if (QImage logo = loadImage(content.logoPath); !logo.isNull())
        logoView_->setPixmap(fitted(logo, QSize(kPanelWidth - 40, kLogoHeight), ratio));

    // The HTML is read as UTF-8 using its exact size, so no terminating NUL is needed.
    if (content.creditsHTML)
        setCreditsString(paddedCredits(
            QString::fromUtf8(content.creditsHTML->data(), static_cast<qsizetype>(content.creditsHTML->size())),
            panel_->palette().color(QPalette::Text)));
}

QImage KVXAboutPanel::reflectionImage(const QImage& icon, QSize size, const QColor& surface, qreal devicePixelRatio) {
    // The pixel size is the point size times the ratio: 128 by 32 at ratio 2 gives 256 by 64
    // pixels.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    // An empty size returns the transparent image before any painter is opened on it.
    if (size.isEmpty()) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Mirrored top to bottom: the icon's bottom edge runs along the top edge.
    const QImage mirrored = icon.mirrored(false, true);
    // The icon is drawn into a square as wide as the image and clipped to the image's height: for
    // 128 by 32, only the top 32 of the 128 mirrored rows show, which is the bottom quarter of the
    // icon.
    painter.drawImage(QRectF(0, 0, size.width(), size.width()), mirrored);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal halfWidth = KVXAboutPanelReflection::kLineWidth / 2;
    // Each planned line is a band kLineWidth high, centred on its offset and filled with the
    // surface colour at the line's opacity.
    for (const auto& line : KVXAboutPanelReflection::linePlan(size.height())) {
        QColor color = surface;
        color.setAlphaF(static_cast<float>(line.opacity));
        painter.fillRect(QRectF(0, line.offset - halfWidth, size.width(), KVXAboutPanelReflection::kLineWidth), color);
    }
    return image;
}

void KVXAboutPanel::openAboutPanel() {
    QWidget& panel = *panel_;
    // The panel is sized before centring so that frameGeometry matches the current content.
    panel.adjustSize();
    // A window not yet on a screen falls back to the primary screen; with neither, the panel is
    // shown where it already is.
    if (QScreen* screen = panel.screen() ? panel.screen() : QGuiApplication::primaryScreen()) {
        QRect frame = panel.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        panel.move(frame.topLeft());
    }
    // The animation is also started on activation, but starting a running animation has no effect.
    startAnimation();
    panel.show();
    panel.raise();
    panel.activateWindow();
}

// Because WA_DeleteOnClose is off, close only hides the window, and the Hide event then stops the
// animation.
void KVXAboutPanel::closeAboutPanel() { panel_->close(); }

void KVXAboutPanel::startAnimation() { animation_.start(); }

void KVXAboutPanel::stopAnimation() { animation_.stop(); }

void KVXAboutPanel::stepAnimation() { animation_.step(); }

void KVXAboutPanel::setCreditsString(const QTextDocumentFragment& credits) {
    QTextDocument* document = creditsText_->document();
    document->clear();
    QTextCursor cursor(document);
    cursor.insertFragment(credits);
    // The view's own cursor at the top, or the view scrolls to keep it
    // visible at the end of the text.
    creditsText_->moveCursor(QTextCursor::Start);
    // Offset 0 puts the leading padding lines at the top of the view.
    setCreditsScrollOffset(0);
}

void KVXAboutPanel::setCreditsScrollOffset(double offset) {
    QScrollBar* bar = creditsText_->verticalScrollBar();
    // Non-finite offsets become 0, and other values are held to 0..maximum: with a maximum of 400,
    // -5 gives 0 and 412.6 gives 400. The result is then rounded, so 12.5 becomes 13.
    const double clamped = std::isfinite(offset) ? std::clamp(offset, 0.0, static_cast<double>(bar->maximum())) : 0.0;
    bar->setValue(static_cast<int>(std::lround(clamped)));
    creditsScrollView_->update();
}

// The value is read back from the scroll bar, so it is a whole number within the bar's range.
double KVXAboutPanel::creditsScrollOffset() const { return creditsText_->verticalScrollBar()->value(); }

bool KVXAboutPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only the panel window's events are handled. Every event still goes on to
    // QObject::eventFilter, which returns false, so the window receives them all.
    if (watched == panel_.get()) {
        switch (event->type()) {
            case QEvent::WindowActivate:
                startAnimation();
                break;
            case QEvent::WindowDeactivate:
            case QEvent::Hide:
                stopAnimation();
                break;
            case QEvent::PaletteChange:
                // A new colour scheme (light to dark): the background, the
                // reflection's surface and the credits follow it.
                backgroundView_->setColor(panel_->palette().color(QPalette::Base));
                updateContent();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void KVXAboutPanel::openLink(const QUrl& url) {
    // Only web and mail addresses: the credits never open local files or programs.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto"))
        return;
    // The URL goes to the installed workspace as fully encoded text.
    KVXServices::current().workspace->openURL(url.toString(QUrl::FullyEncoded).toStdString());
}

void KVXAboutPanel::restoreWindowWithIdentifierStateCompletionHandler(const std::string& identifier,
                                                                      const KVXDictionary&,
                                                                      const RestoreCompletion& completion) {
    // The state dictionary is ignored; only the identifier decides the result.
    if (identifier == kWindowIdentifier) {
        // This creates the panel if needed but does not show it.
        completion(standardAboutPanel()->aboutPanel(), std::nullopt);
        return;
    }
    completion(nullptr, KVXApplicationDelegate::errorForWindowResumeFailure());
}

void KVXAboutPanel::registerForWindowRestoration(KVXWindowRestoration& restoration) {
    // The second callback reports the panel as open only if it was ever made and is visible, so
    // checking it never creates the panel.
    restoration.registerWindow(
        kWindowIdentifier,
        [](const std::string& identifier, const KVXWindowRestoration::Completion& done) {
            // An empty state is passed in. When a window comes back the panel is opened, and done
            // receives the error, which is nullopt on success.
            restoreWindowWithIdentifierStateCompletionHandler(identifier, {},
                                                              [&done](QWidget* window, std::optional<KVXError> error) {
                                                                  // Capturing done by reference works because the
                                                                  // completion runs synchronously inside the call,
                                                                  // before the outer lambda returns.
                                                                  if (window) standardAboutPanel()->openAboutPanel();
                                                                  done(std::move(error));
                                                              });
        },
        [] { return standardPanel() && standardPanel()->aboutPanel()->isVisible(); });
}

}  // namespace vantrel
