// A picture on white: drawn at its natural size and centred, or scaled down
// proportionally when it does not fit. Reports left presses and releases.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "app/events.h"

class PictureBox : public QWidget {
 public:
  // report(event, x, y) with the pointer in box coordinates. A release is
  // reported when the pointer is over the box or while isCaptured() holds.
  PictureBox(QWidget* parent, std::function<void(ControlEvent, int, int)> report,
             std::function<bool()> isCaptured);

  void SetImage(const QImage& image);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::function<void(ControlEvent, int, int)> report_;
  std::function<bool()> isCaptured_;
  QImage image_;
};
