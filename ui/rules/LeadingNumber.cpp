#include "ui/rules/LeadingNumber.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <string>

namespace LeadingNumber {

namespace {

bool IsSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

qsizetype SkipSpace(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    return i;
}

} // namespace

int Int(const QString& text)
{
    qsizetype i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1; // saturate, keep scanning
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

double Double(const QString& text)
{
    // Cut out the number by hand, so that strtod's locale, its "inf", "nan"
    // and hexadecimal forms never come into play.
    qsizetype i = SkipSpace(text);
    std::string number;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        number += static_cast<char>(text[i++].unicode());
    qsizetype digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits)
        number += static_cast<char>(text[i].unicode());
    if (i < text.size() && text[i] == u'.') {
        std::string fraction = ".";
        qsizetype j = i + 1;
        for (; j < text.size() && IsDigit(text[j]); ++j, ++digits)
            fraction += static_cast<char>(text[j].unicode());
        number += fraction;
        i = j;
    }
    if (digits == 0)
        return 0.0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        std::string exponent = "e";
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
            exponent += static_cast<char>(text[j++].unicode());
        const qsizetype first = j;
        for (; j < text.size() && IsDigit(text[j]); ++j)
            exponent += static_cast<char>(text[j].unicode());
        if (j > first)
            number += exponent;
    }
    // The C locale's strtod, so a process locale with a decimal comma does
    // not cut "1.25" to 1; out of range gives +-HUGE_VAL or a tiny value.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return cLocale ? strtod_l(number.c_str(), nullptr, cLocale) : std::strtod(number.c_str(), nullptr);
}

} // namespace LeadingNumber
