// The list file's bytes and the list box's text, both ways. Pure: the code
// page conversions come from the desktop, nothing else is touched.
#pragma once

#include <string>
#include <string_view>

#include "convert/text.h"
#include "platform/desktop_services.h"

// Line ends written: the system's own, so that its editors and scripts read
// the file as they read their own.
enum class LineEnd { Lf, CrLf };

// What a file's bytes read as.
struct DecodedList {
  bool isText = false;  // false: NUL bytes, the file is not text
  Text text;            // with isText: the list box's text, CR LF between lines
};

// UTF-8, with or without its byte-order mark, when the bytes are valid
// UTF-8; otherwise GBK (the program's code page, as a Chinese Notepad saves
// it). Every line end (CR LF, LF, CR) becomes CR LF. A NUL byte anywhere makes
// the file not text.
DecodedList DecodeListFile(DesktopServices& desktop, std::string_view bytes);

// The list box's text as the file holds it: UTF-8 without a byte-order mark,
// every line end as lineEnd. Nothing is added: the file ends where the text
// does.
std::string EncodeListFile(DesktopServices& desktop, const Text& text, LineEnd lineEnd);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
