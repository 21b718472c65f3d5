// The coordinate list: the text of the list box, one "[x,y,delay,]" line per
// point, lines separated by CR LF.
#pragma once

#include <cstdint>

#include "convert/text.h"

// "[" x "," y "," delayText ",]" CR LF; delayText is copied unchecked.
Text FormatListLine(int32_t x, int32_t y, std::string_view delayText);

// Lines of the list: every CR LF ends a line, a final CR LF adds none.
TextSequence SplitListLines(std::string_view listText);

// Fields of one line: every "[" and "]" removed, blanks trimmed from both
// ends, then cut at each ASCII comma (a trailing comma adds no field).
TextSequence SplitStepFields(std::string_view lineText);
