#include "listfile/list_file.h"

#include <utility>

#include "runner/runtime_error.h"

namespace {

ListFile* theListFile = nullptr;

std::string Refusal(const std::string& path, const std::string& why) {
  return "clickreplay: cannot keep the list in " + path + ": " + why;
}

}  // namespace

ListFile::ListFile(DesktopServices& desktop, std::string path, LineEnd lineEnd, Say say)
    : desktop_(desktop), path_(std::move(path)), lineEnd_(lineEnd), say_(std::move(say)) {}

std::string ListFile::Open() {
  const FileLock lock = desktop_.LockFileForWriting(path_);
  if (lock.status == FileLock::Status::HeldElsewhere) {
    return "clickreplay: the list " + path_ + " is open in another clickreplay";
  }
  if (lock.status == FileLock::Status::Failed) {
    return Refusal(path_, "cannot write in its folder (" + lock.reason + ")");
  }
  // From here on a refusal gives the lock back: its file goes with it.
  std::string why;
  const FileRead read = desktop_.ReadWholeFile(path_, kLargestFile);
  switch (read.status) {
    case FileRead::Status::Missing:
      break;
    case FileRead::Status::Folder:
      why = "it is a folder";
      break;
    case FileRead::Status::TooLarge:
      why = "it is larger than " + std::to_string(kLargestFile >> 20) + " MB";
      break;
    case FileRead::Status::Failed:
      why = "cannot read it (" + read.reason + ")";
      break;
    case FileRead::Status::Read: {
      DecodedList decoded = DecodeListFile(desktop_, read.bytes);
      if (!decoded.isText) {
        why = "it is not a text file (it holds NUL bytes)";
      } else if (!read.writable) {
        why = "it is read-only";
      } else {
        loaded_ = std::move(decoded.text);
        saved_ = loaded_;
        exists_ = true;
      }
      break;
    }
  }
  if (!why.empty()) {
    desktop_.ReleaseFileLock();
    return Refusal(path_, why);
  }
  say_("clickreplay: the list is kept in " + path_);
  return {};
}

void ListFile::ShowInListBox() {
  if (!loaded_.empty()) desktop_.SetControlText(Control::编辑框3, loaded_);
  // The text is the file's from now on; it is not kept twice.
  Text().swap(loaded_);
}

void ListFile::OnChanged() {
  if (ended_) return;
  edited_ = true;
  if (saveAsked_) return;
  saveAsked_ = true;
  desktop_.RunLater(kSaveDelayMs, [this] { SaveDue(); });
}

void ListFile::SaveDue() {
  saveAsked_ = false;
  if (!ended_) Save(BoxOnFailure::Beside);
}

void ListFile::OnEnding(int32_t cause) {
  if (ended_) return;
  Save(cause == kEndedByUser ? BoxOnFailure::Waited : BoxOnFailure::None);
  ended_ = true;
  desktop_.ReleaseFileLock();
}

void ListFile::Save(BoxOnFailure box) {
  const Text text = desktop_.GetControlText(Control::编辑框3);
  // A missing file is made at the first change, even to an empty list; the
  // user asked for it.
  if (text == saved_ && (exists_ || !edited_)) return;
  const std::string bytes = EncodeListFile(desktop_, text, lineEnd_);
  std::string reason = bytes.size() > kLargestFile
                           ? "the list is larger than " + std::to_string(kLargestFile >> 20) + " MB"
                           : desktop_.ReplaceFileAtomically(path_, bytes);
  if (reason.empty()) {
    saved_ = text;
    exists_ = true;
    failureShown_ = false;
    return;
  }
  say_("clickreplay: cannot save the list to " + path_ + ": " + reason);
  // At the user's end the list is about to go with the window: told again.
  if (box == BoxOnFailure::None || (box == BoxOnFailure::Beside && failureShown_)) return;
  failureShown_ = true;
  const Text message =
      JoinText({"无法保存列表文件\r\n", desktop_.TextFromUtf8(path_), "\r\n", desktop_.TextFromUtf8(reason),
                box == BoxOnFailure::Waited ? "\r\n\r\n程序结束时的最后修改没有写入文件。\r\n"
                                            : "\r\n\r\n窗口中的列表仍在，每次修改后都会再试。\r\n"});
  if (box == BoxOnFailure::Waited) {
    desktop_.ShowRuntimeErrorBox(message);
    return;
  }
  // The box waits on a thread of its own: the window goes on, its edits and
  // saves included, and nothing of the list file runs inside the box's wait.
  DesktopServices& desktop = desktop_;
  desktop_.StartWorkerThread(
      [&desktop, message] { RunGuarded(desktop, [&desktop, &message] { desktop.ShowRuntimeErrorBox(message); }); });
}

void UseListFile(ListFile* listFile) { theListFile = listFile; }

void OnListChanged() {
  if (theListFile) theListFile->OnChanged();
}

void OnProgramEnding(int32_t cause) {
  if (theListFile) theListFile->OnEnding(cause);
}
