// SPDX-License-Identifier: MIT
// Controls of a dialog template as Qt widgets, and their texts.
#ifndef AFX_CONTROLS_H
#define AFX_CONTROLS_H

#include <afx/res/DialogTemplate.h>

#include "DialogUnits.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace afx::detail {

// Called with (control id, notification code) when a control notifies its dialog.
using NotifyFn = std::function<void(int id, int code)>;

// The widget for `item`, a child of `client`, placed at the item's rectangle.
QWidget* CreateControl(const res::DialogItem& item, QWidget* client, const DialogFont& font,
                       const NotifyFn& notify);

bool IsTabStop(const res::DialogItem& item);

QString ControlText(const QWidget* control);
void SetControlText(QWidget* control, const QString& text);

// CB_ADDSTRING: appends, or inserts in order for a sorted combo box. False for other controls.
bool AddComboString(QWidget* control, const QString& text);

} // namespace afx::detail

#endif
