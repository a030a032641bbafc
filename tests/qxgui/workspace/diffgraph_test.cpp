/*
 * Drives the diffraction plot with synthetic mouse, wheel and key events and checks the signals it
 * emits and the axis ranges it leaves. The widget stacks a main plot and a reflection strip that
 * share the horizontal axis, so several tests compare the two. Modifiers decide what a click or
 * drag means: selection gestures emit signals, while plain drags change the view and can be undone
 * through a history. Tooltip text, the navigation buttons of the pop-up window and image export
 * are covered as well.
 */
#include "qxgui/workspace/diffgraph.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <stdexcept>
#include <vector>

#include "qt_app.h"

namespace {

using qxgui::DiffGraph;

// Shows a triangular curve with its peak of 1000 at x = 20, in a view of exactly 0 to 60 by 0 to
// 1000. Tests rely on these ranges for their expected numbers. SetUp ends with a replot so that
// pixel() works on a finished layout. app_ precedes graph_ because a widget cannot be constructed
// without a QApplication.
class DiffGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxgui_test::app();
    graph_.resize(800, 600);
    graph_.show();
    auto* curve = graph_.plot()->addGraph();
    curve->setData({0.0, 20.0, 60.0}, {0.0, 1000.0, 0.0});
    graph_.plot()->xAxis->setRange(0, 60);
    graph_.plot()->yAxis->setRange(0, 1000);
    graph_.plot()->replot();
  }
  // Uses the axis ranges at the moment of the call, so a point needed after a zoom or pan has to
  // be computed with that in mind.
  QPoint pixel(double x, double y) const {
    return QPoint(qRound(graph_.plot()->xAxis->coordToPixel(x)),
                  qRound(graph_.plot()->yAxis->coordToPixel(y)));
  }
  // One and a half pixels in axis units, to absorb the rounding in pixel(). With an axis rectangle
  // 600 pixels wide this is 60 / 600 * 1.5 = 0.15. It assumes the full range of 60 set in SetUp.
  double x_tolerance() const { return 60.0 / graph_.plot()->axisRect()->width() * 1.5; }
  double y_tolerance() const { return 1000.0 / graph_.plot()->axisRect()->height() * 1.5; }
  QApplication& app_ = qxgui_test::app();  // before any widget member
  DiffGraph graph_;
};

TEST(CustomSymbol, CentredWithLargerSideOne) {
  qxgui_test::app();
  // A tall, a round and a wide glyph, so that the side scaled to 1 is the height for one and the
  // width for another.
  for (const char* c : {"|", "o", "W"}) {
    const QRectF box = qxgui::custom_symbol(QString(c)).boundingRect();
    EXPECT_NEAR(box.center().x(), 0.0, 1e-9) << c;
    EXPECT_NEAR(box.center().y(), 0.0, 1e-9);
    EXPECT_NEAR(std::max(box.width(), box.height()), 1.0, 1e-9);
  }
  // Exactly one character is accepted; both a longer and an empty string throw.
  EXPECT_THROW(qxgui::custom_symbol("ab"), std::invalid_argument);
  EXPECT_THROW(qxgui::custom_symbol(""), std::invalid_argument);
}

TEST_F(DiffGraphTest, ClicksMapToSignalsByModifier) {
  QSignalSpy reset(&graph_, &DiffGraph::reset_selection);
  QSignalSpy add(&graph_, &DiffGraph::select_add);
  QSignalSpy pick(&graph_, &DiffGraph::add_point);
  auto* plot = graph_.plot();

  // Shift with Ctrl adds to the selection, Ctrl alone picks a point, and no modifier resets the
  // selection. Each click is also checked against a neighbouring signal, so a gesture that fired
  // two of them would fail.
  QTest::mouseClick(plot, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, pixel(30, 400));
  ASSERT_EQ(add.count(), 1);
  EXPECT_EQ(pick.count(), 0);
  // takeFirst also empties the spy, which lets the later count of 0 show that Ctrl alone does not
  // emit select_add.
  const QPointF p = add.takeFirst().at(0).toPointF();
  EXPECT_NEAR(p.x(), 30, x_tolerance());
  EXPECT_NEAR(p.y(), 400, y_tolerance());

  QTest::mouseClick(plot, Qt::LeftButton, Qt::ControlModifier, pixel(25, 300));
  EXPECT_EQ(pick.count(), 1);
  EXPECT_EQ(add.count(), 0);

  QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, pixel(25, 300));
  EXPECT_EQ(reset.count(), 1);
  EXPECT_TRUE(reset.takeFirst().at(0).toBool());
}

TEST_F(DiffGraphTest, CtrlDragEmitsReleaseThenPressAndKeepsView) {
  QSignalSpy drag(&graph_, &DiffGraph::select_drag);
  auto* plot = graph_.plot();
  QTest::mousePress(plot, Qt::LeftButton, Qt::ControlModifier, pixel(10, 500));
  QTest::mouseMove(plot, pixel(12, 100));
  QTest::mouseRelease(plot, Qt::LeftButton, Qt::ControlModifier, pixel(12, 100));
  ASSERT_EQ(drag.count(), 1);
  const auto args = drag.takeFirst();
  // The arguments are release x, press x, release y, press y. The drag from (10, 500) to (12, 100)
  // therefore arrives as 12, 10, 100, 500.
  EXPECT_NEAR(args.at(0).toDouble(), 12, x_tolerance());
  EXPECT_NEAR(args.at(1).toDouble(), 10, x_tolerance());
  EXPECT_NEAR(args.at(2).toDouble(), 100, y_tolerance());
  EXPECT_NEAR(args.at(3).toDouble(), 500, y_tolerance());
  EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0);
  EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 60);
}

TEST_F(DiffGraphTest, PlainDragZoomsWithHistoryAndRightClickShowsAll) {
  QSignalSpy drag(&graph_, &DiffGraph::select_drag);
  auto* plot = graph_.plot();
  // The two corners of the drag become the new view, so x runs from 10 to 30, and no selection
  // signal is emitted.
  QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, pixel(10, 800));
  QTest::mouseMove(plot, pixel(30, 200));
  QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, pixel(30, 200));
  EXPECT_EQ(drag.count(), 0);
  EXPECT_NEAR(plot->xAxis->range().lower, 10, x_tolerance());
  EXPECT_NEAR(plot->xAxis->range().upper, 30, x_tolerance());
  EXPECT_EQ(graph_.strip()->xAxis->range(), plot->xAxis->range());  // linked

  plot->setFocus();
  // Backspace takes one step back in the zoom history, to the range of 0 to 60 held before the
  // drag.
  QTest::keyClick(plot, Qt::Key_Backspace);
  EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 60);

  // A plain right click opens the menu; its "Show All" resets the view.
  plot->xAxis->setRange(5, 7);
  QTest::mouseClick(plot, Qt::RightButton, Qt::NoModifier, pixel(6, 500));
  // The click itself must leave the range alone; only the menu entry changes it.
  EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 5);
  QMenu* menu = graph_.context_menu();
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (QAction* a : menu->actions()) items << a->text();
  EXPECT_TRUE(items.contains("Export Image...")) << items.join('|').toStdString();
  // Triggered through the action, so the test does not depend on where the menu appears on screen.
  menu->actions().front()->trigger();
  EXPECT_EQ(menu->actions().front()->text(), "Show All");
  EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0);
  EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 60);
}

TEST_F(DiffGraphTest, WheelZoomsAboutTheCursorAndMiddleDragPans) {
  auto* plot = graph_.plot();
  const QPoint at = pixel(15, 250);
  auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(at, plot->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &event);
  };
  // One notch of 120 scales both spans by 0.8: 60 becomes 48 and 1000 becomes 800. The notch back
  // divides by 0.8, and with Shift it touches x only, so x returns to 60 while y stays at 800.
  wheel(120, Qt::NoModifier);
  // The point under the cursor stays put while both ranges shrink.
  EXPECT_NEAR(plot->xAxis->range().size(), 48, 1e-9);
  EXPECT_NEAR(plot->yAxis->range().size(), 800, 1e-9);
  EXPECT_NEAR(plot->xAxis->pixelToCoord(at.x()), 15, x_tolerance());
  EXPECT_NEAR(plot->yAxis->pixelToCoord(at.y()), 250, y_tolerance());
  wheel(-120, Qt::ShiftModifier);  // 2θ only, back out
  EXPECT_NEAR(plot->xAxis->range().size(), 60, 1e-9);
  EXPECT_NEAR(plot->yAxis->range().size(), 800, 1e-9);

  plot->xAxis->setRange(0, 60);
  plot->yAxis->setRange(0, 1000);
  plot->replot();
  // Both ends are computed before the press, because the pan shifts the mapping between
  // coordinates and pixels.
  const QPoint from = pixel(30, 500), to = pixel(20, 500);
  QTest::mousePress(plot, Qt::MiddleButton, Qt::NoModifier, from);
  // A move event names no button as its cause; the held middle button is carried in the separate
  // buttons state.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), plot->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::MiddleButton, Qt::NoModifier);
  QApplication::sendEvent(plot, &move);
  QTest::mouseRelease(plot, Qt::MiddleButton, Qt::NoModifier, to);
  // Dragging the content 10 units to the left moves the view 10 to the right, from 0..60 to
  // 10..70, with the span unchanged.
  EXPECT_NEAR(plot->xAxis->range().lower, 10, x_tolerance());
  EXPECT_NEAR(plot->xAxis->range().size(), 60, 1e-9);
  EXPECT_TRUE(graph_.zoom_back());  // a pan is a step of the history
  EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0);
}

TEST_F(DiffGraphTest, DragOnAGrabbedPointMovesItInsteadOfZooming) {
  QSignalSpy moves(&graph_, &DiffGraph::drag_selected);
  const QPoint grab = pixel(20, 500);
  // Accepts positions less than 5 pixels from the point, counted as horizontal plus vertical
  // distance. The second start, 20 units further along x, is well outside.
  graph_.set_grab_test([&](const QPoint& p) { return (p - grab).manhattanLength() < 5; });
  auto* plot = graph_.plot();
  // Both starts are computed before the first pass, so the first drag cannot affect where the
  // second begins.
  for (const QPoint start : {grab, pixel(40, 500)}) {
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, start);
    // Pixel rows grow downwards, so -30 moves up the screen and the y value has to increase, as
    // checked below.
    const QPoint end = start + QPoint(40, -30);
    QMouseEvent move(QEvent::MouseMove, QPointF(end), plot->mapToGlobal(QPointF(end)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, end);
  }
  ASSERT_EQ(moves.count(), 1);  // only the drag that started on the point
  const QPointF from = moves.front().at(0).toPointF(), to = moves.front().at(1).toPointF();
  EXPECT_NEAR(from.x(), 20, x_tolerance());
  EXPECT_GT(to.x(), from.x());
  EXPECT_GT(to.y(), from.y());
  EXPECT_NE(plot->xAxis->range().upper, 60);  // the second drag zoomed as usual
}

TEST_F(DiffGraphTest, DragZoomCanBeTurnedOffWhileCtrlDragStillSelects) {
  QSignalSpy drag(&graph_, &DiffGraph::select_drag);
  auto* plot = graph_.plot();
  // Switches off only the plain drag. The range must stay at exactly 0 to 60, and the Ctrl drag
  // over the same path must still emit its signal.
  graph_.set_drag_zoom(false);
  QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, pixel(10, 800));
  QTest::mouseMove(plot, pixel(30, 200));
  QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, pixel(30, 200));
  EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0);
  EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 60);
  QTest::mousePress(plot, Qt::LeftButton, Qt::ControlModifier, pixel(10, 800));
  QTest::mouseMove(plot, pixel(30, 200));
  QTest::mouseRelease(plot, Qt::LeftButton, Qt::ControlModifier, pixel(30, 200));
  EXPECT_EQ(drag.count(), 1);
}

// A tick drawn on the strip at x must sit at the same screen column as x on the main plot, whatever the
// width of the main plot's tick labels (its margins) and the widget's size.
TEST_F(DiffGraphTest, StripTicksShareTheMainPlotsPixelsInEveryState) {
  auto* plot = graph_.plot();
  auto* strip = graph_.strip();
  // Each plot counts pixels from its own left edge, so that edge is first mapped into the common
  // parent; the bare results of coordToPixel could not be compared.
  auto column = [&](QCustomPlot* p, double x) {
    return p->mapTo(&graph_, QPoint(0, 0)).x() + p->xAxis->coordToPixel(x);
  };
  // The order counts: replotting the main plot settles its margins, the event loop then delivers
  // pending layout work, and the strip is drawn last with the result.
  auto settle = [&] {
    plot->replot();
    QCoreApplication::processEvents();
    strip->replot();
  };
  struct Case {
    const char* state;
    std::function<void()> apply;
  };
  // The cases run in this order on one widget and build on each other: the zoom to 25..35 still
  // holds while the labels widen and the size changes, until the last case resets the view.
  const std::vector<Case> cases = {
      {"start", [] {}},
      {"zoomed", [&] { plot->xAxis->setRange(25, 35); }},
      {"wide labels", [&] { plot->yAxis->setRange(0, 12345678.0); }},
      {"resized", [&] { graph_.resize(1200, 500); }},
      {"narrow", [&] { graph_.resize(500, 400); }},
      {"shown all", [&] { graph_.reset_view(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    c.apply();
    settle();
    // Both edges are read again for each case, since a wrong margin or width shows most clearly
    // there; 28.4 lies inside both the zoomed and the full range.
    for (double x : {plot->xAxis->range().lower, 28.4, plot->xAxis->range().upper}) {
      EXPECT_NEAR(column(strip, x), column(plot, x), 0.5) << x;
    }
  }
}

TEST_F(DiffGraphTest, ShowAllLeavesRoomAboveTheHighestPeak) {
  auto* plot = graph_.plot();
  auto* symbols = plot->addGraph();
  // A single dot without a line, placed on the curve's maximum, where a tight upper limit would
  // cut it in half.
  symbols->setLineStyle(QCPGraph::lsNone);
  symbols->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 10));
  symbols->setData({20.0}, {1000.0});
  graph_.reset_view();
  EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 60);
  EXPECT_DOUBLE_EQ(plot->yAxis->range().lower, 0);
  // The symbol on the highest point (radius 5 pixels) and its outline fit inside the frame.
  EXPECT_GE(plot->yAxis->coordToPixel(1000.0) - plot->axisRect()->top(), 10.0);
  // An upper bound as well, so that the room above the peak cannot grow to a large empty band.
  EXPECT_LE(plot->yAxis->coordToPixel(1000.0) - plot->axisRect()->top(), 30.0);
}

TEST_F(DiffGraphTest, ArrowKeysPanByOneHundredthAndDeleteEmits) {
  auto* plot = graph_.plot();
  QSignalSpy del(&graph_, &DiffGraph::delete_selected);
  // Each key press moves the view by a hundredth of its span. Here x spans 50, so Left shifts it
  // by 0.5 to 9.5..59.5; y spans 1000, so Up shifts it by 10 to 10..1010. The opposite key
  // restores the range.
  plot->xAxis->setRange(10, 60);
  plot->yAxis->setRange(0, 1000);
  QTest::keyClick(plot, Qt::Key_Left);
  EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 9.5);
  EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 59.5);
  QTest::keyClick(plot, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 10);
  QTest::keyClick(plot, Qt::Key_Up);
  EXPECT_DOUBLE_EQ(plot->yAxis->range().lower, 10);
  EXPECT_DOUBLE_EQ(plot->yAxis->range().upper, 1010);
  QTest::keyClick(plot, Qt::Key_Down);
  EXPECT_DOUBLE_EQ(plot->yAxis->range().upper, 1000);
  QTest::keyClick(plot, Qt::Key_Delete);
  EXPECT_EQ(del.count(), 1);
}

TEST_F(DiffGraphTest, HighlightWindowIsHalfOpenAndToolTipAligns) {
  graph_.highlight_reflections(20.0);  // no table: nothing happens
  EXPECT_EQ(graph_.strip()->graphCount(), 0);

  // Two positions sit on the edges of a window of 0.3 to either side of 20: 19.7 belongs to it and
  // 20.3 does not, while 20.2999 is just inside.
  graph_.set_reflections(
      {{19.7, 1, 1, 1, 1}, {20.2999, 10, -2, 0, 2}, {20.3, 2, 0, 0, 1}, {35.0, 3, 1, 1, 1}});
  graph_.highlight_reflections(20.0);
  ASSERT_EQ(graph_.strip()->graphCount(), 2);
  EXPECT_EQ(graph_.strip()->graph(0)->dataCount(), 2);  // green: 20.3 and 35
  EXPECT_EQ(graph_.strip()->graph(1)->dataCount(), 2);  // red: 19.7 and 20.2999
  EXPECT_EQ(graph_.strip()->graph(1)->data()->at(1)->value, -2);
  // All indices share one width, that of the widest: "10" and "-2" need two characters, so even
  // the last column, which holds only 1 and 0, is padded. In the call after this one, phase 1
  // takes the first name in the list, and phase 2, which has no name, keeps its number.
  EXPECT_EQ(graph_.toolTip(), " 1  1  1 --> ph: 1\n10 -2  0 --> ph: 2");
  // With the phase names known the tool tip names the phase.
  EXPECT_EQ(qxgui::reflection_tool_tip({{19.7, 1, 1, 1, 1}, {20.2, 1, 0, 0, 2}}, {"Silicon"}),
            "1 1 1 --> ph: Silicon\n1 0 0 --> ph: 2");

  // An empty position ends the highlight: the tooltip is cleared and the four reflections return
  // to a single graph.
  graph_.highlight_reflections(std::nullopt);
  EXPECT_EQ(graph_.toolTip(), "");
  ASSERT_EQ(graph_.strip()->graphCount(), 1);
  EXPECT_EQ(graph_.strip()->graph(0)->dataCount(), 4);
}

// Back needs an index above 0 and next an index below the last one. With no patterns both are off;
// with 3 the index goes 0, 1, 2, and the buttons go from next only, to both, to back only.
TEST(PopUpDiffGraph, NavigationButtonsFollowIndexAndCount) {
  qxgui_test::app();
  qxgui::PopUpDiffGraph popup;
  EXPECT_EQ(popup.patt_field->text(), "0");
  EXPECT_FALSE(popup.back_button->isEnabled());
  EXPECT_FALSE(popup.next_button->isEnabled());
  popup.set_pattern_count(3);
  EXPECT_FALSE(popup.back_button->isEnabled());
  EXPECT_TRUE(popup.next_button->isEnabled());
  popup.next_button->click();
  EXPECT_TRUE(popup.back_button->isEnabled());
  EXPECT_TRUE(popup.next_button->isEnabled());
  popup.next_button->click();
  EXPECT_EQ(popup.patt_field->text(), "2");
  EXPECT_TRUE(popup.back_button->isEnabled());
  EXPECT_FALSE(popup.next_button->isEnabled());
}

}  // namespace

namespace {

TEST_F(DiffGraphTest, ImagesExportAsPngPdfAndSvgWithTheReflectionStrip) {
  auto* ticks = graph_.strip()->addGraph();
  ticks->setData({20.0}, {-1.0});
  graph_.strip()->replot();
  QTemporaryDir dir;
  const QSize plot = graph_.plot()->size();
  // A hidden strip adds nothing to the exported height, so the SVG check below holds in either
  // case.
  const int strip = graph_.strip()->isHidden() ? 0 : graph_.strip()->height();

  ASSERT_TRUE(graph_.export_image(dir.filePath("a.png")));
  // The PNG covers the whole widget, whereas the SVG is measured from the plot and the strip
  // alone.
  EXPECT_EQ(QImage(dir.filePath("a.png")).size(), graph_.size());
  ASSERT_TRUE(graph_.export_image(dir.filePath("b")));  // no suffix: PNG
  EXPECT_FALSE(QImage(dir.filePath("b.png")).isNull());

  ASSERT_TRUE(graph_.export_image(dir.filePath("c.pdf")));
  QFile pdf(dir.filePath("c.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");

  ASSERT_TRUE(graph_.export_image(dir.filePath("d.svg")));
  QFile svg(dir.filePath("d.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(svg.readAll());
  // The drawing is as wide as the plot and as high as plot and strip stacked, which shows that the
  // strip was included.
  EXPECT_TRUE(text.contains(QString("viewBox=\"0 0 %1 %2\"").arg(plot.width()).arg(plot.height() + strip)))
      << text.left(400).toStdString();
  // A place that cannot be written reports failure and leaves nothing behind.
  EXPECT_FALSE(graph_.export_image(dir.filePath("missing/e.svg")));
  // The folder "missing" was never created in the temporary directory, so the write has nowhere to
  // go.
  EXPECT_FALSE(QFile::exists(dir.filePath("missing/e.svg")));
}

}  // namespace
