// SPDX-License-Identifier: MIT
// Opens the panel's dialog (template 102) on the real platform, saves a picture of the shown
// window and closes it. Usage: panel-screenshot OUT.png
#include <afx/QtAccess.h>

#include "resource.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

class ShotDlg : public CDialog {
public:
    ShotDlg() : CDialog(IDD_PANEL) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CenterWindow(GetDesktopWindow());
        return TRUE;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("panel.png");

    ShotDlg dlg;
    bool saved = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* window = AfxWindowWidget(&dlg)) {
            saved = window->isVisible() && window->grab().save(out, "PNG");
            std::printf("%s: %dx%d window on %s\n", qPrintable(out), window->width(),
                        window->height(), qPrintable(QGuiApplication::platformName()));
        }
        dlg.EndDialog(IDOK);
    });
    INT_PTR result = dlg.DoModal();
    if (!saved || result != IDOK) {
        (void)std::fprintf(stderr, "panel-screenshot: no picture (DoModal returned %d)\n",
                           static_cast<int>(result));
        return 1;
    }
    return 0;
}
