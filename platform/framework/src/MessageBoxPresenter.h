// SPDX-License-Identifier: MIT
// The runtime's message boxes shown as real modal Qt boxes.
#ifndef AFX_MESSAGE_BOX_PRESENTER_H
#define AFX_MESSAGE_BOX_PRESENTER_H

#include <rt/MessageBox.h>

namespace afx::detail {

// Shows an application-modal box with no owner, drawn like the framework's dialogs: the caption
// in its own caption bar with a close button, the text (plain), the buttons of `type` (MB_OK:
// one OK button, the default); returns the pressed button's id (IDOK for MB_OK). Enter answers
// the default button; Escape and the close button give IDCANCEL when there is a Cancel button,
// else IDOK.
rt::MessageBoxPresenter QtMessageBoxPresenter();

} // namespace afx::detail

#endif
