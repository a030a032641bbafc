/*
 * Exercises the contour view, which draws a series of patterns as a colour image with one row per
 * pattern. Synthetic data with known extremes goes in through parse_data, and the tests then mark
 * rows, turn the wheel or zoom, and read back levels, axis ranges and marked rows. Levels, colour
 * scale and zoom box are linked, so many expected numbers follow directly from the intensity
 * formula in series().
 */
#include "qxgui/workspace/imagegraph.h"

#include <gtest/gtest.h>
#include <QTest>

#include "qt_app.h"

namespace {

using qxgui::ContourGraph;

/// `count` patterns of `points` points from 10 to 90 degrees; pattern k has intensity k * 100 + i % 7,
/// with a spike of 5000 at 25 degrees in pattern 1.
std::vector<qx::DiffractionSignal> series(int count, int points) {
  std::vector<qx::DiffractionSignal> result(count);
  for (int k = 0; k < count; ++k) {
    auto& d = result[k].diffraction;
    d.resize(points, 2);
    for (int i = 0; i < points; ++i) {
      // Dividing by points - 1 puts the last point at exactly 90; with 4001 points the step is
      // 0.02 degrees.
      d(i, 0) = 10.0 + 80.0 * i / (points - 1);
      d(i, 1) = k * 100.0 + i % 7;
    }
    // Integer division picks the point nearest below 25 degrees: 4001 * 15 / 80 gives 750, which
    // is 10 + 750 * 0.02 = 25. With 200 points it gives 37, at about 24.87.
    if (k == 1) d(points * 15 / 80, 1) = 5000.0;
  }
  return result;
}

// Members are constructed before SetUp runs, so the app() call there would come too late for
// graph_; the initializer of app_ makes sure that the application exists first.
class ContourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxgui_test::app();
    graph_.resize(800, 600);
    graph_.show();
  }
  QApplication& app_ = qxgui_test::app();  // before any widget member
  ContourGraph graph_;
};

TEST_F(ContourTest, ImageHasOneBandPerPattern) {
  graph_.parse_data(series(10, 4001));
  EXPECT_EQ(graph_.columns(), 4001);
  EXPECT_EQ(graph_.rows(), 10);
  // The span is divided by the number of columns, 4001, and not by the 4000 intervals between
  // points.
  EXPECT_NEAR(graph_.pixel_width(), 80.0 / 4001, 1e-12);
  EXPECT_DOUBLE_EQ(graph_.levels().lower, 0.0);
  // The spike sets the upper level; without it the maximum would be 906, from pattern 9.
  EXPECT_DOUBLE_EQ(graph_.levels().upper, 5000.0);
  EXPECT_DOUBLE_EQ(graph_.plot()->yAxis->range().upper, 10.0);
  EXPECT_DOUBLE_EQ(graph_.plot()->xAxis->range().lower, 10.0);
  // Labelled axes and a colour scale that follows the levels.
  EXPECT_FALSE(graph_.plot()->yAxis->label().trimmed().isEmpty());
  ASSERT_NE(graph_.color_scale(), nullptr);
  EXPECT_EQ(graph_.color_scale()->label(), "Intensity (counts)");
  graph_.wheel_levels(Qt::ControlModifier, -10);
  EXPECT_DOUBLE_EQ(graph_.color_scale()->dataRange().upper, graph_.levels().upper);
  EXPECT_LT(graph_.color_scale()->dataRange().upper, 5000.0);

  auto bad = series(3, 100);
  // Dropping one point leaves pattern 2 with 99 points against 100 in the others, and parse_data
  // refuses patterns of unequal length.
  bad[2].diffraction.conservativeResize(99, 2);
  EXPECT_THROW(graph_.parse_data(bad), std::runtime_error);
}

TEST_F(ContourTest, LinesMarkRowsReplaceAndDeleteNearest) {
  graph_.parse_data(series(10, 200));
  // A position is cut down to its row: 2.3 marks row 2 and 7.9 marks row 7, not 8.
  graph_.mark_row(2.3);
  graph_.mark_row(7.9);
  EXPECT_EQ(graph_.get_outputs(), QList<int>({2, 7}));
  // 2.6 falls in row 2 again, so the line there is replaced; the item count shows that no second
  // line is stacked on it.
  graph_.mark_row(2.6);
  EXPECT_EQ(graph_.get_outputs(), QList<int>({2, 7}));
  EXPECT_EQ(graph_.plot()->itemCount(), 2);
  graph_.hover_row(6.2);
  graph_.delete_nearest_line();
  EXPECT_EQ(graph_.get_outputs(), QList<int>({2}));
  graph_.mark_row(6.0);
  graph_.hover_row(4.0);  // tie between rows 2 and 6: the first marked goes
  graph_.delete_nearest_line();
  EXPECT_EQ(graph_.get_outputs(), QList<int>({6}));
  graph_.remove_all_lines();
  graph_.delete_nearest_line();  // nothing left: no effect
  EXPECT_TRUE(graph_.get_outputs().isEmpty());
  EXPECT_EQ(graph_.plot()->itemCount(), 0);
}

TEST_F(ContourTest, ClicksMarkOnlyWithSetChecks) {
  graph_.parse_data(series(10, 200));
  graph_.plot()->replot();
  // The pixel is worked out after the replot, when the axes have their final layout. 3.5 is the
  // middle of band 3, so rounding to whole pixels cannot move the click into a neighbouring row.
  const QPoint at(qRound(graph_.plot()->xAxis->coordToPixel(50)),
                  qRound(graph_.plot()->yAxis->coordToPixel(3.5)));
  QTest::mouseClick(graph_.plot(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(graph_.get_outputs().isEmpty());
  graph_.set_checks->setChecked(true);
  QTest::mouseClick(graph_.plot(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(graph_.get_outputs(), QList<int>({3}));
}

TEST_F(ContourTest, WheelMovesOneLevelWithExactlyOneModifier) {
  graph_.parse_data(series(2, 100));  // levels 0 .. 5000
  // One step is a hundredth of the current span. Ctrl moves the upper level: 1000 + 10 = 1010.
  // Shift moves the lower one, now with a span of 1010: 0 - 10.1 = -10.1.
  graph_.color_map()->setDataRange(QCPRange(0, 1000));
  graph_.wheel_levels(Qt::ControlModifier, 1);
  EXPECT_DOUBLE_EQ(graph_.levels().upper, 1010);
  graph_.wheel_levels(Qt::ShiftModifier, -1);
  EXPECT_DOUBLE_EQ(graph_.levels().lower, -10.1);
  graph_.wheel_levels(Qt::ControlModifier | Qt::ShiftModifier, 1);
  graph_.wheel_levels(Qt::NoModifier, 1);
  EXPECT_DOUBLE_EQ(graph_.levels().upper, 1010);
  EXPECT_DOUBLE_EQ(graph_.levels().lower, -10.1);
}

TEST_F(ContourTest, ZoomRescalesLevelsToTheBoxAndRightClickRestores) {
  graph_.parse_data(series(10, 4001));
  graph_.zoom_to(QCPRange(20, 30), QCPRange(0, 3));
  EXPECT_DOUBLE_EQ(graph_.levels().lower, 0.0);
  EXPECT_DOUBLE_EQ(graph_.levels().upper, 5000.0);  // the spike at 25 in band 1
  // Only bands 3 and 4 lie in the box: the lowest value is 3 * 100 + 0 and the highest 4 * 100 +
  // 6. Counting band 5, which starts at the upper edge, would give 506.
  graph_.zoom_to(QCPRange(40, 50), QCPRange(3, 5));
  EXPECT_DOUBLE_EQ(graph_.levels().lower, 300.0);
  EXPECT_DOUBLE_EQ(graph_.levels().upper, 406.0);
  graph_.zoom_to(QCPRange(95, 99), QCPRange(3, 5));  // no pixel: unchanged
  EXPECT_DOUBLE_EQ(graph_.levels().upper, 406.0);
  // Computed after the last zoom, because the mapping from coordinates to pixels depends on the
  // current axis ranges.
  const QPoint at(qRound(graph_.plot()->xAxis->coordToPixel(97)),
                  qRound(graph_.plot()->yAxis->coordToPixel(4)));
  QTest::mouseClick(graph_.plot(), Qt::RightButton, Qt::NoModifier, at);
  EXPECT_DOUBLE_EQ(graph_.levels().upper, 5000.0);
  EXPECT_DOUBLE_EQ(graph_.plot()->xAxis->range().upper, 90.0);
}

TEST(RainbowGradient, RunsFromVioletBlueToRed) {
  // Positions 0 and 1 on a 0 to 1 range are the two ends of the gradient. The low end needs strong
  // blue with some red, which makes it violet rather than pure blue.
  QCPColorGradient g = qxgui::rainbow_gradient();
  EXPECT_EQ(g.levelCount(), 256);
  const QColor low = QColor::fromRgb(g.color(0.0, QCPRange(0, 1)));
  const QColor high = QColor::fromRgb(g.color(1.0, QCPRange(0, 1)));
  EXPECT_GT(low.blue(), 200);
  EXPECT_GT(low.red(), 100);
  EXPECT_EQ(high.red(), 255);
  EXPECT_LT(high.blue(), 5);
}

}  // namespace
