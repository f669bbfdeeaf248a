#pragma once

#include <QString>

// Reading a number from the start of a text the way the split field and the
// silence panel's fields are read: leading white space, then the longest
// number found there; trailing text is ignored ("12abc" is 12). A text
// without a number reads 0. The decimal point is always '.', whatever the
// locale.
namespace LeadingNumber {

// Optional sign and digits, clamped to the int range.
int Int(const QString& text);
// Optional sign, digits, fraction and exponent. "inf" and "nan" are no
// numbers here; a value beyond the double range reads as +-HUGE_VAL.
double Double(const QString& text);

} // namespace LeadingNumber
