#include "platform/linux/window/first_line_only.h"

#include <algorithm>

namespace {

qsizetype FirstBreak(const QString& text, qsizetype from) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') return i;
  }
  return -1;
}

}  // namespace

QValidator::State FirstLineOnly::validate(QString& input, int& pos) const {
  const qsizetype cut = FirstBreak(input, 0);
  if (cut < 0) return Acceptable;
  // What was typed or pasted ends at pos; the text after it was there before
  // and stays.
  QString kept = input.left(cut);
  if (cut < pos) {
    const qsizetype tailBreak = FirstBreak(input, pos);
    kept += tailBreak < 0 ? input.mid(pos) : input.mid(pos, tailBreak - pos);
  }
  input = kept;
  pos = static_cast<int>(std::min<qsizetype>(pos, cut));
  return Acceptable;
}
