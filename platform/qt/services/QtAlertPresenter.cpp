#include "platform/qt/services/QtAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPushButton>

namespace vantrel {

namespace {
QMessageBox::Icon iconFor(KVXAlert::Style style) {
    switch (style) {
        case KVXAlert::Style::Informational:
            return QMessageBox::Information;
        case KVXAlert::Style::Warning:
            return QMessageBox::Warning;
        case KVXAlert::Style::Critical:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

QList<QAbstractButton*> QtAlertPresenter::fillMessageBox(QMessageBox& box, const KVXAlert& alert) {
    box.setIcon(iconFor(alert.style));
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<std::string> titles = alert.buttons;
    if (titles.empty()) titles.emplace_back("OK");
    // One role for every button keeps them in the given order in every
    // platform layout.
    QList<QAbstractButton*> buttons;
    for (const std::string& title : titles)
        buttons.append(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    return buttons;
}

int QtAlertPresenter::runModal(const KVXAlert& alert) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
    QMessageBox box;
    const QList<QAbstractButton*> buttons = fillMessageBox(box, alert);
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

}  // namespace vantrel
