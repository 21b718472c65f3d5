#include "platform/linux/window/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// iconv descriptors are not thread-safe, and texts cross the edge from every
// thread (the tracker writes a label every 10 ms): one per thread and
// direction.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (Ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // On a sequence it cannot convert, onBad(out, rest) appends a stand-in and
  // returns how many input bytes to skip (at least 1).
  template <typename OnBad>
  std::string Run(std::string_view in, OnBad onBad) {
    std::string out;
    if (!Ok()) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      // EILSEQ, or EINVAL for a sequence cut off at the end.
      size_t skip = std::clamp<size_t>(onBad(out, std::string_view(src, srcLeft)), 1, srcLeft);
      src += skip;
      srcLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

size_t Utf8SequenceLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

QString FromGbk(std::string_view bytes) {
  thread_local Converter decoder("UTF-8", "CP936");
  std::string utf8 = decoder.Run(bytes, [](std::string& out, std::string_view) {
    out += "\xEF\xBF\xBD";
    return size_t{1};
  });
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

Text ToGbk(const QString& text) {
  thread_local Converter encoder("CP936", "UTF-8");
  QString clean = text;
  clean.remove(QChar(u'\0'));
  QByteArray utf8 = clean.toUtf8();
  return encoder.Run(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())),
                     [](std::string& out, std::string_view rest) {
                       out += '?';
                       return Utf8SequenceLength(static_cast<unsigned char>(rest.front()));
                     });
}

QString ToCrLf(const QString& plain) {
  QString out = plain;
  out.replace(QChar(u'\n'), QStringLiteral("\r\n"));
  return out;
}

QString FromCrLf(const QString& text) {
  QString out = text;
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QChar(u'\r'), QChar(u'\n'));
  return out;
}
