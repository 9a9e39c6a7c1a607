// SPDX-License-Identifier: MIT
// AfxWinMain with an application object: InitInstance's answer decides the message pump, and
// the runtime's boxes are Qt boxes while the application runs.
#include <afx/QtAccess.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp(_T("Test")) {}

    BOOL answer = FALSE;
    bool pump = false; // show a window and quit from the pump
    int exitCode = 0;
    std::string log;
    QString boxTitle;

    BOOL InitInstance() override {
        log += "init ";
        QTimer::singleShot(0, [this] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                boxTitle = box->windowTitle();
                box->accept();
            }
        });
        MessageBoxW(NULL, _T("text"), _T("From InitInstance"), MB_OK);
        if (pump) {
            m_window = std::make_unique<QWidget>();
            m_window->show();
            QTimer::singleShot(0, [this] {
                log += "pumped ";
                m_window->close();
            });
        }
        return answer;
    }
    int ExitInstance() override {
        log += "exit ";
        m_window.reset();
        return exitCode;
    }

private:
    std::unique_ptr<QWidget> m_window;
};

TestApp theApp; // the one application object, registered by static initialisation

} // namespace

TEST(AfxWinMain, FindsTheStaticObject) {
    EXPECT_EQ(AfxGetApp(), &theApp);
    EXPECT_TRUE(theApp.GetAppName() == _T("Test"));
}

TEST(AfxWinMain, InitInstanceFalseSkipsThePump) {
    theApp.answer = FALSE;
    theApp.pump = false;
    theApp.exitCode = 7;
    theApp.log.clear();
    char name[] = "app";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AfxWinMain(1, argv), 7);
    EXPECT_EQ(theApp.log, "init exit ");
    EXPECT_EQ(theApp.boxTitle, "From InitInstance"); // a real box, not the stderr default
}

TEST(AfxWinMain, InitInstanceTrueRunsThePumpThenExitInstance) {
    theApp.answer = TRUE;
    theApp.pump = true;
    theApp.exitCode = 3;
    theApp.log.clear();
    char name[] = "app";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AfxWinMain(1, argv), 3);
    EXPECT_EQ(theApp.log, "init pumped exit ");
}

TEST(AfxWinMain, RestoresThePresenterAfterwards) {
    theApp.answer = FALSE;
    theApp.pump = false;
    char name[] = "app";
    char* argv[] = {name, nullptr};
    AfxWinMain(1, argv);
    // The default presenter answers without any box.
    EXPECT_EQ(MessageBoxW(NULL, _T("after"), _T("stderr"), MB_OK), IDOK);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
