// SPDX-License-Identifier: MIT
#include "Controls.h"

#include "QtText.h"
#include "WindowStyles.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace afx::detail {

namespace {

using res::ControlClass;

// The closed combo box is one line high; the template's height includes its drop-down list.
constexpr int kComboClosedHeightUnits = 13;

// Turns the items of a dialog template into Qt widgets and gives one way to read and write their
// texts. CreateControl picks a builder by control class, then sets what all controls share: font,
// place, name, id, state and focus policy. Of the builders only the push button's gets the notify
// callback. The text functions take a plain QWidget and find its kind by cast, doing nothing for
// kinds they don't know. The sort style reaches AddComboString as the dynamic property named here.
const char* const kSortedProperty = "afxSorted";

// An ordinal title is a number, not text, so the control starts with an empty text.
QString TitleText(const res::DialogItem& item) {
    return item.title.isOrdinal ? QString() : ToQString(item.title.name);
}

// Statics show '&' as a mnemonic marker unless SS_NOPREFIX; "&&" is a literal '&'.
QString StripPrefix(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the marker and copies the character after it unseen, so "&Name" becomes "Name" and
        // "A&&B" becomes "A&B". A single '&' at the very end has nothing to mark and is dropped
        // below.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        } else if (text[i] == u'&') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Push buttons only: the templates have no check boxes, radio buttons or group boxes.
QWidget* CreateButton(const res::DialogItem& item, QWidget* client, const NotifyFn& notify) {
    // No default push button: Enter is the dialog's, as the template has none either.
    auto* button = new QPushButton(TitleText(item), client);
    button->setAutoDefault(false);
    button->setDefault(false);
    // The click handler copies the id and the callback, because it runs long after this call, when
    // the item reference may no longer be valid.
    const int id = item.id;
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [notify, id] { notify(id, 0 /* BN_CLICKED */); });
    return button;
}

QWidget* CreateEdit(const res::DialogItem& item, QWidget* client) {
    auto* edit = new QLineEdit(TitleText(item), client);
    edit->setFrame((item.style & kWsBorder) != 0 || (item.exStyle & kWsExClientEdge) != 0);
    // Lifts QLineEdit's default limit of 32767 characters.
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setReadOnly((item.style & kEsReadOnly) != 0);
    if (item.style & kEsPassword)
        edit->setEchoMode(QLineEdit::Password);
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (item.style & kEsCenter)
        horizontal = Qt::AlignHCenter;
    else if (item.style & kEsRight)
        horizontal = Qt::AlignRight;
    edit->setAlignment(horizontal | Qt::AlignVCenter);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    return edit;
}

QWidget* CreateStatic(const res::DialogItem& item, QWidget* client) {
    QString text = TitleText(item);
    if (!(item.style & kSsNoPrefix))
        text = StripPrefix(text);
    auto* label = new QLabel(client);
    // Plain text keeps line feeds and runs of blanks as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // The type is a number held in the low bits, not a set of flags, so it is masked out and
    // compared as a whole.
    std::uint32_t type = item.style & kSsTypeMask;
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (type == kSsCenter)
        horizontal = Qt::AlignHCenter;
    else if (type == kSsRight)
        horizontal = Qt::AlignRight;
    label->setAlignment(horizontal | Qt::AlignTop);
    label->setWordWrap(type != kSsLeftNoWordWrap);
    if ((item.exStyle & (kWsExClientEdge | kWsExStaticEdge)) || (item.style & kSsSunken))
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Comes after the sunken test on purpose: setFrameStyle replaces the earlier style, so an item
    // with both gets the plain box.
    if (item.style & kWsBorder)
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
    return label;
}

QWidget* CreateComboBox(const res::DialogItem& item, QWidget* client) {
    auto* combo = new QComboBox(client);
    // Every type other than the drop-down list has an edit part; the line edit used below exists
    // only once the box is editable.
    bool editable = (item.style & kCbsTypeMask) != kCbsDropDownList;
    combo->setEditable(editable);
    if (editable) {
        // The edit part keeps what is typed: no completion, nothing added to the list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
        combo->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    }
    combo->setProperty(kSortedProperty, (item.style & kCbsSort) != 0);
    combo->setCurrentIndex(-1);
    return combo;
}

} // namespace

bool IsTabStop(const res::DialogItem& item) {
    return (item.style & kWsTabStop) != 0;
}

QWidget* CreateControl(const res::DialogItem& item, QWidget* client, const DialogFont& font,
                       const NotifyFn& notify) {
    QWidget* widget = nullptr;
    int heightUnits = item.cy;
    switch (item.controlClass) {
    case ControlClass::Button:
        widget = CreateButton(item, client, notify);
        break;
    case ControlClass::Edit:
        widget = CreateEdit(item, client);
        break;
    case ControlClass::Static:
        widget = CreateStatic(item, client);
        break;
    case ControlClass::ComboBox:
        widget = CreateComboBox(item, client);
        // Only the smaller height counts: an item 60 units high is drawn 13 high, one of 10 units
        // stays at 10.
        heightUnits = std::min<int>(item.cy, kComboClosedHeightUnits);
        break;
    }

    widget->setFont(font.font);
    widget->setGeometry(font.MapRect(item.x, item.y, item.cx, heightUnits));
    widget->setObjectName(QStringLiteral("control_%1").arg(item.id));
    widget->setProperty("afxControlId", static_cast<int>(item.id));
    widget->setEnabled((item.style & kWsDisabled) == 0);
    // A child marked visible still appears only when its parent window is shown.
    widget->setVisible((item.style & kWsVisible) != 0);

    // Controls without the tab-stop style are left out of the Tab order but still take focus on a
    // click; labels take none at all.
    if (item.controlClass == ControlClass::Static)
        widget->setFocusPolicy(Qt::NoFocus);
    else
        widget->setFocusPolicy(IsTabStop(item) ? Qt::StrongFocus : Qt::ClickFocus);
    return widget;
}

QString ControlText(const QWidget* control) {
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    // A label returns what it shows, so a static created from "&Name" reads back as "Name".
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    return {};
}

void SetControlText(QWidget* control, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (combo->isEditable()) {
            combo->setEditText(text);
        } else {
            // findText gives -1 for a text that is not in the list, which clears the selection.
            // The match is exact, including case.
            combo->setCurrentIndex(combo->findText(text));
        }
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    }
}

bool AddComboString(QWidget* control, const QString& text) {
    auto* combo = qobject_cast<QComboBox*>(control);
    if (!combo)
        return false;
    int at = combo->count();
    // Walks past every item that sorts before or equal to the new text, ignoring case: adding
    // "Beta" to "Alpha", "beta", "Gamma" gives position 2, after its equal. This relies on the
    // list being in order already, which holds while all items come in through here.
    if (combo->property(kSortedProperty).toBool()) {
        at = 0;
        while (at < combo->count() &&
               QString::compare(combo->itemText(at), text, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    // Adding items must not pick one: the edit part stays as it was.
    QString shown = combo->currentText();
    // Text and index have to be read before the insertion, because Qt may select the first item
    // put into an empty box.
    int current = combo->currentIndex();
    combo->insertItem(at, text);
    // With nothing selected before, the selection is cleared again and the typed text put back, as
    // changing the index can overwrite it. If an item was selected, Qt keeps it selected and
    // shifts its index itself.
    if (current < 0) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable())
            combo->setEditText(shown);
    }
    return true;
}

} // namespace afx::detail
