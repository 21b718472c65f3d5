// The main window built from the control table, and the operations on its
// controls. Everything here runs on the user-interface thread; the desktop
// services carry calls from other threads over.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <span>

#include "app/events.h"
#include "app/window_description.h"
#include "convert/datetime.h"
#include "platform/linux/window/frame.h"

class QPlainTextEdit;
class QTimer;
class PictureBox;

class MainWindow : public QWidget {
 public:
  // Receives every control event, in the order they happen.
  using EventSink = std::function<void(Control, ControlEvent, int32_t, int32_t)>;
  // Called when an edit of the user's could not get the memory it needs
  // (bytes, 0 if unknown); does not return.
  using OutOfMemory = std::function<void(std::size_t bytes)>;

  // Builds the window and every control of ControlTable(), hidden, the timer
  // stopped. now is the picker's initial value.
  MainWindow(EventSink sink, const QDateTime& now, OutOfMemory outOfMemory = {});
  ~MainWindow() override;

  // Sizes the client so that the outer frame is the described size, and places
  // that frame centred on screenArea; returns where the frame's top-left
  // corner is meant to be. Only asks: the window manager has the last word.
  FrameCorner Place(const FrameExtents& frame, const QRect& screenArea);
  // Where the frame's top-left corner goes for the window to be centred on
  // screenArea with that frame.
  FrameCorner CentredCorner(const FrameExtents& frame, const QRect& screenArea) const;
  // Sizes the client for a new frame. Qt sends the client's position as it
  // last knew it along with the size, so the frame may not end up where it
  // was.
  void Resize(const FrameExtents& frame);
  FrameExtents Frame() const { return frame_; }

  // The widget of a control; nullptr for the timer. `窗口` is the window.
  QWidget* WidgetOf(Control control) const;

  QString ControlText(Control control) const;
  void SetControlText(Control control, const QString& text);
  void AppendEditText(Control control, const QString& text);
  void SetControlVisible(Control control, bool visible);
  void SetTimerPeriod(Control timer, int32_t ms);
  void SetPicture(Control pictureBox, const QImage& image);
  void SetPickerFormat(Control picker, const QString& qtFormat);
  DateTimeValue PickerValue(Control picker) const;
  // While set, the control gets the release of the pressed button wherever
  // the pointer is; Control::窗口 clears it.
  void SetCapture(Control control);

  enum class Change {
    Frame,   // the window manager set the frame property (frameAtom)
    Mapped,  // the window became visible
    Moved,   // the window's position or size changed, or was confirmed
  };
  // onChange runs for each of these changes of the native window, before Qt
  // itself handles the event.
  void WatchNativeChanges(unsigned long frameAtom, std::function<void(Change)> onChange);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

 private:

  void Build(const QDateTime& now);
  QWidget* MakeControl(const ControlSpec& entry, const QDateTime& now);
  void ReplaceEditText(Control control, QPlainTextEdit* edit, const QString& text);

  EventSink sink_;
  OutOfMemory outOfMemory_;
  std::array<QWidget*, kControlCount> widgets_{};
  std::array<QTimer*, kControlCount> timers_{};
  std::array<int32_t, kControlCount> periods_{};
  // Characters each multi-line edit's document holds in store, live or dead.
  std::array<qint64, kControlCount> storedChars_{};
  Control captured_ = Control::窗口;
  FrameExtents frame_;
  std::function<void(Change)> onChange_;
  unsigned long frameAtom_ = 0;
  // Ends the event loop when the native window is destroyed from outside.
};
