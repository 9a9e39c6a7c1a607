// SPDX-License-Identifier: MIT
// Dialogs built from small hand-made templates: controls and styles, texts, keys, commands, and
// templates that must be refused.
#include <afx/QtAccess.h>

#include "GuiTestSupport.h"
#include "ResBytes.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <random>
#include <string>

using guitest::RunModal;
using guitest::ScopedResources;

namespace {

constexpr UINT kDialogId = 200;
constexpr int kCombo = 1000;
constexpr int kGo = 1001;
constexpr int kEdit = 1002;
constexpr int kReadOnly = 1003;
constexpr int kNote = 1004;

const std::uint32_t kDialogStyle = 0x90C800C0; // popup, visible, caption, sysmenu, frame, font
const std::uint32_t kCaptionOkButton = 0x80000000;
const std::uint32_t kComboStyle = 0x50210102;  // drop-down, sorted, vscroll, tab stop
const std::uint32_t kButtonStyle = 0x50010000; // push button, tab stop
const std::uint32_t kEditStyle = 0x50810080;   // border, auto-hscroll, tab stop
const std::uint32_t kStaticStyle = 0x50020000; // left, group
const std::uint16_t kButton = 0x80, kEditClass = 0x81, kStatic = 0x82, kComboClass = 0x85;

restest::ByteVec FixtureDialog() {
    return restest::Dialog(
        kDialogStyle, kCaptionOkButton, 160, 90, u"Fixture",
        {
            {kComboStyle, 0, 5, 5, 60, 40, kCombo, kComboClass, u""},
            {kButtonStyle, 0, 70, 5, 40, 14, kGo, kButton, u"&Go"},
            {kEditStyle, 0, 5, 25, 60, 13, kEdit, kEditClass, u""},
            {kStaticStyle, 0x200, 5, 45, 80, 30, kNote, kStatic, u"Step:\n   indented  text"},
            {kEditStyle | 0x800, 0, 90, 25, 60, 13, kReadOnly, kEditClass, u""},
        });
}

restest::ByteVec FixtureResources(const restest::ByteVec& dialog = FixtureDialog(),
                                  const restest::ByteVec& init = restest::DialogInit(
                                      {{kCombo, 0x0403, restest::Utf16Bytes(u"b;C;a;")}})) {
    return restest::ResFile({restest::Entry(std::uint16_t{5}, std::uint16_t{kDialogId}, dialog),
                             restest::Entry(std::uint16_t{240}, std::uint16_t{kDialogId}, init)});
}

// Records what reached the dialog's handlers.
class FixtureDlg : public CDialog {
public:
    FixtureDlg() : CDialog(kDialogId) {}
    std::string log;

    void OnOK() override {
        log += "ok ";
        CDialog::OnOK();
    }
    void OnCancel() override {
        log += "cancel ";
        CDialog::OnCancel();
    }

protected:
    afx_msg void OnGo() { log += "go "; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FixtureDlg, CDialog)
    ON_BN_CLICKED(kGo, OnGo)
END_MESSAGE_MAP()

QWidget* Control(CDialog& dlg, int id) {
    return AfxControlWidget(&dlg, id);
}

} // namespace

TEST(FixtureDialog, ControlsFollowTheTemplate) {
    ScopedResources resources(FixtureResources());
    CDialog dlg(kDialogId);
    INT_PTR result = RunModal(dlg, [&](QWidget* window) {
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(window->windowTitle(), "Fixture");

        auto* combo = qobject_cast<QComboBox*>(Control(dlg, kCombo));
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isEditable());
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, (QStringList{"a", "b", "C"})); // CBS_SORT, without regard to case
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(combo->currentText(), "");

        auto* go = qobject_cast<QPushButton*>(Control(dlg, kGo));
        ASSERT_NE(go, nullptr);
        EXPECT_FALSE(go->autoDefault());
        EXPECT_FALSE(go->isDefault());
        EXPECT_EQ(go->objectName(), "control_1001");
        EXPECT_EQ(go->property("afxControlId").toInt(), kGo);

        auto* edit = qobject_cast<QLineEdit*>(Control(dlg, kEdit));
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->hasFrame());
        EXPECT_FALSE(edit->isReadOnly());
        EXPECT_GE(edit->maxLength(), 1 << 20); // no practical length limit
        EXPECT_TRUE(qobject_cast<QLineEdit*>(Control(dlg, kReadOnly))->isReadOnly());

        auto* note = qobject_cast<QLabel*>(Control(dlg, kNote));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), "Step:\n   indented  text"); // line feed and blanks kept
        EXPECT_EQ(note->textFormat(), Qt::PlainText);
        EXPECT_TRUE(note->wordWrap());
        EXPECT_EQ(note->frameShadow(), QFrame::Sunken); // WS_EX_CLIENTEDGE
        EXPECT_EQ(note->focusPolicy(), Qt::NoFocus);

        // Every control sits where the template puts it, in one set of base units taken from
        // the client area (160 x 90 units).
        QWidget* client = edit->parentWidget();
        double unitX = client->width() / 160.0, unitY = client->height() / 90.0;
        EXPECT_NEAR(edit->x(), 5 * unitX, 1.0);
        EXPECT_NEAR(edit->y(), 25 * unitY, 1.0);
        EXPECT_NEAR(edit->width(), 60 * unitX, 1.0);
        EXPECT_NEAR(edit->height(), 13 * unitY, 1.0);
        EXPECT_NEAR(combo->height(), 13 * unitY, 1.0); // closed: one line, not the list's 40
        EXPECT_NEAR(go->x(), 70 * unitX, 1.0);
        // The client area is below the caption bar, inside the window.
        EXPECT_GT(client->mapTo(window, QPoint(0, 0)).y(), 10);
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(result, IDOK);
}

TEST(FixtureDialog, GetDlgItemTextCopiesAtMostCountMinusOne) {
    ScopedResources resources(FixtureResources());
    CDialog dlg(kDialogId);
    RunModal(dlg, [&](QWidget*) {
        dlg.SetDlgItemText(kEdit, _T("123456789012"));
        struct Case {
            int id;
            int count;
            int copied;
            std::u16string text; // what the buffer holds up to its terminator
        } cases[] = {
            {kEdit, 10, 9, u"123456789"},      {kEdit, 13, 12, u"123456789012"},
            {kEdit, 12, 11, u"12345678901"},   {kEdit, 1, 0, u""},
            {kEdit, 100, 12, u"123456789012"}, {4242, 10, 0, u""}, // unknown id reads ""
        };
        for (const Case& c : cases) {
            WCHAR buffer[128];
            std::fill(std::begin(buffer), std::end(buffer), u'#');
            EXPECT_EQ(dlg.GetDlgItemText(c.id, buffer, c.count), c.copied) << c.count;
            EXPECT_EQ(std::u16string(buffer), c.text) << c.count;
            // Nothing is written past the terminator.
            EXPECT_EQ(buffer[c.copied + 1], u'#') << c.count;
        }
        for (int count : {0, -3}) {
            WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
            EXPECT_EQ(dlg.GetDlgItemText(kEdit, buffer, count), 0);
            EXPECT_EQ(buffer[0], u'#') << count; // nothing written at all
        }
        CString whole;
        EXPECT_EQ(dlg.GetDlgItemText(kEdit, whole), 12);
        EXPECT_TRUE(whole == _T("123456789012"));

        // The combo box's text is its edit part; setting it picks no list item.
        dlg.SetDlgItemText(kCombo, _T("COM7:"));
        EXPECT_EQ(dlg.GetDlgItemText(kCombo, whole), 5);
        EXPECT_TRUE(whole == _T("COM7:"));
        EXPECT_EQ(qobject_cast<QComboBox*>(Control(dlg, kCombo))->currentIndex(), -1);
        dlg.SetDlgItemText(kNote, _T("x"));
        EXPECT_EQ(qobject_cast<QLabel*>(Control(dlg, kNote))->text(), "x");
        dlg.EndDialog(IDOK);
    });
    // After DoModal the window is gone: the texts read empty.
    WCHAR buffer[8] = {u'#'};
    EXPECT_EQ(dlg.GetDlgItemText(kEdit, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST(FixtureDialog, KeysAndCaptionButtonsEndTheDialog) {
    ScopedResources resources(FixtureResources());
    struct Case {
        const char* what;
        std::function<void(FixtureDlg&, QWidget*)> act;
        INT_PTR result;
        const char* log;
    } cases[] = {
        {"Enter in an edit field",
         [](FixtureDlg& d, QWidget*) { QTest::keyClick(Control(d, kEdit), Qt::Key_Return); }, IDOK,
         "ok "},
        {"Enter in the combo box",
         [](FixtureDlg& d, QWidget*) { QTest::keyClick(Control(d, kCombo), Qt::Key_Enter); }, IDOK,
         "ok "},
        {"Escape",
         [](FixtureDlg& d, QWidget*) { QTest::keyClick(Control(d, kEdit), Qt::Key_Escape); },
         IDCANCEL, "cancel "},
        {"caption OK",
         [](FixtureDlg&, QWidget* w) {
             QTest::mouseClick(w->findChild<QPushButton*>("captionOk"), Qt::LeftButton);
         },
         IDOK, "ok "},
        {"caption close",
         [](FixtureDlg&, QWidget* w) {
             QTest::mouseClick(w->findChild<QPushButton*>("captionClose"), Qt::LeftButton);
         },
         IDCANCEL, "cancel "},
        {"closing the window", [](FixtureDlg&, QWidget* w) { w->close(); }, IDCANCEL, "cancel "},
        {"Enter on a focused push button clicks it",
         [](FixtureDlg& d, QWidget*) {
             Control(d, kGo)->setFocus();
             QTest::keyClick(Control(d, kGo), Qt::Key_Return);
         },
         guitest::kNotEnded, "go "},
        {"clicking a button reaches its handler only",
         [](FixtureDlg& d, QWidget*) { QTest::mouseClick(Control(d, kGo), Qt::LeftButton); },
         guitest::kNotEnded, "go "},
    };
    for (const Case& c : cases) {
        FixtureDlg dlg;
        EXPECT_EQ(RunModal(dlg, [&](QWidget* w) { c.act(dlg, w); }), c.result) << c.what;
        EXPECT_EQ(dlg.log, c.log) << c.what;
    }
}

TEST(FixtureDialog, TypingGoesToTheEditPartUnchanged) {
    ScopedResources resources(FixtureResources());
    CDialog dlg(kDialogId);
    RunModal(dlg, [&](QWidget*) {
        // No completion from the list ("a"...) and nothing added to it on Enter.
        QTest::keyClicks(Control(dlg, kCombo), "aX");
        CString text;
        dlg.GetDlgItemText(kCombo, text);
        EXPECT_TRUE(text == _T("aX"));
        QTest::keyClick(Control(dlg, kCombo), Qt::Key_Return);
        EXPECT_EQ(qobject_cast<QComboBox*>(Control(dlg, kCombo))->count(), 3);
    });
}

TEST(FixtureDialog, DraggingTheCaptionMovesTheWindow) {
    ScopedResources resources(FixtureResources());
    CDialog dlg(kDialogId);
    RunModal(dlg, [&](QWidget* window) {
        QWidget* caption = window->findChild<QWidget*>("captionTitle");
        ASSERT_NE(caption, nullptr);
        QWidget* bar = caption->parentWidget();
        QPoint before = window->pos();
        QPoint at(5, 5);
        QTest::mousePress(bar, Qt::LeftButton, {}, at);
        QPoint to = at + QPoint(40, 25);
        QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
        EXPECT_EQ(window->pos(), before + QPoint(40, 25));
        dlg.EndDialog(IDOK);
    });
}

TEST(FixtureDialog, BadTemplatesReturnMinusOneWithoutShowing) {
    restest::ByteVec truncated = FixtureDialog();
    truncated.resize(truncated.size() - 3);
    struct Case {
        const char* what;
        restest::ByteVec resources;
        UINT id;
    } cases[] = {
        {"no such template", FixtureResources(), 9999},
        {"truncated template", FixtureResources(truncated), kDialogId},
        {"unknown control class",
         FixtureResources(
             restest::Dialog(kDialogStyle, 0, 50, 50, u"T",
                             {{kButtonStyle, 0, 0, 0, 5, 5, 1, u"SysListView32", u""}})),
         kDialogId},
        {"dialog-init without its end", FixtureResources(FixtureDialog(), {0xE8, 0x03, 0x03}),
         kDialogId},
        {"resources not a .res", {1, 2, 3, 4, 5, 6, 7, 8}, kDialogId},
    };
    for (const Case& c : cases) {
        ScopedResources resources(c.resources);
        CDialog dlg(c.id);
        bool driven = false;
        EXPECT_EQ(RunModal(dlg, [&](QWidget*) { driven = true; }), -1) << c.what;
        EXPECT_FALSE(driven) << c.what << ": the modal loop ran";
        EXPECT_EQ(AfxWindowWidget(&dlg), nullptr);
    }
}

namespace {

class EndsInInit : public CDialog {
public:
    EndsInInit() : CDialog(kDialogId) {}
    bool sawWindow = false;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        sawWindow = AfxWindowWidget(this) != nullptr && !AfxWindowWidget(this)->isVisible();
        EndDialog(42);
        return TRUE;
    }
};

} // namespace

TEST(FixtureDialog, EndDialogInOnInitDialogReturnsAtOnce) {
    ScopedResources resources(FixtureResources());
    EndsInInit dlg;
    bool driven = false;
    EXPECT_EQ(RunModal(dlg, [&](QWidget*) { driven = true; }), 42);
    EXPECT_TRUE(dlg.sawWindow); // controls exist, window not yet shown, during OnInitDialog
    EXPECT_FALSE(driven);
}

TEST(FixtureDialog, CorruptTemplatesOpenOrAreRefused) {
    // Seeded corruptions of the template's fields (styles, sizes, classes, counts): each either
    // opens a window that ends normally or is refused with -1; none may crash.
    std::mt19937 random(102);
    const restest::ByteVec good = FixtureDialog();
    int opened = 0, refused = 0;
    for (int round = 0; round < 150; ++round) {
        restest::ByteVec bytes = good;
        for (int i = 0; i < 3; ++i)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        ScopedResources resources(FixtureResources(bytes));
        CDialog dlg(kDialogId);
        INT_PTR result = RunModal(dlg, [&](QWidget*) { dlg.EndDialog(IDOK); });
        ASSERT_TRUE(result == IDOK || result == -1) << round;
        (result == IDOK ? opened : refused)++;
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}
