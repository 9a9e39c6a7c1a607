// SPDX-License-Identifier: MIT
// Message maps: lookup along the chain, dispatch to the member, and CWnd's WM_COMMAND route.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Two command targets, one derived from the other, append a word to a log string whenever a
// handler runs, so a test can see which member a message map picked. The derived map names the
// base map as its parent, and ids 10, 20 and 30 cover a row found only in the base, one found in
// both and one found only in the derived class. The tests drive them through OnCmdMsg, SendMessage
// and SendCommand, and the last test searches a dialog's map directly.
class BaseTarget : public CWnd {
public:
    std::string log;

protected:
    afx_msg void OnBaseOnly() { log += "base-only "; }
    afx_msg void OnShared() { log += "base-shared "; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseTarget, CWnd)
    ON_COMMAND(10, OnBaseOnly)
    ON_BN_CLICKED(20, OnShared)
END_MESSAGE_MAP()

class DerivedTarget : public BaseTarget {
protected:
    afx_msg void OnDerivedOnly() { log += "derived-only "; }
    afx_msg void OnSharedOverride() { log += "derived-shared "; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedTarget, BaseTarget)
    ON_BN_CLICKED(30, OnDerivedOnly)
    ON_BN_CLICKED(20, OnSharedOverride)
END_MESSAGE_MAP()

} // namespace

TEST(MessageMap, LooksUpAlongTheChainAndCallsTheMember) {
    struct Case {
        UINT id;
        int code;
        BOOL handled;
        const char* log;
    } cases[] = {
        {30, BN_CLICKED, TRUE, "derived-only "},
        {20, BN_CLICKED, TRUE, "derived-shared "}, // the derived row hides the base's
        {10, BN_CLICKED, TRUE, "base-only "},      // found in the base class's table
        {40, BN_CLICKED, FALSE, ""},               // no row anywhere
        {30, 1, FALSE, ""},                        // another notification code
    };
    for (const Case& c : cases) {
        // A fresh target for each case keeps the log down to what this one lookup ran.
        DerivedTarget target;
        EXPECT_EQ(target.OnCmdMsg(c.id, c.code), c.handled) << c.id << "/" << c.code;
        EXPECT_EQ(target.log, c.log) << c.id << "/" << c.code;
    }
}

TEST(MessageMap, BaseObjectSeesOnlyItsOwnRows) {
    BaseTarget target;
    EXPECT_EQ(target.OnCmdMsg(30, BN_CLICKED), FALSE);
    EXPECT_EQ(target.OnCmdMsg(20, BN_CLICKED), TRUE);
    EXPECT_EQ(target.log, "base-shared ");
}

TEST(MessageMap, WmCommandReachesTheHandler) {
    DerivedTarget target;
    // wParam carries the notification code in its high word and the control id in its low word.
    WPARAM clicked = (static_cast<WPARAM>(BN_CLICKED) << 16) | 30;
    EXPECT_EQ(target.SendMessage(WM_COMMAND, clicked, 0), TRUE);
    EXPECT_EQ(target.SendCommand(10), TRUE);
    EXPECT_EQ(target.SendMessage(WM_COMMAND + 1, clicked, 0), 0); // not a command
    // The log is not cleared between the sends, so this string also proves their order and that
    // the third one ran no handler.
    EXPECT_EQ(target.log, "derived-only base-only ");
}

TEST(MessageMap, DialogMapsOkAndCancel) {
    // The temporary dialog is gone after this statement, so the map must not live inside the
    // object.
    const AFX_MSGMAP* map = CDialog(1).GetMessageMap();
    EXPECT_NE(CCmdTarget::FindMessageEntry(map, WM_COMMAND, CN_COMMAND, IDOK), nullptr);
    EXPECT_NE(CCmdTarget::FindMessageEntry(map, WM_COMMAND, CN_COMMAND, IDCANCEL), nullptr);
    EXPECT_EQ(CCmdTarget::FindMessageEntry(map, WM_COMMAND, CN_COMMAND, 3), nullptr);
}
