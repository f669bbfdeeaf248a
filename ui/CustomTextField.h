#pragma once

#include <QLineEdit>

// The split value field: whenever it gains the keyboard focus its whole text
// is selected, so that a new value can be typed over the old one. It takes
// no drops: a file dropped on it goes on to the window behind.
class CustomTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit CustomTextField(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
