// The logic keeps every text as code-page 936 bytes; Qt wants Unicode. These
// two functions are the only place where the two meet, at the edge of the
// binding.
#pragma once

#include <QString>
#include <string_view>

#include "convert/text.h"

// Code-page 936 bytes to Unicode. A byte sequence that is not valid there
// becomes one U+FFFD per offending byte; decoding goes on after it.
QString FromGbk(std::string_view bytes);

// Unicode to code-page 936 bytes. A character without a code-page 936 form
// becomes "?", as the narrow window-text calls do on the other system. NUL
// characters are dropped, since a Text never holds one.
Text ToGbk(const QString& text);

// Line breaks of a multi-line box as the logic sees them: Qt's "\n" between
// lines becomes CR LF.
QString ToCrLf(const QString& plain);
// And back: CR LF, a lone CR and a lone LF each become one "\n".
QString FromCrLf(const QString& text);
