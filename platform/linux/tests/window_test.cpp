// The window and its controls on Qt's offscreen platform: no X server needed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <vector>

#include "app/window_description.h"
#include "platform/linux/tests/offscreen_application.h"
#include "platform/linux/window/picker_format.h"
#include "platform/linux/window/picture_box.h"
#include "platform/linux/window/text_codec.h"
#include "platform/linux/window/window.h"

namespace {

struct Seen {
  Control control;
  ControlEvent event;
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureOffscreenApplication(); }

  WindowTest()
      : window_([this](Control c, ControlEvent e, int32_t, int32_t) { seen_.push_back({c, e}); },
                QDateTime(QDate(2023, 9, 10), QTime(12, 0, 1, 789))) {}

  QPlainTextEdit* List() { return qobject_cast<QPlainTextEdit*>(window_.WidgetOf(Control::编辑框3)); }

  void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
  }

  std::vector<Seen> seen_;
  MainWindow window_;
};

TEST_F(WindowTest, EveryControlStandsWhereTheTableSaysWithItsText) {
  for (const ControlSpec& entry : ControlTable()) {
    QWidget* w = window_.WidgetOf(entry.name);
    if (entry.kind == ControlKind::Timer) {
      EXPECT_EQ(w, nullptr);
      continue;
    }
    ASSERT_NE(w, nullptr) << entry.left << "," << entry.top;
    EXPECT_EQ(w->geometry(), QRect(entry.left, entry.top, entry.width, entry.height)) << entry.left << "," << entry.top;
    EXPECT_EQ(w->parentWidget(), window_.WidgetOf(entry.parent));
    EXPECT_EQ(w->focusPolicy() != Qt::NoFocus, entry.takesFocus);
    if (entry.kind != ControlKind::DateTimePicker && entry.kind != ControlKind::PictureBox) {
      EXPECT_EQ(window_.ControlText(entry.name), FromGbk(entry.initialText));
    }
  }
  EXPECT_EQ(window_.ControlText(Control::窗口), QStringLiteral(" Vantri  Olmsquay"));
}

TEST_F(WindowTest, OuterFrameIsCentredAndOfTheFixedSize) {
  const struct {
    FrameExtents frame;
    QRect client;
  } cases[] = {
      {{0, 0, 0, 0}, QRect(420, 256, 440, 287)},
      {{1, 1, 20, 1}, QRect(421, 276, 438, 266)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_.Place(c.frame, QRect(0, 0, 1280, 800)), (FrameCorner{420, 256}));
    EXPECT_EQ(QRect(window_.pos(), window_.size()), c.client);
    EXPECT_EQ(window_.minimumSize(), window_.maximumSize());
  }
}

TEST_F(WindowTest, ListTextHasCrLfBetweenLines) {
  window_.SetControlText(Control::编辑框3, QStringLiteral("[1,2,3,]\r\n[4,5,6,]\r\n"));
  EXPECT_EQ(List()->blockCount(), 3);
  EXPECT_EQ(window_.ControlText(Control::编辑框3), QStringLiteral("[1,2,3,]\r\n[4,5,6,]\r\n"));
}

TEST_F(WindowTest, AppendGoesToTheEndWhateverIsSelectedAndDropsTheSelection) {
  window_.SetControlText(Control::编辑框3, QStringLiteral("one\r\ntwo\r\n"));
  QTextCursor middle(List()->document());
  middle.setPosition(1);
  middle.setPosition(6, QTextCursor::KeepAnchor);
  List()->setTextCursor(middle);

  window_.AppendEditText(Control::编辑框3, QStringLiteral("[7,8,9,]\r\n"));

  EXPECT_EQ(window_.ControlText(Control::编辑框3), QStringLiteral("one\r\ntwo\r\n[7,8,9,]\r\n"));
  const QTextCursor caret = List()->textCursor();
  EXPECT_FALSE(caret.hasSelection());
  EXPECT_TRUE(caret.atEnd());

  // The user's own edits can be undone until the next append, which ends the
  // history, so pastes between captures do not pile up in memory.
  List()->insertPlainText(QStringLiteral("typed"));
  ASSERT_TRUE(List()->document()->isUndoAvailable());
  window_.AppendEditText(Control::编辑框3, QStringLiteral("[1,2,3,]\r\n"));
  EXPECT_FALSE(List()->document()->isUndoAvailable());
}

// The document stores whatever was ever inserted while it has an undo
// history, so pasting a list over itself again and again between captures
// piles up dead text; the append that ends the history drops it by writing the
// document afresh, but only once the dead text outweighs the live.
TEST_F(WindowTest, AppendRewritesTheListOnlyOnceReplacedTextOutweighsIt) {
  struct Case {
    int lines;
    int pastes;
    bool rewritten;
  };
  // One line of 20 characters with the block break; a no-break space and a
  // line separator, which the plain text would not give back as they are.
  const QString line = QStringLiteral(u"[1000,300,0,]\u00a0\u2028中文");
  const Case cases[] = {
      {100, 0, false},   // nothing replaced yet
      {100, 3, false},   // 6,000 dead characters: not worth a rewrite
      {100, 20, true},   // 40,000 dead against 2,000 live
      {3000, 1, false},  // a big list pasted once: as much dead as live
      {3000, 2, true},
  };
  for (const Case& c : cases) {
    QString list;
    for (int i = 0; i < c.lines; ++i) list += line + QLatin1Char('\n');
    window_.SetControlText(Control::编辑框3, ToCrLf(list));
    QTextDocument* document = List()->document();
    for (int i = 0; i < c.pastes; ++i) {
      QTextCursor all(document);
      all.select(QTextCursor::Document);
      all.insertText(list);  // as a paste over the whole list, with undo
    }
    ASSERT_TRUE(c.pastes == 0 || document->isUndoAvailable());

    int firstChanged = -1;
    const auto watch = QObject::connect(document, &QTextDocument::contentsChange, [&](int from, int, int) {
      if (firstChanged < 0 || from < firstChanged) firstChanged = from;
    });
    window_.AppendEditText(Control::编辑框3, QStringLiteral("[1,2,3,]\r\n"));
    EXPECT_EQ(firstChanged == 0, c.rewritten) << c.lines << " lines, " << c.pastes << " pastes";
    // Right after a rewrite the store is fresh: the next append stays at the end.
    firstChanged = -1;
    window_.AppendEditText(Control::编辑框3, QStringLiteral("[4,5,6,]\r\n"));
    EXPECT_GT(firstChanged, 0) << c.lines << " lines, " << c.pastes << " pastes";
    QObject::disconnect(watch);

    QString expected = list + QStringLiteral("[1,2,3,]\n[4,5,6,]\n");
    expected.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
    EXPECT_EQ(document->toRawText(), expected) << c.lines << " lines, " << c.pastes << " pastes";
    EXPECT_TRUE(List()->textCursor().atEnd());
    EXPECT_FALSE(List()->textCursor().hasSelection());
    EXPECT_FALSE(document->isUndoAvailable());
  }
}

TEST_F(WindowTest, TimerPeriodTheSameKeepsThePhaseAndZeroOrLessStops) {
  auto* timer = window_.findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  window_.SetTimerPeriod(Control::定时下单, 10);
  ASSERT_TRUE(timer->isActive());
  const int id = timer->timerId();
  window_.SetTimerPeriod(Control::定时下单, 10);
  EXPECT_EQ(timer->timerId(), id) << "restarted";
  window_.SetTimerPeriod(Control::定时下单, 20);
  EXPECT_EQ(timer->interval(), 20);
  window_.SetTimerPeriod(Control::定时下单, -3);
  EXPECT_FALSE(timer->isActive());
  // -3 counts as 0, the stored period: nothing to do.
  window_.SetTimerPeriod(Control::定时下单, 0);
  EXPECT_FALSE(timer->isActive());
  window_.SetTimerPeriod(Control::定时下单, 1);
  QDeadlineTimer patience(5000);
  while (seen_.empty() && !patience.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.front().control, Control::定时下单);
  EXPECT_EQ(seen_.front().event, ControlEvent::TimerTick);
}

TEST_F(WindowTest, PickerKeepsItsWholeSecondsAcrossTheFormatChange) {
  window_.SetPickerFormat(Control::日期框2, QtPickerFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  EXPECT_EQ(window_.ControlText(Control::日期框2), QStringLiteral("2023-09-10 12:00:01"));
  EXPECT_EQ(window_.PickerValue(Control::日期框2), MakeDateTimeValue(2023, 9, 10, 12, 0, 1));
  auto* picker = qobject_cast<QDateTimeEdit*>(window_.WidgetOf(Control::日期框2));
  EXPECT_FALSE(picker->calendarPopup());
}

TEST_F(WindowTest, PictureIsCentredAndShrunkToFitButNeverEnlarged) {
  const struct {
    QSize picture;
    QPoint red, white;
  } cases[] = {
      {QSize(31, 31), QPoint(29, 29), QPoint(-1, -1)},  // scaled to 30 x 30: fills the box
      {QSize(10, 10), QPoint(15, 15), QPoint(9, 9)},    // natural size at (10, 10)
      {QSize(60, 30), QPoint(15, 8), QPoint(15, 6)},    // 30 x 15 at (0, 7)
  };
  QWidget* box = window_.WidgetOf(Control::图片框_捕获);
  for (const auto& c : cases) {
    QImage picture(c.picture, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    window_.SetPicture(Control::图片框_捕获, picture);
    const QImage shown = box->grab().toImage();
    EXPECT_EQ(shown.pixelColor(c.red), QColor(Qt::red)) << c.picture.width();
    EXPECT_EQ(shown.pixelColor(0, 0), c.white.x() < 0 ? QColor(Qt::red) : QColor(Qt::white));
    if (c.white.x() >= 0) {
      EXPECT_EQ(shown.pixelColor(c.white), QColor(Qt::white)) << c.picture.width();
    }
  }
  QImage clear(10, 10, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  window_.SetPicture(Control::图片框_捕获, clear);
  EXPECT_EQ(box->grab().toImage().pixelColor(15, 15), QColor(Qt::white));
}

TEST_F(WindowTest, ReleaseOutsideTheBoxCountsOnlyWhileCaptured) {
  QWidget* box = window_.WidgetOf(Control::图片框_捕获);
  const QPoint inside(5, 5), outside(200, 150);
  const struct {
    bool captured;
    QPoint releaseAt;
    size_t events;
  } cases[] = {{false, inside, 2}, {false, outside, 1}, {true, outside, 2}};
  for (const auto& c : cases) {
    seen_.clear();
    window_.SetCapture(c.captured ? Control::图片框_捕获 : Control::窗口);
    Mouse(box, QEvent::MouseButtonPress, inside);
    Mouse(box, QEvent::MouseButtonRelease, c.releaseAt);
    ASSERT_EQ(seen_.size(), c.events) << c.captured << " " << c.releaseAt.x();
    EXPECT_EQ(seen_.front().event, ControlEvent::LeftButtonPressed);
    if (c.events == 2) {
      EXPECT_EQ(seen_.back().event, ControlEvent::LeftButtonReleased);
    }
  }
  // The second press of a double click is not a press; its release is one.
  seen_.clear();
  Mouse(box, QEvent::MouseButtonDblClick, inside);
  Mouse(box, QEvent::MouseButtonRelease, inside);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_.front().event, ControlEvent::LeftButtonReleased);
}

}  // namespace
