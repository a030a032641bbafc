// The protocol panels fit the protocol column of a 1280 x 800 window without a horizontal scroll bar.
#include <gtest/gtest.h>
#include <QApplication>
#include <QScrollArea>
#include <algorithm>

#include "qt_app.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/widgets/collapsable.h"

namespace {

TEST(ProtocolColumn, EveryPanelFitsTheColumnAtTheDefaultScreenSize) {
  qxgui_test::app();
  qxgui::MainWindow window;
  window.showNormal();
  window.resize(1280, 770);  // the screen less the window manager's title bar
  QApplication::processEvents();
  auto* column = window.findChild<QScrollArea*>("scrollProtocols");
  ASSERT_NE(column, nullptr);
  // The splitter gives the column about two fifths of the width; under a window manager that leaves
  // it less than the bare offscreen window does.
  const int room = std::min(column->viewport()->width(), 480);
  const auto panels = column->findChildren<qxgui::CollapsableProtocol*>();
  ASSERT_EQ(panels.size(), 3);
  for (const qxgui::CollapsableProtocol* panel : panels) {
    SCOPED_TRACE(panel->toggle_button->text().toStdString());
    const QWidget* content = panel->content_area->widget();
    ASSERT_NE(content, nullptr);
    EXPECT_LE(content->minimumSizeHint().width() + 2 * panel->content_area->frameWidth(), room);
  }
}

}  // namespace
