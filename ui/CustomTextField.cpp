#include "ui/CustomTextField.h"

#include <QTimer>

CustomTextField::CustomTextField(QWidget* parent) : QLineEdit(parent)
{
    setAcceptDrops(false);
}

void CustomTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // A click places the caret after the focus arrives; selecting on the next
    // pass of the event loop comes after that.
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}
