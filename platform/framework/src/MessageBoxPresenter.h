// The runtime's message boxes shown as real modal Qt boxes.
#ifndef AFX_MESSAGE_BOX_PRESENTER_H
#define AFX_MESSAGE_BOX_PRESENTER_H

#include <rt/MessageBox.h>

namespace afx::detail {

// Shows a modal QMessageBox with no owner: caption as title, the text, the buttons of `type`
// (MB_OK: one OK button); returns the pressed button's id (IDOK for MB_OK).
rt::MessageBoxPresenter QtMessageBoxPresenter();

} // namespace afx::detail

#endif
