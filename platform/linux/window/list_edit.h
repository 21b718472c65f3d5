// The list box: a plain-text edit whose large pastes stay cheap and whose
// pastes never crash for want of memory.
//
// A paste of more than a megabyte is written without an undo record (Qt keeps
// one per line) and its lines are grouped a few hundred to a paragraph, joined
// by line separators: Qt's document pays for every paragraph, and a pasted list
// of megabytes has hundreds of thousands. The lines show, edit and read back
// (as plain text) the same as paragraph breaks.
//
// Qt does not survive running out of memory while it inserts text (its text
// store dereferences a failed allocation), so a paste first makes sure the
// address space has room for what the insertion will take; without it, the
// out-of-memory action runs instead of a crash.
#pragma once

#include <QPlainTextEdit>
#include <cstddef>
#include <functional>

class ListEdit : public QPlainTextEdit {
 public:
  // outOfMemory gets the bytes that could not be had (0 if unknown) and does
  // not return.
  ListEdit(QWidget* parent, std::function<void(std::size_t bytes)> outOfMemory);

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void EnsureRoomFor(qsizetype chars);
  [[noreturn]] void OutOfMemory(std::size_t bytes);

  std::function<void(std::size_t)> outOfMemory_;
};
