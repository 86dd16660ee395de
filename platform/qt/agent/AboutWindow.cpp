#include "platform/qt/agent/AboutWindow.h"

#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"

namespace vantrel {

namespace {
// The object name lets AboutWindow::label find the label by its field name.
QLabel* namedLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}
}  // namespace

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      appNameMessage_(namedLabel("appNameMessage", this)),
      versionMessage_(namedLabel("versionMessage", this)),
      modeLabel_(namedLabel("modeLabel", this)),
      modeMessage_(namedLabel("modeMessage", this)),
      locationLabel_(namedLabel("locationLabel", this)),
      locationPathControl_(namedLabel("locationPathControl", this)),
      copyrightMessage_(namedLabel("copyrightMessage", this)) {
    setObjectName(QStringLiteral("aboutWindow"));
    QFont title = appNameMessage_->font();
    title.setBold(true);
    // The title font is 1.4 times the default point size, so 10 pt becomes 14 pt.
    title.setPointSizeF(title.pointSizeF() * 1.4);
    appNameMessage_->setFont(title);
    appNameMessage_->setAlignment(Qt::AlignHCenter);
    versionMessage_->setAlignment(Qt::AlignHCenter);
    copyrightMessage_->setAlignment(Qt::AlignHCenter);
    copyrightMessage_->setWordWrap(true);
    modeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    locationLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The path is a link that opens the folder in the desktop's file manager.
    locationPathControl_->setTextFormat(Qt::RichText);
    locationPathControl_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // linkActivated passes the href, which is the encoded file URL built in setFields, not the
    // shown path.
    connect(locationPathControl_, &QLabel::linkActivated, this, &AboutWindow::openLocation);

    auto* details = new QGridLayout;
    details->addWidget(modeLabel_, 0, 0);
    details->addWidget(modeMessage_, 0, 1);
    details->addWidget(locationLabel_, 1, 0);
    details->addWidget(locationPathControl_, 1, 1);
    // Only the value column stretches, so the right-aligned labels stay against their values.
    details->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(appNameMessage_);
    layout->addWidget(versionMessage_);
    layout->addSpacing(12);
    layout->addLayout(details);
    layout->addSpacing(12);
    layout->addWidget(copyrightMessage_);
}

void AboutWindow::setFields(const KVXAboutPanelFields& fields) {
    setWindowTitle(QString::fromStdString(fields.appNameMessage));
    appNameMessage_->setText(QString::fromStdString(fields.appNameMessage));
    versionMessage_->setText(QString::fromStdString(fields.versionMessage));
    modeLabel_->setText(QString::fromStdString(fields.modeLabel));
    modeMessage_->setText(QString::fromStdString(fields.modeMessage));
    locationLabel_->setText(QString::fromStdString(fields.locationLabel));
    copyrightMessage_->setText(QString::fromStdString(fields.copyrightMessage));
    const QString path = QString::fromStdString(fields.locationPath);
    locationPathControl_->setText(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toHtmlEscaped(), path.toHtmlEscaped()));
    locationPathControl_->setToolTip(path);
    // Resizes the window to fit the new texts, which may be longer than the old ones.
    adjustSize();
}

void AboutWindow::showCentred() {
    adjustSize();
    // Falls back to the primary screen when the window has no screen yet. With neither, the window
    // shows where it already is.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        // frameGeometry includes the window frame, so the whole frame is centred on the screen's
        // available area.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

QLabel* AboutWindow::label(const char* fieldName) const {
    // Searches only direct children, where namedLabel put every label; an unknown name gives null.
    return findChild<QLabel*>(QLatin1String(fieldName), Qt::FindDirectChildrenOnly);
}

void AboutWindow::openLocation(const QString& link) { KVXServices::current().workspace->openURL(link.toStdString()); }

}  // namespace vantrel
