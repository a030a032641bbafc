// Small tool windows: slider windows, periodic table, collapsible panel; and the icon names.
#include <gtest/gtest.h>
#include <QDialogButtonBox>
#include <QPushButton>

#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "qt_app.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/materials/periodictable.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/widgets/collapsable.h"
#include "qxgui/widgets/icons.h"
#include "qxgui/workspace/bckgrparam.h"
#include "qxgui/workspace/peaksparam.h"
#include "screenshots.h"

namespace {

using namespace qxgui;

// Reads the two arguments of the latest emission in signal order. The spy must have recorded at
// least one, because last() on an empty list is not allowed.
QList<double> last_values(const QSignalSpy& spy) {
  const QList<QVariant> args = spy.last();
  return {args[0].toDouble(), args[1].toDouble()};
}

// The sliders hold integers at ten times the value: 70 stands for 7.0 and -15 for -1.5.
TEST(BckgrParam, SlidersStartAtInitialValuesAndReportBothOnEveryMove) {
  qxgui_test::app();
  BckgrParam window;
  EXPECT_EQ(window.windowTitle(), "Background Parameters");
  EXPECT_EQ(window.output_p, -1.5);
  EXPECT_EQ(window.output_lambda, 7.0);
  EXPECT_EQ(window.label_lambda->text(), "log_lambda: 7.0");
  EXPECT_EQ(window.label_p->text(), "log_p: -1.5");
  EXPECT_EQ(window.slider_lambda->value(), 70);
  EXPECT_EQ(window.slider_p->value(), -15);
  EXPECT_EQ(window.slider_p->maximum(), -1);  // log_p never reaches 0
  EXPECT_EQ(window.slider_lambda->tickPosition(), QSlider::NoTicks);

  // Attached after construction, so the count covers the moves made below and nothing emitted
  // while the window was built.
  QSignalSpy spy(&window, &BckgrParam::values);
  window.slider_lambda->setValue(71);
  ASSERT_EQ(spy.count(), 1);
  // The comparison is exact, so the way of scaling matters: 71 / 10.0 is the double 7.1, whereas
  // 71 * 0.1 is 7.1000000000000005. The outer parentheses keep the macro from splitting the braces
  // at the comma.
  EXPECT_EQ(last_values(spy), (QList<double>{-1.5, 7.1}));
  EXPECT_EQ(window.label_lambda->text(), "log_lambda: 7.1");

  window.slider_p->setValue(200);  // clamped at the top of the range
  EXPECT_EQ(last_values(spy), (QList<double>{-0.1, 7.1}));
  EXPECT_EQ(window.label_p->text(), "log_p: -0.1");
  window.slider_lambda->setValue(-100);
  EXPECT_EQ(window.label_lambda->text(), "log_lambda: -10.0");
  qxgui_test::save_shot(window, "bckgr_param");
}

// Alpha is scaled by 50 (slider 50 is 1.0, 99 is 1.98, 1 is 0.02), while width maps one to one.
// Moving one slider resends the other value unchanged.
TEST(PeaksParam, SlidersStartAtTheStoredValuesWhichChangeOnlyWithTheirOwnSlider) {
  qxgui_test::app();
  PeaksParam window;
  EXPECT_EQ(window.windowTitle(), "Peak Search Parameters");
  EXPECT_EQ(window.output_alpha, 1.0);
  EXPECT_EQ(window.output_width, 3.0);
  EXPECT_EQ(window.slider_alpha->value(), 50);
  EXPECT_EQ(window.slider_width->value(), 3);
  EXPECT_EQ(window.label_alpha->text(), "alpha: 1.0");
  EXPECT_EQ(window.label_width->text(), "width: 3 points");

  QSignalSpy spy(&window, &PeaksParam::values);
  window.slider_alpha->setValue(99);
  EXPECT_EQ(last_values(spy), (QList<double>{1.98, 3.0}));
  EXPECT_EQ(window.label_alpha->text(), "alpha: 1.98");
  window.slider_width->setValue(5);
  EXPECT_EQ(last_values(spy), (QList<double>{1.98, 5.0}));
  EXPECT_EQ(window.label_width->text(), "width: 5 points");
  window.slider_alpha->setValue(1);
  EXPECT_EQ(window.label_alpha->text(), "alpha: 0.02");
  qxgui_test::save_shot(window, "peaks_param");
}

TEST(SliderWindows, OkClosesAndTheSliderStaysPutAsItsValueGrows) {
  qxgui_test::app();
  // The window deletes itself when closed, so it lives on the heap, and the QPointer turns null
  // once it is gone.
  QPointer<BckgrParam> window = new BckgrParam;
  window->show();
  // Lets the layout run, so that x() is a real position and not the one from before the window was
  // laid out.
  QApplication::processEvents();
  const int x = window->slider_lambda->x();
  window->slider_lambda->setValue(-100);  // "log_lambda: -10.0", the longest text
  window->slider_p->setValue(-100);
  QApplication::processEvents();
  EXPECT_EQ(window->slider_lambda->x(), x);
  EXPECT_TRUE(window->slider_lambda->toolTip().contains("Smoothing"));
  EXPECT_TRUE(window->slider_p->toolTip().contains("Asymmetry"));
  auto* buttons = window->findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  buttons->button(QDialogButtonBox::Ok)->click();
  // The close only posts the deletion, and no event loop runs here to carry it out, so the
  // deferred delete is delivered by hand before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

// Takes the close() route instead of the Ok button and expects the same deletion from both kinds
// of window.
TEST(SliderWindows, AreDestroyedWhenClosed) {
  qxgui_test::app();
  QPointer<QWidget> background = new BckgrParam;
  QPointer<QWidget> peaks = new PeaksParam;
  background->show();
  peaks->show();
  background->close();
  peaks->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(background.isNull());
  EXPECT_TRUE(peaks.isNull());
}

TEST(PeriodicTable, ElementsSitAtTheirGroupAndPeriod) {
  qxgui_test::app();
  PeriodicTable table;
  EXPECT_EQ(table.size(), QSize(562, 350));
  EXPECT_EQ(PeriodicTable::element_symbols().size(), 109);
  EXPECT_EQ(table.selected.size(), 109);
  struct Case {
    const char* symbol;
    int x, y;
  };
  // Cells repeat every 30 pixels from 10: x = 10 + 30 * (group - 1) and y = 10 + 30 * (period -
  // 1). Fe, in group 8 and period 4, is at 10 + 210 = 220 and 10 + 90 = 100. The rows La to Lu and
  // Ac to Lr stand apart at y 230 and 260, starting at x 100.
  const Case cases[] = {{"H", 10, 10},    {"He", 520, 10},  {"B", 370, 40},   {"Na", 10, 70},
                        {"Fe", 220, 100}, {"Kr", 520, 100}, {"Y", 70, 130},   {"Cs", 10, 160},
                        {"Ba", 40, 160},  {"Hf", 100, 160}, {"Rn", 520, 160}, {"Ra", 40, 190},
                        {"Rf", 100, 190}, {"Mt", 250, 190}, {"La", 100, 230}, {"Lu", 520, 230},
                        {"Ac", 100, 260}, {"Lr", 520, 260}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    QPushButton* button = table.element_button(c.symbol);
    ASSERT_NE(button, nullptr);
    // At 31 pixels wide with a step of 30, neighbouring buttons share one pixel of border.
    EXPECT_EQ(button->geometry(), QRect(c.x, c.y, 31, 31));
    EXPECT_FALSE(button->font().bold());
  }
  EXPECT_TRUE(table.font().bold());
  // Element 110 is past the 109 symbols in the table, so the lookup returns null.
  EXPECT_EQ(table.element_button("Ds"), nullptr);
  // Group 3 of periods 6 and 7 stays empty.
  for (QPushButton* b : table.findChildren<QPushButton*>()) {
    EXPECT_NE(b->geometry().topLeft(), QPoint(70, 160));
    EXPECT_NE(b->geometry().topLeft(), QPoint(70, 190));
  }
  EXPECT_EQ(table.database_combo->count(), 1);
  EXPECT_EQ(table.database(), "cod");
  QStringList notes;
  for (QLabel* label : table.findChildren<QLabel*>()) notes << label->text();
  EXPECT_TRUE(notes.contains("Compound HAS element"));
  EXPECT_TRUE(notes.contains("Compound CAN HAVE element"));
  EXPECT_TRUE(notes.contains("Select Database"));
  qxgui_test::save_shot(table, "periodic_table");
}

TEST(PeriodicTable, ClicksCycleStatesAndColours) {
  qxgui_test::app();
  PeriodicTable table;
  QPushButton* fe = table.element_button("Fe");
  const char* looks[] = {"background-color: rgb(214, 214, 0);", "background-color: rgb(70, 212, 104);", ""};
  for (int click = 1; click <= 3; ++click) {
    fe->click();
    // The state runs 1, 2 and back to 0, so the third click gives 3 % 3 = 0 and clears the style
    // sheet.
    EXPECT_EQ(table.selected.value("Fe"), click % 3);
    EXPECT_EQ(fe->styleSheet(), looks[click - 1]);
  }
  table.element_button("O")->click();
  table.element_button("O")->click();
  table.element_button("Si")->click();
  qxgui_test::save_shot(table, "periodic_table_marked");
  table.buttons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(table.result(), QDialog::Accepted);
  EXPECT_EQ(table.selected.value("O"), 2);
  EXPECT_EQ(table.selected.value("Si"), 1);
  // Fe went full circle to 0, which leaves O with two clicks and Si with one as the marked
  // elements. Adding the comparison counts 1 for each state that is not zero.
  int marked = 0;
  for (int state : table.selected) marked += state != 0;
  EXPECT_EQ(marked, 2);
}

TEST(PeriodicTable, AcceptedWithoutClicksLeavesEveryElementAtZero) {
  qxgui_test::app();
  PeriodicTable table;
  table.buttons->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(table.result(), QDialog::Accepted);
  for (int state : table.selected) EXPECT_EQ(state, 0);
}

TEST(CollapsableProtocol, PressUnfoldsToContentHeightAndFoldsBackToTheTitle) {
  qxgui_test::app();
  auto* search = new SearchParams;
  // The panel puts the content inside its scroll area, so the content becomes its descendant and
  // is destroyed with it.
  CollapsableProtocol panel("Full-Profile Phase Search Protocol", search);
  panel.show();
  // Taken while the panel is folded, when its size hint is that of the title alone; the later
  // heights build on this number.
  const int title_height = panel.sizeHint().height();
  EXPECT_EQ(panel.content_area->maximumHeight(), 0);
  EXPECT_FALSE(panel.toggle_button->isChecked());
  EXPECT_EQ(panel.toggle_button->arrowType(), Qt::RightArrow);
  EXPECT_EQ(panel.toggle_button->text(), "Full-Profile Phase Search Protocol");
  EXPECT_EQ(search->parentWidget()->parentWidget(), panel.content_area);  // inside the scroll area's viewport

  const int content_height = search->layout()->sizeHint().height();
  // Created before the click so that the end of the animation cannot be missed. Each wait()
  // returns on a further emission, so the same spy serves the unfolding and the folding.
  QSignalSpy finished(panel.toggle_animation, &QAbstractAnimation::finished);
  QTest::mouseClick(panel.toggle_button, Qt::LeftButton);
  EXPECT_EQ(panel.toggle_button->arrowType(), Qt::DownArrow);
  EXPECT_TRUE(panel.toggle_button->isChecked());
  ASSERT_TRUE(finished.wait(3000));
  EXPECT_EQ(panel.content_area->maximumHeight(), content_height);
  // Minimum and maximum meet at the same height, so the open panel is fixed in size and a
  // surrounding layout can neither stretch nor squeeze it.
  EXPECT_EQ(panel.maximumHeight(), title_height + content_height);
  EXPECT_EQ(panel.minimumHeight(), title_height + content_height);
  QApplication::processEvents();
  EXPECT_GE(panel.content_area->viewport()->height(), search->minimumSizeHint().height());  // no scrolling
  qxgui_test::save_shot(panel, "collapsable_open");

  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(panel.toggle_button, Qt::LeftButton);
  EXPECT_EQ(panel.toggle_button->arrowType(), Qt::RightArrow);
  ASSERT_TRUE(finished.wait(3000));
  // The animation lasts 500 ms; the bound of 450 leaves room for timer granularity while still
  // telling an animated fold from an instant one.
  EXPECT_GE(clock.elapsed(), 450);
  EXPECT_EQ(panel.maximumHeight(), title_height);
  EXPECT_EQ(panel.content_area->maximumHeight(), 0);
  for (QAbstractAnimation* a :
       {panel.toggle_animation->animationAt(0), panel.toggle_animation->animationAt(1),
        panel.toggle_animation->animationAt(2)}) {
    EXPECT_EQ(a->duration(), 500);
  }
}

TEST(CollapsableProtocol, PressDuringAnimationReversesWhereItStands) {
  qxgui_test::app();
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  for (int i = 0; i < 10; ++i) layout->addWidget(new QLabel(QString("row %1").arg(i)));
  CollapsableProtocol panel("Manual Refinement", content);
  panel.show();
  // toggle() goes by the button's checked state: unchecked unfolds, checked folds. No mouse click
  // flips that state here, so the test sets it by hand before the second call.
  panel.toggle();  // unfold
  // Jumps to the middle of the 500 ms run, so the test does not depend on how fast the machine is.
  panel.toggle_animation->setCurrentTime(250);
  const int halfway = panel.content_area->maximumHeight();
  EXPECT_GT(halfway, 0);
  panel.toggle_button->setChecked(true);
  panel.toggle();  // fold from where it stands
  EXPECT_EQ(panel.toggle_animation->state(), QAbstractAnimation::Running);
  EXPECT_EQ(panel.toggle_animation->direction(), QAbstractAnimation::Backward);
  // Reversing keeps the current time, so the fold starts at the height reached and needs the
  // remaining 250 ms. Restarting from the end would make the panel jump.
  EXPECT_EQ(panel.toggle_animation->currentTime(), 250);
  QSignalSpy finished(panel.toggle_animation, &QAbstractAnimation::finished);
  ASSERT_TRUE(finished.wait(3000));
  EXPECT_EQ(panel.content_area->maximumHeight(), 0);
}

TEST(CollapsableProtocol, ThreeStackedPanelsStartCollapsedToTheirTitles) {
  qxgui_test::app();
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  auto* search = new CollapsableProtocol("Full-Profile Phase Search Protocol", new SearchParams);
  auto* automatic = new CollapsableProtocol("Automatic Refinement Protocol", new AutoRietveld);
  auto* manual = new CollapsableProtocol("Manual Refinement", new ManualParams);
  for (CollapsableProtocol* panel : {search, automatic, manual}) layout->addWidget(panel);
  // The stretch takes the spare height; without it the layout would have to share that height out
  // among the panels.
  layout->addStretch(1);
  column.resize(700, 400);
  column.show();
  QApplication::processEvents();
  for (CollapsableProtocol* panel : {search, automatic, manual}) {
    EXPECT_EQ(panel->height(), panel->toggle_button->height());
    EXPECT_EQ(panel->content_area->height(), 0);
  }
  qxgui_test::save_shot(column, "protocol_column_collapsed");

  QSignalSpy finished(automatic->toggle_animation, &QAbstractAnimation::finished);
  QTest::mouseClick(automatic->toggle_button, Qt::LeftButton);
  ASSERT_TRUE(finished.wait(3000));
  // Makes room for the open panel, with 80 pixels more for the rest of the column.
  column.resize(1000, automatic->height() + 80);
  QApplication::processEvents();
  qxgui_test::save_shot(column, "protocol_column_auto_open");
}

// Checks that each name gives a picture with visible pixels that looks different when disabled.
// Names may come with an icon-set prefix or, like "plus", without one.
TEST(Icons, NamesUsedByTheWindowsResolveToDrawnIcons) {
  qxgui_test::app();
  for (const char* name :
       {"fa5s.plus", "fa5s.minus", "fa5s.plus-square", "fa5s.minus-square", "fa5s.angle-double-right",
        "fa5s.caret-left", "fa5s.caret-right", "fa5s.chevron-right", "ei.arrow-left", "ei.arrow-right",
        "fa5s.arrow-left", "fa.times", "mdi.chevron-double-right", "plus"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(has_icon(name));
    const QIcon icon = qxgui::icon(name);
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(24, 24).toImage();
    const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    // Counts pixels that are not fully transparent. The threshold of 20 out of 24 * 24 = 576
    // catches an icon that exists but draws next to nothing.
    int painted = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) painted += qAlpha(normal.pixel(x, y)) > 0;
    }
    EXPECT_GT(painted, 20);
    EXPECT_NE(normal, disabled);
  }
  QWidget sheet;
  auto* grid = new QGridLayout(&sheet);
  int n = 0;
  for (const QString& shape : icon_shapes()) {
    for (bool enabled : {true, false}) {
      auto* button = new QToolButton(&sheet);
      button->setIcon(qxgui::icon("fa5s." + shape));
      button->setIconSize(QSize(24, 24));
      button->setEnabled(enabled);
      button->setToolTip(shape);
      // Eight buttons to a row: every shape takes two neighbouring cells, enabled and then
      // disabled, so a row shows four shapes.
      grid->addWidget(button, n / 8, (n % 8));
      ++n;
    }
  }
  qxgui_test::save_shot(sheet, "icons");

  EXPECT_FALSE(has_icon("fa5s.no-such-shape"));
  EXPECT_TRUE(qxgui::icon("fa5s.no-such-shape").isNull());
  EXPECT_TRUE(icon_shapes().contains("plus-square"));
}

}  // namespace
