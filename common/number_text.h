// The three conversions through which every number the program shows or reads passes: text
// boxes, labels, status text, serial port names and the tone file. They never depend on the C or
// C++ locale: the decimal point is always '.'.
#pragma once

#include <string>
#include <string_view>

#include "rounding.h"

namespace vt {

// Significant digits written for 32-bit integers and doubles, and for singles.
constexpr int kIntegerDigits = 15;
constexpr int kSingleDigits = 7;

// The value rounded to digitBudget significant digits (clamped to 1..21; 21 digits already
// identify every extended value), after a sign position that is a blank for zero and positive
// values and "-" for negative ones. No trailing blank.
//
// Rounding looks at the first dropped digit of the value's exact decimal expansion (which is
// finite): below 5 the kept digits stay, above 5 they go up, and a 5 makes the last kept digit
// even, whatever digits follow it. So with 7 digits 1234567.5 gives " 1234568" and 1234568.5
// gives " 1234568", and the single nearest 3.1415925 (3.14159250259...) gives " 3.141592".
//
// Forms: integers in full without a point (" 100", "-10"); fractions without trailing zeros and
// without a zero before the point (" 2.5", " .25", "-.5"); exponent form when the rounded value
// needs more integer digits than the budget or more places after the point than the budget
// (" 1.234568E+7", " 1E+8", " 1.234E-5"). Zero, also negative zero, is " 0". Infinities are
// " INF" and "-INF", NaN is " NAN" whatever its sign bit; textToNumber reads these as 0.
std::string numberToText(Extended value, int digitBudget);

// numberToText without the sign position's blank: "1", "-10", ".25", "INF".
std::string trimmedNumberText(Extended value, int digitBudget);

// Reads the number that leads the text; 0 when none does. Never fails, and takes time linear in
// the text's length.
//
// - Blanks, TABs and line feeds before the number are skipped.
// - Decimal: an optional '+' or '-', digits with at most one '.', then an optional exponent of
//   'E', 'e', 'D' or 'd' with an optional sign and digits. Reading stops at the first character
//   that does not fit, and NUL or any byte above 127 never fits. The first 18 significant digits
//   count; further digits before the point still raise the power of ten, further digits after it
//   are dropped. The 18 digits and the power of ten are then rounded once to extended precision:
//   a value beyond the extended range gives +-infinity ("1e99999"), one below it 0.
// - Based integer, when the text (after the skipped blanks) begins with '&': "&H"/"&h" base 16,
//   "&B"/"&b" base 2, "&O"/"&o"/"&Q"/"&q" or a bare '&' base 8, then the digits of that base.
//   No sign is read and the value is never negative ("&HFFFFFFFF" is 4294967295). Every digit
//   counts: the value is exact up to 2^64 and rounded to extended precision above it; a based
//   number too long for the extended range gives infinity. Nothing wraps around.
Extended textToNumber(std::string_view text);

}  // namespace vt
