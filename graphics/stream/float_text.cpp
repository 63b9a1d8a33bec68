/*
 * float_text.cpp - the compact decimal form of floats used inside option
 * texts of stream records, and its parser.
 *
 * Both routines do their own digit arithmetic and never consult the C
 * library's number formatting, so the text is the same in every process
 * locale (a decimal point, never a comma).
 */
#include <cfloat>
#include <cmath>

#include "graphics/stream/opcode_handler.h"

namespace {

// 10 (or 0.1) raised to a non-negative power by square-and-multiply.
double power_of_ten(int exponent, bool negative)
{
    double base = negative ? 0.1 : 10.0;
    double result = 1.0;
    while (exponent > 0) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

char digit_char(double quotient)
{
    int digit = static_cast<int>(quotient);
    if (digit < 0)
        digit = 0;
    if (digit > 9)
        digit = 9;
    return static_cast<char>('0' + digit);
}

} // namespace

char *BBaseOpcodeHandler::write_float(char *out, double value)
{
    char *p = out;
    if (std::isnan(value) || std::fabs(value) < 1e-38) {
        *p++ = '0';
        *p = '\0';
        return p;
    }
    if (value > 1e38)
        value = 1e38;
    else if (value < -1e38)
        value = -1e38;
    if (value < 0.0) {
        *p++ = '-';
        value = -value;
    }

    int exponent = 0;
    if (value >= 1e6) {
        while (value >= 10.0) {
            value *= 0.1;
            ++exponent;
        }
    } else if (value < 0.01) {
        while (value < 1.0) {
            value *= 10.0;
            --exponent;
        }
    }

    // Place of the leading digit, then round to six significant digits.
    double place = 100000.0;
    while (value < place)
        place *= 0.1;
    double unit = place * 1e-5;
    value += unit * 0.5;
    if (value >= 10.0 * place)
        place *= 10.0;

    if (place < 0.99) {
        *p++ = '0';
    } else {
        while (place >= 0.99) {
            char c = digit_char(value / place);
            *p++ = c;
            value -= (c - '0') * place;
            place *= 0.1;
        }
    }

    if (value > unit) {
        *p++ = '.';
        double scale = 10.0;
        // Six significant digits end the fraction long before this bound.
        for (int i = 0; i < 20 && value > unit; ++i) {
            char c = digit_char(value * scale);
            *p++ = c;
            value -= (c - '0') / scale;
            scale *= 10.0;
        }
    }

    if (exponent != 0) {
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        int magnitude = exponent < 0 ? -exponent : exponent;
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        while (count > 0)
            *p++ = digits[--count];
    }
    *p = '\0';
    return p;
}

float BBaseOpcodeHandler::read_float(char const *text, char const **end)
{
    if (text == nullptr)
        return 0.0f;
    char const *p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!is_digit(*p) && *p != '.')
        return 0.0f;

    double value = 0.0;
    bool whole_digits = false;
    while (is_digit(*p)) {
        value = value * 10.0 + (*p - '0');
        whole_digits = true;
        ++p;
    }
    if (*p == '.') {
        ++p;
        double weight = 0.1;
        bool fraction_digits = false;
        while (is_digit(*p)) {
            value += (*p - '0') * weight;
            weight *= 0.1;
            fraction_digits = true;
            ++p;
        }
        if (!whole_digits && !fraction_digits)
            return 0.0f;
    } else if (!whole_digits) {
        return 0.0f;
    }
    if (negative)
        value = -value;

    if (*p == 'e' || *p == 'E') {
        char const *q = p + 1;
        while (*q == ' ')
            ++q;
        bool negative_exponent = false;
        if (*q == '+' || *q == '-') {
            negative_exponent = *q == '-';
            ++q;
        }
        if (!is_digit(*q))
            return 0.0f;
        int exponent = 0;
        while (is_digit(*q)) {
            // Beyond a few hundred the value is 0 or infinite anyway.
            if (exponent < 100000)
                exponent = exponent * 10 + (*q - '0');
            ++q;
        }
        if (value != 0.0)
            value *= power_of_ten(exponent, negative_exponent);
        p = q;
    }

    if (end != nullptr)
        *end = p;
    // Out-of-range values become infinities rather than an undefined
    // conversion.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
}
