#include "qxgui/mainwindow_placeholders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qxgui {

PatternToolbarPlaceholder::PatternToolbarPlaceholder(QWidget* parent) : QFrame(parent) {
  setObjectName("patternToolbar");
  setMinimumHeight(32);
}

GraphPlaceholder::GraphPlaceholder(const QString& object_name, const QString& what, QWidget* parent)
    : QFrame(parent) {
  setObjectName(object_name);
  setAccessibleName(what);
  setFrameShape(QFrame::StyledPanel);
}

ProtocolPanelPlaceholder::ProtocolPanelPlaceholder(const QString& object_name,
                                                   const QStringList& button_names, QWidget* parent)
    : QFrame(parent) {
  setObjectName(object_name);
  auto* layout = new QHBoxLayout(this);
  for (const QString& name : button_names) {
    auto* button = new QPushButton(name, this);
    // The one string is both caption and object name, so looking up a child by its caption finds
    // the button.
    button->setObjectName(name);
    button->setEnabled(false);
    layout->addWidget(button);
  }
}

// The frame is returned without a parent, so the caller must place or own it; adding the panel to
// the layout makes the panel a child of the frame.
QWidget* wrap_collapsed(const QString& title, QWidget* panel) {
  auto* frame = new QFrame;
  frame->setObjectName("collapsable_" + panel->objectName());
  auto* toggle = new QToolButton(frame);
  toggle->setText(title);
  toggle->setCheckable(true);
  toggle->setChecked(false);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setArrowType(Qt::RightArrow);
  toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toggle);
  layout->addWidget(panel);
  panel->setVisible(false);
  QObject::connect(toggle, &QToolButton::toggled, panel, [toggle, panel](bool open) {
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    panel->setVisible(open);
  });
  return frame;
}

}  // namespace qxgui
