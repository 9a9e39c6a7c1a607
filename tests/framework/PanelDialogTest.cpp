// SPDX-License-Identifier: MIT
// The panel's dialog, built by a plain CDialog from template 102 of the compiled resources.
#include <afx/QtAccess.h>
#include <afx/res/DialogTemplate.h>
#include <afx/res/ResFormat.h>

#include "GuiTestSupport.h"
#include "resource.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using guitest::RunModal;

namespace {

// The edit fields in template order, read from the compiled template itself.
std::vector<int> EditIdsInTemplateOrder() {
    using namespace afx::res;
    std::vector<ResEntry> entries = ParseResFile(afx::RegisteredResourceBlob());
    // The pointer refers to an element of `entries`, so that vector has to stay alive until the
    // items are read.
    const ResEntry* entry =
        FindResource(entries, ResId::Ordinal(kTypeDialog), ResId::Ordinal(IDD_PANEL));
    std::vector<int> ids;
    // A missing template gives an empty list, which the count of 11 in the first test below turns
    // into a failure.
    if (!entry)
        return ids;
    for (const DialogItem& item : ParseDialogTemplate(entry->data).items)
        if (item.controlClass == ControlClass::Edit)
            ids.push_back(item.id);
    return ids;
}

// Climbs from the widget through its parents to the first one that carries a control id, because
// focus can sit on an inner child of a control. Gives 0 for a null widget or when no ancestor has
// an id.
int IdOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property("afxControlId").isValid())
            return w->property("afxControlId").toInt();
    return 0;
}

} // namespace

TEST(PanelDialog, StartsWithThePortListAndEmptyFields) {
    CDialog dlg(IDD_PANEL);
    RunModal(dlg, [&](QWidget* window) {
        ASSERT_NE(window, nullptr);
        auto* port = qobject_cast<QComboBox*>(AfxControlWidget(&dlg, IDC_COM_PORT));
        ASSERT_NE(port, nullptr);
        QStringList items;
        for (int i = 0; i < port->count(); ++i)
            items << port->itemText(i);
        EXPECT_EQ(items, (QStringList{"COM1:", "COM2:", "COM3:", "COM4:", "COM5:"}));
        // The list is filled but nothing is preselected, hence index -1 with blank text.
        EXPECT_EQ(port->currentIndex(), -1);
        EXPECT_EQ(port->currentText(), "");

        std::vector<int> edits = EditIdsInTemplateOrder();
        // Without this count an empty list would let the loop below pass with nothing checked.
        EXPECT_EQ(edits.size(), 11u);
        for (int id : edits) {
            CString text;
            EXPECT_EQ(dlg.GetDlgItemText(id, text), 0) << id;
            // A text length of 0 does not by itself show that the control exists, so its widget is
            // checked as well.
            EXPECT_NE(qobject_cast<QLineEdit*>(AfxControlWidget(&dlg, id)), nullptr) << id;
        }
        EXPECT_EQ(window->windowTitle(), "Zarvell");
        EXPECT_NE(window->findChild<QPushButton*>("captionOk"), nullptr);
        EXPECT_NE(window->findChild<QPushButton*>("captionClose"), nullptr);
        dlg.EndDialog(IDOK);
    });
}

TEST(PanelDialog, FocusStartsOnThePortBoxAndTabsInTemplateOrder) {
    // With 11 edit fields the full list has 4 + 11 + 1 = 16 entries, which takes 15 Tab presses.
    std::vector<int> expected = {IDC_COM_PORT, IDC_READ, IDC_CLEAR, IDC_WRITE};
    for (int id : EditIdsInTemplateOrder())
        expected.push_back(id);
    expected.push_back(IDC_COM_PORT); // and round again

    CDialog dlg(IDD_PANEL);
    RunModal(dlg, [&](QWidget* window) {
        std::vector<int> seen;
        // The first entry is the focus before any key is pressed, so the loop starts at 1.
        seen.push_back(IdOf(window->focusWidget()));
        for (std::size_t i = 1; i < expected.size(); ++i) {
            QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
            seen.push_back(IdOf(window->focusWidget()));
        }
        EXPECT_EQ(seen, expected);
        dlg.EndDialog(IDOK);
    });
}

TEST(PanelDialog, EnterEscapeAndCaptionButtonsEndIt) {
    // Each `act` has to end the dialog by its own input, since nothing in this test calls
    // EndDialog; `result` is what the modal run must then return.
    struct Case {
        const char* what;
        std::function<void(CDialog&, QWidget*)> act;
        INT_PTR result;
    } cases[] = {
        {"Enter in an edit field",
         [](CDialog& d, QWidget*) {
             // The key goes to an edit field, not to a button, so the dialog ends only if Enter
             // gets past the field.
             QTest::keyClick(AfxControlWidget(&d, IDC_ADDRESS), Qt::Key_Return);
         },
         IDOK},
        {"Escape", [](CDialog&, QWidget* w) { QTest::keyClick(w->focusWidget(), Qt::Key_Escape); },
         IDCANCEL},
        {"caption OK",
         [](CDialog&, QWidget* w) {
             QTest::mouseClick(w->findChild<QPushButton*>("captionOk"), Qt::LeftButton);
         },
         IDOK},
        {"close button",
         [](CDialog&, QWidget* w) {
             QTest::mouseClick(w->findChild<QPushButton*>("captionClose"), Qt::LeftButton);
         },
         IDCANCEL},
    };
    for (const Case& c : cases) {
        // A dialog that has ended is not reused; each case opens its own.
        CDialog dlg(IDD_PANEL);
        EXPECT_EQ(RunModal(dlg, [&](QWidget* w) { c.act(dlg, w); }), c.result) << c.what;
    }
}

namespace {

// Sets the icons and centres the window as the panel's own dialog does.
class IconDlg : public CDialog {
public:
    // The icon is loaded in the body because m_app is declared after m_hIcon and is not yet
    // constructed while m_hIcon is being initialized.
    IconDlg() : CDialog(IDD_PANEL) { m_hIcon = m_app.LoadIcon(IDI_PANEL); }
    HICON m_hIcon;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetIcon(m_hIcon, TRUE);
        SetIcon(m_hIcon, FALSE);
        CenterWindow(GetDesktopWindow());
        // By MFC convention TRUE leaves the initial focus to the framework.
        return TRUE;
    }

private:
    CWinApp m_app;
};

} // namespace

TEST(PanelDialog, CentredOnTheScreenWithBothIcons) {
    IconDlg dlg;
    ASSERT_NE(dlg.m_hIcon, nullptr);
    RunModal(dlg, [&](QWidget* window) {
        QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QRect frame = window->frameGeometry();
        // One pixel of slack covers rounding: a frame of even width cannot sit exactly in the
        // middle of a screen of odd width.
        EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);

        // One handle serves as both the big and the small icon, as it holds images of both sizes.
        EXPECT_EQ(dlg.GetIcon(TRUE), dlg.m_hIcon);
        EXPECT_EQ(dlg.GetIcon(FALSE), dlg.m_hIcon);
        QList<QSize> sizes = window->windowIcon().availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(32, 32))) << sizes.size();
        EXPECT_TRUE(sizes.contains(QSize(16, 16))) << sizes.size();
        dlg.EndDialog(IDOK);
    });
}

TEST(PanelDialog, MissingTemplateReturnsMinusOneAtOnce) {
    // Template 102 exists, so this asks for 1102, which does not.
    CDialog dlg(IDD_PANEL + 1000);
    // Stays false unless the callback runs, so it shows that no window was ever handed to it.
    bool driven = false;
    EXPECT_EQ(RunModal(dlg, [&](QWidget*) { driven = true; }), -1);
    EXPECT_FALSE(driven);
}

TEST(PanelIcon, LoadsBothSizesAndNothingForAMissingGroup) {
    CWinApp app;
    HICON icon = app.LoadIcon(IDI_PANEL);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(app.LoadIcon(IDI_PANEL), icon); // loaded once
    QList<QSize> sizes = AfxIconFromHandle(icon).availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    // Drawing the icon goes further than the size list, which could be right even if no picture
    // could be produced.
    QImage big = AfxIconFromHandle(icon).pixmap(32, 32).toImage();
    EXPECT_FALSE(big.isNull());
    EXPECT_EQ(app.LoadIcon(4321), nullptr);
}
