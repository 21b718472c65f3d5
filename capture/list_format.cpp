#include "capture/list_format.h"

Text FormatListLine(int32_t x, int32_t y, std::string_view delayText) {
  return JoinText({"[", IntToText(x), ",", IntToText(y), ",", delayText, ",]\r\n"});
}

TextSequence SplitListLines(std::string_view listText) { return SplitText(listText, "\r\n"); }

TextSequence SplitStepFields(std::string_view lineText) {
  const Text withoutBrackets = ReplaceSubtext(ReplaceSubtext(lineText, "[", ""), "]", "");
  return SplitText(TrimBothEnds(withoutBrackets), ",");
}
