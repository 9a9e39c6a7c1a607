// SPDX-License-Identifier: MIT
#include "PanelHarness.h"

#include <afx/QtAccess.h>
#include <rt/MessageBox.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ZarvellDlg.h"

// Works a live dialog through Qt events and looks at it only through its widgets. WithPanel starts
// the modal loop and hands a Panel to the test from inside it; Type, Press and Text then find
// their widget through Control, and EditPart gets the line edit out of a field or a combo box.
// Boxes raised during Press collect in boxes_ until ForgetMessageBoxes empties it.
const std::vector<int> kOutputFields = {IDC_DI_VALUE,     IDC_DO_VALUE,      IDC_DI_HIGH_LATCH,
                                        IDC_DI_LOW_LATCH, IDC_DO_HIGH_LATCH, IDC_DO_LOW_LATCH};

Panel::Panel(CIoPanelDlg& dialog) : dialog_(dialog) {}

// An unknown id is recorded as a test failure, but null is still returned, so callers must check.
// qobject_cast turns null into null, which lets EditPart take the result unchecked.
QWidget* Panel::Control(int controlId) const {
    QWidget* widget = AfxControlWidget(&dialog_, controlId);
    EXPECT_NE(widget, nullptr) << "no control " << controlId;
    return widget;
}

static QLineEdit* EditPart(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->lineEdit();
    return qobject_cast<QLineEdit*>(widget);
}

void Panel::Type(int controlId, const QString& text) {
    QLineEdit* edit = EditPart(Control(controlId));
    ASSERT_NE(edit, nullptr) << "control " << controlId << " takes no text";
    edit->setFocus();
    // Selecting and deleting first means that an empty text leaves the field empty, although the
    // loop below then types nothing.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClicks(edit, QString(ch));
            continue;
        }
        // QTest types ASCII only; other characters arrive as a key event carrying the text,
        // as from an input method.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &release);
    }
    ASSERT_EQ(edit->text(), text) << "typing into control " << controlId;
}

void Panel::Fill(const PanelSettings& settings) {
    Type(IDC_COM_PORT, settings.port);
    Type(IDC_BAUD_RATE, settings.baud);
    Type(IDC_ADDRESS, settings.address);
    Type(IDC_DI_TOTAL, settings.diTotal);
    Type(IDC_DO_TOTAL, settings.doTotal);
}

void Panel::Press(int buttonId) {
    auto* button = qobject_cast<QPushButton*>(Control(buttonId));
    ASSERT_NE(button, nullptr) << "control " << buttonId << " is no button";
    // The presenter must be in place before the click and stay until the wait below has ended, or
    // a box raised late in the press would miss boxes_.
    rt::MessageBoxPresenter previous = rt::SetMessageBoxPresenter(
        [this](HWND, std::u16string_view text, std::u16string_view caption, UINT) {
            boxes_.push_back(
                {QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())),
                 QString::fromUtf16(caption.data(), static_cast<qsizetype>(caption.size()))});
            return IDOK;
        });
    QTest::mouseClick(button, Qt::LeftButton);
    // The press runs off the GUI thread; the person sees its end.
    AfxWaitForPress(&dialog_);
    rt::SetMessageBoxPresenter(previous);
}

QString Panel::Text(int controlId) const {
    QLineEdit* edit = EditPart(Control(controlId));
    return edit ? edit->text() : QString();
}

std::map<int, QString> Panel::OutputTexts() const {
    std::map<int, QString> texts;
    for (int id : kOutputFields)
        texts[id] = Text(id);
    return texts;
}

void WithPanel(const std::function<void(Panel&)>& work) {
    CIoPanelDlg dialog;
    Panel panel(dialog);
    bool ran = false;
    // A zero timer fires only once an event loop runs, so the work starts inside DoModal. If the
    // loop never runs, ran stays false and the check at the end fails.
    QTimer::singleShot(0, [&] {
        ran = true;
        work(panel);
        // A failed ASSERT inside the work returns only from the work's own function, so this line
        // is still reached and DoModal can return.
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_TRUE(ran) << "the panel did not open";
}
