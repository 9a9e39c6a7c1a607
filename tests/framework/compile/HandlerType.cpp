// SPDX-License-Identifier: MIT
// Compiled by the tests only: a handler must be `void (Class::*)()`. With
// AFX_TEST_WRONG_HANDLER the map names a handler taking an argument, which must not compile.
#include <afxwin.h>

class Target : public CCmdTarget {
public:
    void OnGood() {}
    void OnWrong(int) {}

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Target, CCmdTarget)
#ifdef AFX_TEST_WRONG_HANDLER
    ON_BN_CLICKED(1, OnWrong)
#else
    ON_BN_CLICKED(1, OnGood)
#endif
END_MESSAGE_MAP()
