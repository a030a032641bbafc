// The manual editor inside the main window at 1280x800: it unfolds and its view scrolls there.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>

#include "manual_fixture.h"
#include "qxgui/widgets/collapsable.h"
#include "screenshots.h"
#include "window_fixture.h"

namespace {

class ManualInWindow : public qxgui_test::WindowInWorkDir {};

TEST_F(ManualInWindow, EditorViewFitsTheWindowAndScrollsItsTables) {
  window_->showNormal();
  window_->resize(1280, 800);
  auto* panel = window_->manual_panel();
  panel->pattern_pcrs.emplace("entry", qxgui_test::read_fixture("single_points"));
  panel->pattern_combo->addItem("entry");
  panel->change_pcr_view();
  QTabWidget* utilities = window_->utility_tabs();
  for (int i = 0; i < utilities->count(); ++i)
    if (utilities->tabText(i) == "Protocols") utilities->setCurrentIndex(i);
  for (auto* frame : window_->protocol_frames())
    if (frame->content() == panel) frame->toggle();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 800) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The view is taller than the window: one of the two scroll areas around it scrolls, and the panel
  // keeps within the protocol column's width.
  const int inner = panel->scroll_area->verticalScrollBar()->maximum();
  const int outer = window_->protocols_area()->verticalScrollBar()->maximum();
  EXPECT_GT(inner + outer, 0);
  EXPECT_LE(panel->width(), window_->protocols_area()->viewport()->width());
  qxgui_test::save_shot(*window_, "manual_in_window");
}

}  // namespace
