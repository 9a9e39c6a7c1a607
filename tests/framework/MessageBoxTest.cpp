// SPDX-License-Identifier: MIT
// The message-box presenter the framework gives the runtime.
#include <afx/QtAccess.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The answer when the drive left the box open (the guard closed it).
constexpr int kNotEnded = -77;

// Shows a box through the Qt presenter and runs `drive` on it from inside its modal loop;
// returns the box's answer. A box the drive leaves open is closed with kNotEnded.
int DriveBox(const char16_t* text, const char16_t* caption, UINT type,
             const std::function<void(QDialog* box)>& drive) {
    rt::MessageBoxPresenter previous = rt::SetMessageBoxPresenter(AfxQtMessageBoxPresenter());
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->done(kNotEnded);
    });
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box)
            drive(box);
        else
            ADD_FAILURE() << "no modal box shown";
        guard.start(0);
    });
    start.start(0);
    int answer = MessageBoxW(NULL, text, caption, type);
    rt::SetMessageBoxPresenter(std::move(previous));
    return answer;
}

QPushButton* CaptionClose(QDialog* box) {
    return box->findChild<QPushButton*>("captionClose");
}

} // namespace

TEST(MessageBoxPresenter, ShowsCaptionTextAndOneDefaultOkInAFramelessModalBox) {
    int answer = DriveBox(u"Read DIO error", u"Zarvell", MB_OK, [](QDialog* box) {
        auto* title = box->findChild<QLabel*>("captionTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "Zarvell");
        EXPECT_TRUE(title->isVisible());
        ASSERT_NE(CaptionClose(box), nullptr);
        EXPECT_EQ(CaptionClose(box)->text(), QString(u'\u00D7'));
        auto* text = box->findChild<QLabel*>("messageBoxText");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "Read DIO error");
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        EXPECT_TRUE(text->isVisible());
        // Nothing is clipped: the box is sized to its content.
        EXPECT_GE(text->width(), text->sizeHint().width());
        EXPECT_GE(title->width(), title->sizeHint().width());

        auto* row = box->findChild<QWidget*>("messageBoxButtons");
        ASSERT_NE(row, nullptr);
        QList<QPushButton*> buttons = row->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->text(), "OK");
        EXPECT_TRUE(buttons[0]->isDefault());
        EXPECT_EQ(box->focusWidget(), buttons[0]);

        EXPECT_EQ(box->parentWidget(), nullptr);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(box->windowFlags() & Qt::FramelessWindowHint);
        QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE((box->frameGeometry().center() - screen.center()).manhattanLength(), 2);
        buttons[0]->click();
    });
    EXPECT_EQ(answer, IDOK);
}

TEST(MessageBoxPresenter, ButtonsKeysAndCloseGiveTheAnswer) {
    auto key = [](Qt::Key k) {
        return [k](QDialog* box) {
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, k);
        };
    };
    auto click = [](const char* name) {
        return [name](QDialog* box) {
            auto* button = box->findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    struct Case {
        const char* what;
        UINT type;
        std::function<void(QDialog*)> act;
        int answer;
    } cases[] = {
        {"MB_OK: OK", MB_OK, click("messageBoxOk"), IDOK},
        {"MB_OK: Enter", MB_OK, key(Qt::Key_Return), IDOK},
        {"MB_OK: close button", MB_OK, click("captionClose"), IDOK},
        {"MB_OK: Escape", MB_OK, key(Qt::Key_Escape), IDOK},
        {"MB_OK: closed from outside", MB_OK, [](QDialog* box) { box->close(); }, IDOK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DriveBox(u"Open Port Error", u"Zarvo", c.type, c.act), c.answer) << c.what;
}
