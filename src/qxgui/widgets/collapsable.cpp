// Collapsible panel and its fold animation.
#include "qxgui/widgets/collapsable.h"

#include <QLayout>
#include <QVBoxLayout>

namespace qxgui {

CollapsableProtocol::CollapsableProtocol(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
  toggle_button = new QToolButton(this);
  toggle_button->setObjectName("toggle_button");
  toggle_button->setText(title);
  toggle_button->setCheckable(true);
  toggle_button->setChecked(false);
  toggle_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_button->setArrowType(Qt::RightArrow);
  toggle_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  toggle_button->setStyleSheet("QToolButton { border: none; font-weight: bold; }");

  content_area = new QScrollArea(this);
  content_area->setObjectName("content_area");
  content_area->setFrameShape(QFrame::NoFrame);
  content_area->setWidgetResizable(true);
  // The area grows to the content's full height, so it never scrolls vertically.
  content_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Height limits of 0 make the panel start folded, matching the unchecked button and the right
  // arrow.
  content_area->setMinimumHeight(0);
  content_area->setMaximumHeight(0);
  content_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  content_area->setWidget(content_);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toggle_button);
  layout->addWidget(content_area);

  // Minimum and maximum height of the panel run through the same values together, which pins its
  // height at each step so that the surrounding layout follows. The content area needs its own
  // animation because its maximum of 0 would otherwise keep the content hidden.
  toggle_animation = new QParallelAnimationGroup(this);
  min_height_ = new QPropertyAnimation(this, "minimumHeight", toggle_animation);
  max_height_ = new QPropertyAnimation(this, "maximumHeight", toggle_animation);
  content_height_ = new QPropertyAnimation(content_area, "maximumHeight", toggle_animation);
  for (QPropertyAnimation* a : {min_height_, max_height_, content_height_}) {
    a->setDuration(kAnimationMs);
    toggle_animation->addAnimation(a);
  }
  update_animation_ends();
  // `pressed` comes before the button changes its checked state, and toggle() relies on that
  // order.
  connect(toggle_button, &QToolButton::pressed, this, &CollapsableProtocol::toggle);
}

// Subtracting the content area's current maximum leaves the title's share of the height. Folded,
// with a hint of 24 and content of 200, the panel runs from 24 to 224 and the content area from 0
// to 200.
void CollapsableProtocol::update_animation_ends() {
  const int collapsed = sizeHint().height() - content_area->maximumHeight();
  // The layout's hint is preferred; the widget's own hint serves content without a layout.
  const int content_height =
      content_->layout() ? content_->layout()->sizeHint().height() : content_->sizeHint().height();
  min_height_->setStartValue(collapsed);
  min_height_->setEndValue(collapsed + content_height);
  max_height_->setStartValue(collapsed);
  max_height_->setEndValue(collapsed + content_height);
  content_height_->setStartValue(0);
  content_height_->setEndValue(content_height);
}

void CollapsableProtocol::toggle() {
  // Read before the press toggles the button.
  const bool was_checked = toggle_button->isChecked();
  toggle_button->setArrowType(was_checked ? Qt::RightArrow : Qt::DownArrow);
  toggle_animation->setDirection(was_checked ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
  // A running group only changes direction and goes on from its current point, so a press 200 ms
  // into unfolding takes 200 ms to fold back. Its end values are left alone meanwhile, since new
  // ones would make the height jump.
  if (toggle_animation->state() != QAbstractAnimation::Running) {
    if (!was_checked) {
      update_animation_ends();  // the content may have grown since the last unfold
    }
    toggle_animation->start();
  }
}

}  // namespace qxgui
