// Texts and numbers as the rest of the program sees them.
//
// A text is a byte string in the ANSI code page of the program (GBK for every
// Chinese text), with no NUL inside; empty and absent are the same value.
// Lengths, counts and positions are in bytes, positions are 1-based and a
// search that finds nothing gives -1. Nothing here keeps state or reports an
// error: bad input reads as 0 or is limited, and integer overflow wraps.
//
// "Character-aware" operations step over GBK double-byte characters (a byte
// 0x80 or above together with the byte after it) as whole characters, so they
// never match, cut or trim inside one. The others work on raw bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using Text = std::string;
using TextSequence = std::vector<Text>;

// The pieces one after the other, nothing between them.
Text JoinText(std::initializer_list<std::string_view> pieces);

// Number of bytes (a double-byte character counts 2).
int32_t TextLength(std::string_view t);

// t repeated n times; n <= 0 or an empty t gives the empty text.
Text RepeatText(int32_t n, std::string_view t);

// n spaces; n <= 0 gives the empty text.
Text BlankText(int32_t n);

// printf "%d".
Text IntToText(int32_t value);

// printf "%.13g": plain digits for every whole number below 10^13.
Text RealToText(double value);

// Character-aware: GBK A3A1..A3FE become the ASCII bytes 0x21..0x7E, A1A1
// becomes a space, A1AB "~", A1EE and A1EF "*"; everything else stays.
Text HalfWidthFold(std::string_view t);

// Fold, skip leading 0x20 and 0x09..0x0D, one optional sign, decimal digits up
// to the first other byte; wraps modulo 2^32 (2^64). No digits give 0.
int32_t TextToInt(std::string_view t);
int64_t TextToInt64(std::string_view t);
inline int64_t TextToInt64(int32_t value) { return value; }

// Toward zero; NaN, infinities and values outside int64 give INT64_MIN.
int64_t TruncateToInt64(double value);

// fmod by each divisor in turn: the remainder keeps the sign of x. A zero
// divisor is passed over.
double RealModulo(double x, std::initializer_list<double> divisors);

// Character-aware split. Empty t: no element; a trailing delimiter adds no
// element; two delimiters in a row give an empty element; an empty delimiter
// gives a non-empty t as the only element.
TextSequence SplitText(std::string_view t, std::string_view delimiter);

// Character-aware, left to right without overlap; the replacement is never
// scanned again. Empty t or empty sought: t unchanged.
Text ReplaceSubtext(std::string_view t, std::string_view sought, std::string_view replacement);

// Raw bytes: replaces count bytes from position (both limited to the text).
// A position past the end appends; a count of 0 only inserts.
Text ReplaceTextAt(std::string_view t, int32_t position, int32_t count, std::string_view replacement);

// Character-aware: removes ASCII spaces and full-width spaces (A1A1) from
// both ends; tabs and line breaks stay.
Text TrimBothEnds(std::string_view t);

// Character-aware: 1-based position of the last occurrence at a character
// boundary, or -1. An empty sought gives 1 for a non-empty t, -1 otherwise.
int32_t FindTextReverse(std::string_view t, std::string_view sought);
