/*
 * These tests check the Qt alert presenter by driving its modal QMessageBox from the inside. A
 * zero-delay timer is queued before runModal. It can only fire once the box's nested event loop
 * runs, and it then reads what the box shows and clicks a button or sends a key. The first test
 * covers the icon for each style, the two texts, the left-to-right button order, the default
 * button and the returned index, including an empty button list that shows a single OK. The second
 * test covers Escape with a Cancel button, with a single button, and with neither.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/qt/services/QtAlertPresenter.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// This holds what the running box displayed, captured inside the timer callback. Buttons are
// recorded in on-screen order by sorting on x, because the order of QMessageBox::buttons() need
// not match the screen.
struct Shown {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString informativeText;
    std::vector<std::string> buttonsLeftToRight;
    std::string defaultButton;
};

TEST(QtAlertPresenter, ShowsTheStyleAndTheButtonsInOrderAndAnswersTheChosenIndex) {
    test::qtTestApplication();
    struct Case {
        KVXAlert::Style style;
        QMessageBox::Icon icon;
        std::vector<std::string> buttons;
        int choice;
        std::vector<std::string> expectedButtons;
    };
    const std::vector<Case> cases = {
        {KVXAlert::Style::Informational,
         QMessageBox::Information,
         {"Open web page", "Cancel"},
         0,
         {"Open web page", "Cancel"}},
        {KVXAlert::Style::Warning, QMessageBox::Warning, {"One", "Two", "Three"}, 2, {"One", "Two", "Three"}},
        {KVXAlert::Style::Critical, QMessageBox::Critical, {"Quit", "Continue"}, 1, {"Quit", "Continue"}},
        {KVXAlert::Style::Informational, QMessageBox::Information, {}, 0, {"OK"}},
    };
    QtAlertPresenter presenter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedButtons.front());
        // Once the alert runs: record what it shows, click the chosen button.
        Shown shown;
        // singleShot(0) only queues the callback, and nothing runs it until runModal enters its
        // event loop. By then the box is the active modal widget.
        QTimer::singleShot(0, [&shown, &c] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown.icon = box->icon();
            shown.text = box->text();
            shown.informativeText = box->informativeText();
            QList<QAbstractButton*> buttons = box->buttons();
            std::sort(buttons.begin(), buttons.end(),
                      [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
            for (QAbstractButton* b : buttons) shown.buttonsLeftToRight.push_back(b->text().toStdString());
            if (box->defaultButton()) shown.defaultButton = box->defaultButton()->text().toStdString();
            // The choice indexes the list sorted by x, so it is an on-screen position. For
            // example, Warning with One, Two, Three and choice 2 clicks Three, and runModal must
            // return 2.
            buttons.at(c.choice)->click();
        });
        KVXAlert alert{c.style, "Unknown operating system version", "Details follow.", c.buttons};
        EXPECT_EQ(presenter.runModal(alert), c.choice);
        EXPECT_EQ(shown.icon, c.icon);
        EXPECT_EQ(shown.text, QStringLiteral("Unknown operating system version"));
        EXPECT_EQ(shown.informativeText, QStringLiteral("Details follow."));
        EXPECT_EQ(shown.buttonsLeftToRight, c.expectedButtons);
        // The first given button is the default. With no buttons given, that is the OK the
        // presenter adds.
        EXPECT_EQ(shown.defaultButton, c.expectedButtons.front());
    }
}

TEST(QtAlertPresenter, EscapeChoosesCancelWhereThereIsOne) {
    test::qtTestApplication();
    struct Case {
        std::vector<std::string> buttons;
        int answer;  // after Escape; -1: the alert stays until a button is clicked
    };
    const std::vector<Case> cases = {
        {{"Connect", "Cancel", "Skip This Version"}, 1},
        {{"OK"}, 0},
        {{"Quit", "Continue"}, -1},
    };
    QtAlertPresenter presenter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons.front());
        bool stayed = false;
        // Escape is sent to the running box, and a second zero-delay callback then checks whether
        // the key closed it.
        QTimer::singleShot(0, [&stayed] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, Qt::Key_Escape);
            // Still open: the test ends it with the last button.
            QTimer::singleShot(0, [&stayed, box = QPointer<QMessageBox>(box)] {
                // QPointer becomes null if the box was deleted, so a box closed by Escape is
                // skipped whether it was destroyed or only hidden.
                if (!box || !box->isVisible()) return;
                stayed = true;
                box->buttons().last()->click();
            });
        });
        const int answer = presenter.runModal(KVXAlert{KVXAlert::Style::Informational, "Title", "Text", c.buttons});
        // For Quit/Continue, Escape must leave the box open. The test then clicks the last button,
        // Continue, and the answer that produces is not checked.
        if (c.answer < 0) {
            EXPECT_TRUE(stayed);
        } else {
            EXPECT_FALSE(stayed);
            EXPECT_EQ(answer, c.answer);
        }
    }
}

}  // namespace
