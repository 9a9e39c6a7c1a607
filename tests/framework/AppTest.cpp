// SPDX-License-Identifier: MIT
// AfxWinMain with an application object: InitInstance's answer decides the message pump, and
// the runtime's boxes are Qt boxes while the application runs.
#include <afx/QtAccess.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One run of AfxWinMain: what InitInstance answers, whether a window then goes through the pump,
// what ExitInstance returns, and the calls seen.
struct WinMainRun {
    const char* name;
    BOOL answer;
    bool pump;
    int exitCode;
    const char* log;
};

void PrintTo(const WinMainRun& run, std::ostream* os) {
    *os << run.name;
}

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp(_T("Test")) {}

    // Each run starts from nothing a previous one left.
    void Prepare(const WinMainRun& run) {
        run_ = run;
        log.clear();
        boxTitle.clear();
    }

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
        if (run_.pump) {
            m_window = std::make_unique<QWidget>();
            m_window->show();
            QTimer::singleShot(0, [this] {
                log += "pumped ";
                m_window->close();
            });
        }
        return run_.answer;
    }
    int ExitInstance() override {
        log += "exit ";
        m_window.reset();
        return run_.exitCode;
    }

private:
    WinMainRun run_{};
    std::unique_ptr<QWidget> m_window;
};

TestApp theApp; // the one application object, registered by static initialisation

TEST(AfxWinMain, FindsTheStaticObject) {
    EXPECT_EQ(AfxGetApp(), &theApp);
    EXPECT_TRUE(theApp.GetAppName() == _T("Test"));
}

class AfxWinMainRun : public ::testing::TestWithParam<WinMainRun> {};

TEST_P(AfxWinMainRun, ReturnsExitInstanceShowsRealBoxesAndRestoresThePresenter) {
    const WinMainRun& run = GetParam();
    theApp.Prepare(run);
    char name[] = "app";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AfxWinMain(1, argv), run.exitCode);
    EXPECT_EQ(theApp.log, run.log);
    EXPECT_EQ(theApp.boxTitle, "From InitInstance"); // a real box, not the stderr default

    // Afterwards the default presenter answers without any box; one left behind is answered
    // here and reported rather than waited on.
    bool boxShown = false;
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&boxShown] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close();
        }
    });
    answer.start(0);
    EXPECT_EQ(MessageBoxW(NULL, _T("after"), _T("stderr"), MB_OK), IDOK);
    EXPECT_FALSE(boxShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(InitInstance, AfxWinMainRun,
                         ::testing::Values(WinMainRun{"FalseSkipsThePump", FALSE, false, 7,
                                                      "init exit "},
                                           WinMainRun{"TrueRunsThePumpThenExitInstance", TRUE, true,
                                                      3, "init pumped exit "}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
