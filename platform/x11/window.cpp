#include "platform/x11/window.h"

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
#include <QTimer>

#include "platform/x11/picture_box.h"
#include "platform/x11/text_codec.h"

#include <xcb/xcb.h>

namespace {

// The default GUI font of the other system is 12 px high for Chinese text.
constexpr int kGuiFontPixels = 12;
// Chinese glyphs come from here when the asked face has none; without it
// they would be drawn as boxes.
const QString kCjkFallback = QStringLiteral("WenQuanYi Micro Hei");

QFont FontOf(const FontSpec& spec) {
  QFont font = QApplication::font();
  QStringList families;
  if (spec.face) families << FromGbk(spec.face);
  families << font.family() << kCjkFallback;
  font.setFamilies(families);
  font.setPixelSize(spec.pixelHeight > 0 ? spec.pixelHeight : kGuiFontPixels);
  font.setWeight(QFont::Weight(spec.weight));
  font.setItalic(false);
  font.setUnderline(false);
  return font;
}

QString CssColour(Colour c) { return QStringLiteral("#%1").arg(c, 6, 16, QChar(u'0')); }

QColor ColourOf(Colour c) { return QColor::fromRgb(c); }

// Edit boxes: thin plain border, white background; a selection is shown only
// while the box has the focus.
void StyleEdit(QWidget* edit, const ControlSpec& spec, const char* qtClass) {
  edit->setStyleSheet(QStringLiteral("%1 { border: 1px solid #7a7a7a; background: #ffffff; color: %2; }")
                          .arg(QString::fromLatin1(qtClass), CssColour(spec.textColour)));
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, ColourOf(spec.textColour));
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

MainWindow::MainWindow(EventSink sink, const QDateTime& now)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      sink_(std::move(sink)) {
  setWindowTitle(EscapeTitle(FromGbk(MainWindowSpec().title)));
  setFont(FontOf(FontSpec{}));
  Build(now);
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

void MainWindow::Build(const QDateTime& now) {
  widgets_[ControlIndex(Control::窗口)] = this;
  for (const ControlSpec& spec : ControlTable()) widgets_[ControlIndex(spec.name)] = MakeControl(spec, now);
  // A control may sit inside one created after it (the list inside its group
  // box): move it there once all exist.
  for (const ControlSpec& spec : ControlTable()) {
    QWidget* w = widgets_[ControlIndex(spec.name)];
    if (!w || spec.parent == Control::窗口) continue;
    w->setParent(widgets_[ControlIndex(spec.parent)]);
    w->setGeometry(spec.left, spec.top, spec.width, spec.height);
    w->show();
  }
}

QWidget* MainWindow::MakeControl(const ControlSpec& spec, const QDateTime& now) {
  const Control name = spec.name;
  const QString text = FromGbk(spec.initialText);
  const Qt::Alignment align =
      (spec.align == TextAlign::Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
  QWidget* w = nullptr;
  switch (spec.kind) {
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
      edit->setAlignment(align);
      edit->setFrame(true);
      StyleEdit(edit, spec, "QLineEdit");
      w = edit;
      break;
    }
    case ControlKind::MultiLineEdit: {
      auto* edit = new QPlainTextEdit(this);
      edit->setPlainText(FromCrLf(text));
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      edit->setTabChangesFocus(true);
      StyleEdit(edit, spec, "QPlainTextEdit");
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
      SetTextColour(label, spec.textColour);
      w = label;
      break;
    }
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(text, this);
      SetTextColour(box, spec.textColour);
      w = box;
      break;
    }
    case ControlKind::DateTimePicker: {
      auto* picker = new QDateTimeEdit(this);
      picker->setCalendarPopup(false);
      picker->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
      picker->setTimeSpec(Qt::LocalTime);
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
  w->setFont(FontOf(spec.font));
  w->setFocusPolicy(spec.takesFocus ? Qt::StrongFocus : Qt::NoFocus);
  w->setGeometry(spec.left, spec.top, spec.width, spec.height);
  w->show();
  return w;
}

void MainWindow::Resize(const FrameExtents& frame) {
  frame_ = frame;
  const WindowSpec& spec = MainWindowSpec();
  setFixedSize(spec.outerWidth - frame.left - frame.right, spec.outerHeight - frame.top - frame.bottom);
}

void MainWindow::Place(const FrameExtents& frame, const QRect& screenArea) {
  Resize(frame);
  const WindowSpec& spec = MainWindowSpec();
  // The native window exists already, so Qt places the client, not the frame
  // (static gravity): the frame's corner is where the client goes less the
  // frame's left and top edges.
  move(screenArea.x() + (screenArea.width() - spec.outerWidth) / 2 + frame.left,
       screenArea.y() + (screenArea.height() - spec.outerHeight) / 2 + frame.top);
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
    edit->setPlainText(FromCrLf(text));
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
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(FromCrLf(text));
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->end(false);
    edit->insert(text);
  }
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

void MainWindow::WatchFrameChanges(unsigned long frameAtom, std::function<void()> onFrameChange) {
  frameAtom_ = frameAtom;
  onFrameChange_ = std::move(onFrameChange);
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
  if (eventType == "xcb_generic_event_t" && onFrameChange_) {
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
        reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == frameAtom_) {
      onFrameChange_();
    }
  }
  return QWidget::nativeEvent(eventType, message, result);
}
