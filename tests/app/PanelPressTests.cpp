// SPDX-License-Identifier: MIT
// A press against a module that takes its time: the window goes on painting and answering while
// the library works, takes no second press, and closes only once the press has ended.
#include <gtest/gtest.h>

#include <afx/QtAccess.h>

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "PanelHarness.h"
#include "RecordingModule.h"
#include "ZarvellDlg.h"

using recording::FunctionNames;

namespace {

const std::vector<std::string> kFullRead = {"uart_Open", "qel_ReadDIO", "qel_ReadDIOLatch",
                                            "qel_ReadDIOLatch", "uart_Close"};

// Holds the module in `function` and returns once the press has got there, with the GUI thread
// free. A press on the GUI thread fails here instead of hanging.
void ClickAndHoldIn(QWidget* button, const std::string& function) {
    QEventLoop reached;
    std::atomic<bool> onGuiThread = false;
    recording::HoldAt(function, [&] {
        // Nothing of this frame is touched after the quit is posted: it may be gone by then.
        const bool here = QThread::currentThread() == QCoreApplication::instance()->thread();
        onGuiThread = here;
        if (!here)
            QMetaObject::invokeMethod(&reached, &QEventLoop::quit, Qt::QueuedConnection);
        return !here;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    if (onGuiThread)
        ADD_FAILURE() << "the press ran on the GUI thread";
    else
        reached.exec();
}

QPushButton* Button(CIoPanelDlg& dialog, int id) {
    return qobject_cast<QPushButton*>(AfxControlWidget(&dialog, id));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST(PanelPress, TheWindowPaintsAndAnswersWhileTheModuleWorksAndASecondPressIsIgnored) {
    recording::Script script;
    script.di = 0x5;
    script.diHigh = 0x5;
    recording::Reset(script);
    CIoPanelDlg dialog;
    QTimer::singleShot(0, [&] {
        Panel panel(dialog);
        panel.Fill({});
        ClickAndHoldIn(Button(dialog, IDC_READ), "qel_ReadDIO");
        EXPECT_TRUE(AfxPressRunning(&dialog));
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

        // The loop keeps running: a field repaints, and the accessibility bus gets its answers.
        QWidget* field = AfxControlWidget(&dialog, IDC_DI_VALUE);
        PaintCounter counter;
        field->installEventFilter(&counter);
        field->update();
        QApplication::processEvents();
        EXPECT_GT(counter.paints, 0) << "no repaint during the press";
        QAccessibleInterface* read =
            QAccessible::queryAccessibleInterface(Button(dialog, IDC_READ));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), "Read DIO and Latch Value (HEX)");

        // Presses meanwhile are ignored, not queued; typing does not change what the press reads.
        for (int id : {IDC_READ, IDC_CLEAR, IDC_WRITE})
            QTest::mouseClick(Button(dialog, id), Qt::LeftButton);
        QTest::keyClicks(AfxControlWidget(&dialog, IDC_DI_TOTAL), "9");
        EXPECT_EQ(panel.Text(IDC_DI_TOTAL), "8");

        recording::Release();
        AfxWaitForPress(&dialog);
        EXPECT_FALSE(AfxPressRunning(&dialog));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
        EXPECT_EQ(FunctionNames(), kFullRead);
        EXPECT_EQ(panel.Text(IDC_DI_VALUE), "0x5");
        EXPECT_EQ(panel.Text(IDC_DI_HIGH_LATCH), "0x5");

        // The next press is taken again, and the fields can be typed into.
        panel.Type(IDC_DI_TOTAL, "16");
        panel.Press(IDC_CLEAR);
        EXPECT_EQ(FunctionNames().size(), kFullRead.size() + 3);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

TEST(PanelPress, ClosingDuringAPressWaitsForItToEndThenCloses) {
    struct Close {
        const char* how;
        std::function<void(QWidget* window)> act;
    } closes[] = {
        {"Escape", [](QWidget* w) { QTest::keyClick(w->focusWidget(), Qt::Key_Escape); }},
        {"the caption's close button",
         [](QWidget* w) {
             QTest::mouseClick(w->findChild<QPushButton*>("captionClose"), Qt::LeftButton);
         }},
    };
    for (const Close& close : closes) {
        recording::Reset({});
        CIoPanelDlg dialog;
        bool shownAfterClose = false;
        QTimer::singleShot(0, [&] {
            Panel(dialog).Fill({});
            ClickAndHoldIn(Button(dialog, IDC_READ), "qel_ReadDIOLatch");
            QWidget* window = AfxWindowWidget(&dialog);
            close.act(window);
            QApplication::processEvents();
            shownAfterClose = window->isVisible();
            recording::Release();
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << close.how;
        EXPECT_TRUE(shownAfterClose) << close.how << ": closed in the middle of the press";
        EXPECT_EQ(FunctionNames(), kFullRead) << close.how << ": the press did not finish";
    }
}
