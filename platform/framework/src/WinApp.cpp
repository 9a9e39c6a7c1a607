// SPDX-License-Identifier: MIT
#include <afx/WinApp.h>

#include "Icons.h"
#include "MessageBoxPresenter.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

// Function-local: the application object registers from static initialisation.
CWinApp*& AppSlot() {
    static CWinApp* app = nullptr;
    return app;
}

} // namespace

CWinApp::CWinApp(LPCTSTR appName) : m_appName(appName) {
    // The first object constructed keeps the slot; a later one is reported and never becomes the
    // application.
    if (AppSlot() != nullptr)
        (void)std::fprintf(stderr, "framework: a second application object is ignored\n");
    else
        AppSlot() = this;
}

CWinApp::~CWinApp() {
    // An ignored second object must not clear the first one's registration.
    if (AppSlot() == this)
        AppSlot() = nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::Run() {
    // With no window to close, the pump would never end.
    bool anyWindow = false;
    // Hidden top-level widgets do not count, since closing windows is what ends the pump.
    for (QWidget* widget : QApplication::topLevelWidgets())
        anyWindow = anyWindow || widget->isVisible();
    if (anyWindow)
        QApplication::exec();
    // The exit code comes from ExitInstance; the value returned by the event loop is dropped.
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT id) const {
    return afx::detail::LoadResourceIcon(id);
}

CWinApp* AfxGetApp() {
    return AppSlot();
}

// Needs the application object to exist already, and returns -1 without one. Otherwise it makes
// sure a Qt application exists, installs the box presenter, and runs InitInstance and then Run.
int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        (void)std::fprintf(stderr,
                           "framework: no application object (a static CWinApp is required)\n");
        return -1;
    }

    std::unique_ptr<QApplication> ownApplication;
    int qtArgc = argc;
    // An application object that already exists is used as it is and left alive on return.
    if (QCoreApplication::instance() == nullptr)
        ownApplication = std::make_unique<QApplication>(qtArgc, argv);

    // The box presenter is ours while the application runs.
    struct PresenterScope {
        rt::MessageBoxPresenter previous;
        PresenterScope()
            : previous(rt::SetMessageBoxPresenter(afx::detail::QtMessageBoxPresenter())) {}
        // Declared after ownApplication, so the previous presenter is back before an application
        // created here is destroyed.
        ~PresenterScope() { rt::SetMessageBoxPresenter(std::move(previous)); }
    } presenter;

    // A false InitInstance skips the pump but still takes its exit code from ExitInstance.
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
