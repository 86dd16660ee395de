#include "platform/qt/services/QtAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPushButton>

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"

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
// A button titled "Cancel", in English or in the program's language.
bool isCancelTitle(const std::string& title) {
    return title == "Cancel" ||
           title == KVXServices::current().mainBundle->localizedString("Cancel", "Cancel", "KVXApplicationSupport");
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
    // Escape chooses "Cancel" (an alert with one button closes with it anyway).
    for (qsizetype i = 0; i < buttons.size(); ++i)
        if (isCancelTitle(titles[static_cast<std::size_t>(i)])) box.setEscapeButton(buttons[i]);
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
