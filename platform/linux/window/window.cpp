#include "platform/linux/window/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "platform/linux/window/first_line_only.h"
#include "platform/linux/window/list_edit.h"
#include "platform/linux/window/picture_box.h"
#include "platform/linux/window/text_codec.h"

#include <xcb/xcb.h>

namespace {

// The default GUI font of the other system is 12 px high for Chinese text.
constexpr int kGuiFontPixels = 12;
// Chinese glyphs come from here when the asked face has none; without it
// they would be drawn as boxes.
const QString kCjkFallback = QStringLiteral("WenQuanYi Micro Hei");
// A text document keeps every character ever inserted into it, replaced and
// deleted ones too, as long as it has an undo history. Once the dead ones
// outnumber both the live ones and this many, the next append (which ends the
// history anyway) writes the document afresh. Relative to the live text, so a
// huge list is not rewritten on every capture.
constexpr qint64 kDeadCharsWorthDropping = 8192;

QFont FontOf(const FontSpec& entry) {
  QFont font = QApplication::font();
  QStringList families;
  if (entry.face) families << FromGbk(entry.face);
  families << font.family() << kCjkFallback;
  font.setFamilies(families);
  font.setPixelSize(entry.pixelHeight > 0 ? entry.pixelHeight : kGuiFontPixels);
  font.setWeight(QFont::Weight(entry.weight));
  font.setItalic(false);
  font.setUnderline(false);
  return font;
}

QString CssColour(Colour c) { return QStringLiteral("#%1").arg(c, 6, 16, QChar(u'0')); }

QColor ColourOf(Colour c) { return QColor::fromRgb(c); }

// Edit boxes: thin plain border, white background; a selection is shown only
// while the box has the focus.
void StyleEdit(QWidget* edit, const ControlSpec& entry, const char* qtClass) {
  edit->setStyleSheet(QStringLiteral("%1 { border: 1px solid #7a7a7a; background: #ffffff; color: %2; }")
                          .arg(QString::fromLatin1(qtClass), CssColour(entry.textColour)));
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, ColourOf(entry.textColour));
  edit->setPalette(palette);
}

void SetTextColour(QWidget* w, Colour c) {
  QPalette palette = w->palette();
  palette.setColor(QPalette::WindowText, ColourOf(c));
  palette.setColor(QPalette::ButtonText, ColourOf(c));
  w->setPalette(palette);
}

// Qt reads "[*]" in a window title as the modified marker; a doubled one
// shows as itself.
QString EscapeTitle(QString title) { return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")); }

}  // namespace

MainWindow::MainWindow(EventSink sink, const QDateTime& now, OutOfMemory outOfMemory)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      sink_(std::move(sink)),
      outOfMemory_(std::move(outOfMemory)) {
  setWindowTitle(EscapeTitle(FromGbk(MainWindowSpec().title)));
  setFont(FontOf(FontSpec{}));
  Build(now);
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

void MainWindow::Build(const QDateTime& now) {
  widgets_[ControlIndex(Control::窗口)] = this;
  for (const ControlSpec& entry : ControlTable()) widgets_[ControlIndex(entry.name)] = MakeControl(entry, now);
  // A control may sit inside one created after it (the list inside its group
  // box): move it there once all exist.
  for (const ControlSpec& entry : ControlTable()) {
    QWidget* w = widgets_[ControlIndex(entry.name)];
    if (!w || entry.parent == Control::窗口) continue;
    w->setParent(widgets_[ControlIndex(entry.parent)]);
    w->setGeometry(entry.left, entry.top, entry.width, entry.height);
    w->show();
  }
}

QWidget* MainWindow::MakeControl(const ControlSpec& entry, const QDateTime& now) {
  const Control name = entry.name;
  const QString text = FromGbk(entry.initialText);
  const Qt::Alignment align =
      (entry.align == TextAlign::Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
  QWidget* w = nullptr;
  switch (entry.kind) {
    case ControlKind::Timer: {
      auto* timer = new QTimer(this);
      timer->setTimerType(Qt::PreciseTimer);
      connect(timer, &QTimer::timeout, this, [this, name] { sink_(name, ControlEvent::TimerTick, 0, 0); });
      timers_[ControlIndex(name)] = timer;
      return nullptr;
    }
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, this);
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, name] { sink_(name, ControlEvent::Click, 0, 0); });
      w = button;
      break;
    }
    case ControlKind::SingleLineEdit: {
      auto* edit = new QLineEdit(text, this);
      edit->setValidator(new FirstLineOnly(edit));
      edit->setAlignment(align);
      edit->setFrame(true);
      StyleEdit(edit, entry, "QLineEdit");
      w = edit;
      break;
    }
    case ControlKind::MultiLineEdit: {
      auto* edit = new ListEdit(this, outOfMemory_);
      edit->setPlainText(FromCrLf(text));
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      // Lines break at the right edge wherever they reach it. Breaking at
      // word boundaries first makes Qt's layout quadratic in an unbroken run:
      // a pasted megabyte without a blank froze the window for minutes. List
      // lines have no blanks, so they look the same either way.
      edit->setWordWrapMode(QTextOption::WrapAnywhere);
      edit->setTabChangesFocus(true);
      StyleEdit(edit, entry, "QPlainTextEdit");
      // Counts what the document stores: every insertion (typing, pasting,
      // undoing) adds to its store, whatever it removes.
      storedChars_[ControlIndex(name)] = edit->document()->characterCount();
      connect(edit->document(), &QTextDocument::contentsChange, this,
              [this, name](int, int, int added) { storedChars_[ControlIndex(name)] += added; });
      // From here on: the initial text is no change.
      connect(edit, &QPlainTextEdit::textChanged, this, [this, name] { sink_(name, ControlEvent::Changed, 0, 0); });
      w = edit;
      break;
    }
    case ControlKind::Label:
    case ControlKind::TransparentLabel: {
      auto* label = new QLabel(text, this);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(false);
      label->setAlignment(align);
      label->setAutoFillBackground(false);
      SetTextColour(label, entry.textColour);
      w = label;
      break;
    }
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(text, this);
      SetTextColour(box, entry.textColour);
      w = box;
      break;
    }
    case ControlKind::DateTimePicker: {
      auto* picker = new QDateTimeEdit(this);
      picker->setCalendarPopup(false);
      picker->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
      // The picker keeps local time, its default in every Qt 6: no call, as
      // the call that names it changed in Qt 6.7 and the old one is deprecated.
      picker->setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0, 0)));
      picker->setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
      // The long date until the program asks for its own picture; the time
      // stays in the value all the same.
      picker->setDisplayFormat(QLocale::system().dateFormat(QLocale::LongFormat));
      QDateTime start = now;
      start.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
      picker->setDateTime(start);
      w = picker;
      break;
    }
    case ControlKind::PictureBox: {
      w = new PictureBox(
          this, [this, name](ControlEvent e, int x, int y) { sink_(name, e, x, y); },
          [this, name] { return captured_ == name; });
      break;
    }
  }
  w->setFont(FontOf(entry.font));
  w->setFocusPolicy(entry.takesFocus ? Qt::StrongFocus : Qt::NoFocus);
  w->setGeometry(entry.left, entry.top, entry.width, entry.height);
  w->show();
  return w;
}

void MainWindow::Resize(const FrameExtents& frame) {
  frame_ = frame;
  const WindowSpec& entry = MainWindowSpec();
  setFixedSize(entry.outerWidth - frame.left - frame.right,
               entry.OuterHeight(frame.top + frame.bottom) - frame.top - frame.bottom);
}

FrameCorner MainWindow::CentredCorner(const FrameExtents& frame, const QRect& screenArea) const {
  const WindowSpec& entry = MainWindowSpec();
  return {screenArea.x() + (screenArea.width() - entry.outerWidth) / 2,
          screenArea.y() + (screenArea.height() - entry.OuterHeight(frame.top + frame.bottom)) / 2};
}

FrameCorner MainWindow::Place(const FrameExtents& frame, const QRect& screenArea) {
  Resize(frame);
  const FrameCorner corner = CentredCorner(frame, screenArea);
  // The native window exists already, so Qt places the client, not the frame
  // (static gravity): the frame's corner is where the client goes less the
  // frame's left and top edges.
  move(corner.x + frame.left, corner.y + frame.top);
  return corner;
}

QWidget* MainWindow::WidgetOf(Control control) const { return widgets_[ControlIndex(control)]; }

QString MainWindow::ControlText(Control control) const {
  QWidget* w = WidgetOf(control);
  if (w == this) return windowTitle().replace(QStringLiteral("[*][*]"), QStringLiteral("[*]"));
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return ToCrLf(edit->toPlainText());
  if (auto* picker = qobject_cast<QDateTimeEdit*>(w)) return picker->text();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* box = qobject_cast<QGroupBox*>(w)) return box->title();
  return {};
}

void MainWindow::SetControlText(Control control, const QString& text) {
  QWidget* w = WidgetOf(control);
  if (w == this) {
    setWindowTitle(EscapeTitle(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(text);
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
    ReplaceEditText(control, edit, FromCrLf(text));
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(text);
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    box->setTitle(text);
  }
}

void MainWindow::AppendEditText(Control control, const QString& text) {
  QWidget* w = WidgetOf(control);
  if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
    // An appended line cannot be undone, and the undo history ends there, as
    // with the other system's edit control; otherwise every paste between
    // captures would stay in memory for good.
    QTextDocument* document = edit->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(FromCrLf(text));
    document->setUndoRedoEnabled(true);
    const qint64 live = document->characterCount();
    if (storedChars_[ControlIndex(control)] - live > std::max(live, kDeadCharsWorthDropping)) {
      // The raw text keeps what the plain text would change (no-break
      // spaces, line separators) and reads back the same.
      ReplaceEditText(control, edit, document->toRawText());
      cursor = QTextCursor(document);
      cursor.movePosition(QTextCursor::End);
    }
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->end(false);
    edit->insert(text);
  }
}

// A fresh text empties the document's store.
void MainWindow::ReplaceEditText(Control control, QPlainTextEdit* edit, const QString& text) {
  edit->setPlainText(text);
  storedChars_[ControlIndex(control)] = edit->document()->characterCount();
}

void MainWindow::SetControlVisible(Control control, bool visible) {
  QWidget* w = WidgetOf(control);
  if (!w) return;
  // Showing a minimised window leaves it minimised, as asked for.
  if (visible != w->isVisible()) w->setVisible(visible);
}

void MainWindow::SetTimerPeriod(Control control, int32_t ms) {
  QTimer* timer = timers_[ControlIndex(control)];
  if (!timer) return;
  if (ms < 0) ms = 0;
  int32_t& period = periods_[ControlIndex(control)];
  if (ms == period) return;
  period = ms;
  timer->stop();
  if (ms > 0) timer->start(ms);
}

void MainWindow::SetPicture(Control control, const QImage& image) {
  if (auto* box = dynamic_cast<PictureBox*>(WidgetOf(control))) box->SetImage(image);
}

void MainWindow::SetPickerFormat(Control control, const QString& qtFormat) {
  if (auto* picker = qobject_cast<QDateTimeEdit*>(WidgetOf(control))) {
    const QDateTime value = picker->dateTime();
    picker->setDisplayFormat(qtFormat);
    picker->setDateTime(value);
  }
}

DateTimeValue MainWindow::PickerValue(Control control) const {
  auto* picker = qobject_cast<QDateTimeEdit*>(WidgetOf(control));
  if (!picker) return 0.0;
  const QDateTime value = picker->dateTime();
  if (!value.isValid()) return 0.0;
  const QDate d = value.date();
  const QTime t = value.time();
  return MakeDateTimeValue(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

void MainWindow::SetCapture(Control control) { captured_ = control; }

void MainWindow::WatchNativeChanges(unsigned long frameAtom, std::function<void(Change)> onChange) {
  frameAtom_ = frameAtom;
  onChange_ = std::move(onChange);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // The program ends with its window, even while a box of a worker is open.
  QCoreApplication::exit(0);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Esc belongs to the window before any control sees it. Only events of
  // widgets are looked at: events posted to other objects may come from
  // worker threads.
  if (watched->isWidgetType() &&
      (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      static_cast<QWidget*>(watched)->window() == this && isActiveWindow()) {
    close();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  if (eventType != "xcb_generic_event_t") return QWidget::nativeEvent(eventType, message, result);
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // Another client may destroy this window (xdotool windowclose, a killing
  // window manager); Qt goes on without it. The program must not: without its
  // window it would still hold F1 and F2 and click a running list.
  if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY &&
      reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == internalWinId()) {
    QCoreApplication::exit(0);
  }
  if (onChange_) {
    switch (event->response_type & 0x7F) {
      case XCB_PROPERTY_NOTIFY:
        if (reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == frameAtom_) {
          onChange_(Change::Frame);
        }
        break;
      case XCB_MAP_NOTIFY:
        onChange_(Change::Mapped);
        break;
      case XCB_CONFIGURE_NOTIFY:
        onChange_(Change::Moved);
        break;
    }
  }
  return QWidget::nativeEvent(eventType, message, result);
}
