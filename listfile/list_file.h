// The list kept in a file of the user's own (--list FILE): read into the list
// box at start, saved as it is edited, and at every end.
//
// Each change of the list box asks for a save kSaveDelayMs later (one at a
// time: changes meanwhile ride along), so a save follows every change within
// that delay, and steady typing saves twice a second, not once a key. Only a
// text that differs from what the file holds is written. A save that fails
// says so once, in an error box naming the file and the reason; every later
// change tries again, and the list stays in the window. Once the program ends
// (Ending) nothing more is saved: the controls may be gone after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/events.h"
#include "convert/text.h"
#include "listfile/list_file_text.h"
#include "platform/desktop_services.h"

class ListFile {
 public:
  // Larger files are refused, and a longer list is not saved: what the
  // program writes it can always read back. Six times the largest paste the
  // list box is made for (10 MB).
  static constexpr uint64_t kLargestFile = 64ull << 20;
  static constexpr int32_t kSaveDelayMs = 500;

  // Sentences for stderr, where a box may not be seen: the file in use, and
  // every save that failed (also when the program ends and no box shows).
  using Say = std::function<void(const std::string& sentence)>;

  ListFile(DesktopServices& desktop, std::string path, LineEnd lineEnd, Say say);

  // Takes the file's lock and reads it. Returns the empty text when the
  // program can go on with it (a missing file reads as an empty list and is
  // made at the first change), otherwise one sentence (English, no line end)
  // saying which file and why not: the program then ends with 1 without
  // having touched the file.
  std::string Open();
  // Shows what Open read in the list box; the controls exist.
  void ShowInListBox();
  // The list box's text changed.
  void OnChanged();
  // The program ends: the list is saved now, and never again.
  void OnEnding(int32_t cause);

  const std::string& Path() const { return path_; }

 private:
  void SaveDue();
  enum class BoxOnFailure {
    None,    // nobody looks on (the session ends)
    Beside,  // shown by a worker; the window goes on meanwhile
    Waited,  // shown before Save returns (the window closes after it)
  };
  // Saves the list box's text if the file holds another. A failure is said
  // (stderr) in any case, and shown in the error box: Beside unless one has
  // been shown since the last success, Waited always.
  void Save(BoxOnFailure box);

  DesktopServices& desktop_;
  const std::string path_;
  const LineEnd lineEnd_;
  const Say say_;
  Text loaded_;
  // What the file holds, as the list box would show it; nothing yet for a
  // file that does not exist.
  Text saved_;
  bool exists_ = false;
  bool edited_ = false;
  bool saveAsked_ = false;
  bool failureShown_ = false;
  bool ended_ = false;
};

// The list file of this process, or nullptr without --list (then the events
// below do nothing). Set before the window is made.
void UseListFile(ListFile* listFile);

// Event handlers: the list box changed; the program ends (cause: EndingCause).
void OnListChanged();
void OnProgramEnding(int32_t cause);
