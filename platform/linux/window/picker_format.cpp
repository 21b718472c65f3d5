#include "platform/linux/window/picker_format.h"

namespace {

// Qt reads these as field letters; anything else it shows as it is.
bool SpecialToQt(QChar c) { return QStringLiteral("dMyhHmszaApPt'").contains(c); }

QString Field(QChar letter, qsizetype count) {
  switch (letter.unicode()) {
    case u'd':
      return QString(std::min<qsizetype>(count, 4), u'd');
    case u'M':
      return QString(std::min<qsizetype>(count, 4), u'M');
    case u'y':
      // One digit of the year has no Qt form; two is the closest.
      return count >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy");
    case u'h':
    case u'H':
    case u'm':
    case u's':
      return QString(std::min<qsizetype>(count, 2), letter);
    case u't':
      return QStringLiteral("AP");
    default:
      return {};
  }
}

bool IsField(QChar c) { return QStringLiteral("dMyhHmst").contains(c); }

}  // namespace

QString QtPickerFormat(const QString& picture) {
  QString out;
  QString literal;
  auto flushLiteral = [&] {
    if (literal.isEmpty()) return;
    QString quoted = literal;
    quoted.replace(u'\'', QStringLiteral("''"));
    out += u'\'' + quoted + u'\'';
    literal.clear();
  };
  const qsizetype n = picture.size();
  for (qsizetype i = 0; i < n;) {
    QChar c = picture[i];
    if (c == u'\'') {
      // Quoted text up to the next lone quote; '' inside stands for one quote.
      ++i;
      while (i < n) {
        if (picture[i] == u'\'') {
          if (i + 1 < n && picture[i + 1] == u'\'') {
            literal += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal += picture[i++];
      }
      continue;
    }
    if (IsField(c)) {
      qsizetype run = 1;
      while (i + run < n && picture[i + run] == c) ++run;
      flushLiteral();
      out += Field(c, run);
      i += run;
      continue;
    }
    if (SpecialToQt(c)) {
      literal += c;
    } else {
      flushLiteral();
      out += c;
    }
    ++i;
  }
  flushLiteral();
  return out;
}
