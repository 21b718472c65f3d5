#include "platform/linux/window/picture_box.h"

#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(QWidget* parent, std::function<void(ControlEvent, int, int)> report,
                       std::function<bool()> isCaptured)
    : QWidget(parent), report_(std::move(report)), isCaptured_(std::move(isCaptured)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::SetImage(const QImage& image) {
  image_ = image;
  update();
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (image_.isNull()) return;
  QSize size = image_.size();
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image_);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  report_(ControlEvent::LeftButtonPressed, p.x(), p.y());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // X (and Qt after it) hand the release to the widget that saw the press,
  // wherever the pointer is. Without a capture that release would belong to
  // whatever lies under the pointer, so it only counts over the box then.
  const QPoint p = event->position().toPoint();
  if (!isCaptured_() && !rect().contains(p)) return;
  report_(ControlEvent::LeftButtonReleased, p.x(), p.y());
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent*) {
  // The second press of a double click is no press for the crosshair: only
  // its release counts (Qt would otherwise route it to mousePressEvent).
}
