// SPDX-License-Identifier: MIT
// The runtime's message boxes shown as real modal Qt boxes.
#ifndef AFX_MESSAGE_BOX_PRESENTER_H
#define AFX_MESSAGE_BOX_PRESENTER_H

#include <rt/MessageBox.h>

namespace afx::detail {

// Shows an application-modal MB_OK box with no owner, drawn like the framework's dialogs: the
// caption in its own caption bar with a close button, the text (plain), one OK button, the
// default. OK, Enter, Escape and the close button all answer IDOK.
rt::MessageBoxPresenter QtMessageBoxPresenter();

} // namespace afx::detail

#endif
