#pragma once

#include <cstddef>

// Numbers on the serial line, read and written without the C locale: a desktop host switches
// the whole process to the user's locale, where printf and strtod would use a decimal comma and
// the drive unit would no longer understand us, nor we it.
//
// A reply's number follows one convention: leading white space is skipped, then an optional sign
// and digits are taken, and for a decimal number also a point, a fraction and an exponent.
// Reading stops at the first character that cannot belong to the number. Texts a C library would
// also take ("inf", "nan", hexadecimal floats) do not start with a number here.
namespace wire {

// Skips the white space a reply's number may be preceded by (space, tab, newline, vertical tab,
// form feed, carriage return) and returns the first other character.
const char* skipSpace(const char* text);

// Reads a decimal number at the start of `text`. Returns the end of the number, or nullptr when
// the text does not start with one (then `value` is not written). A value beyond the range of
// double saturates at the largest finite value of its sign; one too small to represent gives 0.
const char* scanDecimal(const char* text, double& value);

// Reads an integer at the start of `text`, saturating at the limits of int. Returns the end of
// the number, or nullptr when the text does not start with one (then `value` is not written).
const char* scanInteger(const char* text, int& value);

// The reply read as a decimal number or as an integer: 0 when it does not start with one.
double readDecimal(const char* text);
int readInteger(const char* text);

// Writes `value` in fixed-point notation with `decimals` digits after the point (0 to 9), rounded
// to nearest as printf's "%.Nf" does, into `out`, which has room for `size` bytes. A longer text
// is cut at size - 1 characters; the text is always terminated when size > 0. Returns the number
// of characters written.
std::size_t formatFixed(char* out, std::size_t size, double value, int decimals);

// Builds head, the fixed-point value and tail into `out` (room for `size` bytes), cut at size - 1
// characters and terminated, as snprintf would with "head%.Nftail". Returns the characters
// written.
std::size_t formatCommand(char* out, std::size_t size, const char* head, double value, int decimals, const char* tail);

}  // namespace wire
