// SPDX-License-Identifier: MIT
#include <rt/Runtime.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks that MessageBoxW hands its arguments to the installed presenter and returns the
// presenter's answer, and that without one the box goes to stderr. SetMessageBoxPresenter()
// returns the presenter it replaces, so whoever installs one must give the old one back, innermost
// first; RecordingPresenter does so by scope, the other tests by hand.
struct ShownBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

// Records every box and answers IDOK, as the panel's tests do; restores the previous presenter.
class RecordingPresenter {
public:
    // The lambda keeps this, so the object must not be copied or moved while installed. boxes is
    // declared before previous_ and thus already exists when the presenter goes live. The views
    // are copied into strings because they need not outlast the call.
    RecordingPresenter()
        : previous_(rt::SetMessageBoxPresenter(
              [this](HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
                  boxes.push_back({owner, std::u16string(text), std::u16string(caption), type});
                  return IDOK;
              })) {}
    ~RecordingPresenter() { rt::SetMessageBoxPresenter(std::move(previous_)); }
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    std::vector<ShownBox> boxes;

private:
    rt::MessageBoxPresenter previous_;
};

TEST(MessageBox, ReachesTheInstalledPresenter) {
    RecordingPresenter recorder;
    EXPECT_EQ(MessageBoxW(NULL, _T("Open Port Error"), _T("Zarvell"), MB_OK), IDOK);
    // Null text and caption reach the presenter as empty views.
    EXPECT_EQ(MessageBoxW(NULL, nullptr, nullptr, MB_OK), IDOK);
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[0].owner, nullptr);
    EXPECT_EQ(recorder.boxes[0].text, u"Open Port Error");
    EXPECT_EQ(recorder.boxes[0].caption, u"Zarvell");
    EXPECT_EQ(recorder.boxes[0].type, MB_OK);
    EXPECT_TRUE(recorder.boxes[1].text.empty());
    EXPECT_TRUE(recorder.boxes[1].caption.empty());
}

TEST(MessageBox, PresentersNestAndTheAnswerComesBack) {
    RecordingPresenter outer;
    {
        // Replaces the outer recorder rather than adding to it: "inner" is answered here with
        // IDCANCEL, so the recorder ends up with one box.
        auto previous = rt::SetMessageBoxPresenter(
            [](HWND, std::u16string_view, std::u16string_view, UINT) { return IDCANCEL; });
        EXPECT_EQ(MessageBoxW(NULL, _T("inner"), _T("c"), MB_OK), IDCANCEL);
        rt::SetMessageBoxPresenter(std::move(previous));
    }
    EXPECT_EQ(MessageBoxW(NULL, _T("outer"), _T("c"), MB_OK), IDOK);
    ASSERT_EQ(outer.boxes.size(), 1u);
    EXPECT_EQ(outer.boxes[0].text, u"outer");
}

TEST(MessageBox, DefaultWritesCaptionAndTextToStderr) {
    // An empty presenter selects the default, which writes "caption: text" in UTF-8 and answers
    // IDOK.
    auto previous = rt::SetMessageBoxPresenter({});
    testing::internal::CaptureStderr();
    const int answer = MessageBoxW(NULL, _T("Write DO error \u00A1"), _T("Zarvell"), MB_OK);
    const std::string written = testing::internal::GetCapturedStderr();
    rt::SetMessageBoxPresenter(std::move(previous));
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(written, "Zarvell: Write DO error \xC2\xA1\n");
}

} // namespace
