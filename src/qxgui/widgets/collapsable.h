// A titled panel that folds and unfolds its content with an animation.
#pragma once

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

namespace qxgui {

/// Title button (arrow right when folded, down when unfolded) over a content area that starts with
/// height 0. Pressing the title animates, over 500 ms, the panel's minimum and maximum height and the
/// content area's maximum height; a press during the animation reverses it where it stands.
class CollapsableProtocol : public QWidget {
  Q_OBJECT

 public:
  /// Wraps `content` (reparented into the content area).
  CollapsableProtocol(const QString& title, QWidget* content, QWidget* parent = nullptr);

  static constexpr int kAnimationMs = 500;

  QToolButton* toggle_button;
  QScrollArea* content_area;
  QParallelAnimationGroup* toggle_animation;

  QWidget* content() const { return content_; }

 public slots:
  void toggle();

 private:
  /// Sets the animation ends from the current title height and the content's preferred height.
  void update_animation_ends();

  QWidget* content_;
  QPropertyAnimation* min_height_;
  QPropertyAnimation* max_height_;
  QPropertyAnimation* content_height_;
};

}  // namespace qxgui
