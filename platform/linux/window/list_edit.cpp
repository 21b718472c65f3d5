#include "platform/linux/window/list_edit.h"

#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdlib>
#include <new>

namespace {

constexpr qsizetype kLargePaste = 1 << 20;
constexpr int kLinesPerParagraph = 256;
// What the insertion takes per character, with room to spare (measured:
// about 2 bytes in the document, plus the pasted copies on the way).
constexpr std::size_t kBytesPerInsertedChar = 8;

QString GroupLines(QString text) {
  int inGroup = 0;
  for (QChar& c : text) {
    if (c != u'\n') continue;
    if (++inGroup < kLinesPerParagraph) {
      c = QChar::LineSeparator;
    } else {
      inGroup = 0;
    }
  }
  return text;
}

}  // namespace

ListEdit::ListEdit(QWidget* parent, std::function<void(std::size_t)> outOfMemory)
    : QPlainTextEdit(parent), outOfMemory_(std::move(outOfMemory)) {}

void ListEdit::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  try {
    const QString text = source->text();
    EnsureRoomFor(text.size());
    if (text.size() < kLargePaste) {
      QPlainTextEdit::insertFromMimeData(source);
      return;
    }
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor = textCursor();
    cursor.insertText(GroupLines(text));
    doc->setUndoRedoEnabled(true);
    setTextCursor(cursor);
    ensureCursorVisible();
  } catch (const std::bad_alloc&) {
    OutOfMemory(0);
  }
}

void ListEdit::EnsureRoomFor(qsizetype chars) {
  const std::size_t bytes = static_cast<std::size_t>(chars) * kBytesPerInsertedChar;
  // Reserved, never touched: only the address space is asked for.
  void* room = std::malloc(bytes);
  if (!room) OutOfMemory(bytes);
  std::free(room);
}

void ListEdit::OutOfMemory(std::size_t bytes) {
  if (outOfMemory_) outOfMemory_(bytes);
  std::abort();  // the action ends the process
}
