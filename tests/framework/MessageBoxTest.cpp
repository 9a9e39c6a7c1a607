// The message-box presenter the framework gives the runtime.
#include <afx/QtAccess.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

TEST(MessageBoxPresenter, ShowsAModalBoxWithCaptionTextAndOneOk) {
    rt::MessageBoxPresenter previous = rt::SetMessageBoxPresenter(AfxQtMessageBoxPresenter());
    QString title, text;
    int buttons = -1;
    bool ownerless = false, modal = false;
    QTimer accept;
    accept.setSingleShot(true);
    QObject::connect(&accept, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        buttons = static_cast<int>(box->buttons().size());
        ownerless = box->parentWidget() == nullptr;
        modal = box->isModal();
        box->button(QMessageBox::Ok)->click();
    });
    accept.start(0);
    int answer = MessageBoxW(NULL, _T("Read DIO error"), _T("Zarvell"), MB_OK);
    rt::SetMessageBoxPresenter(std::move(previous));

    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(title, "Zarvell");
    EXPECT_EQ(text, "Read DIO error");
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(ownerless);
    EXPECT_TRUE(modal);
}
