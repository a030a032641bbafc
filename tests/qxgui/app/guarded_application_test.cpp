#include "qxgui/app/guarded_application.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "qt_app.h"
#include "qxgui/widgets/dialogs.h"

namespace {

class ThrowingObject : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User)
      throw std::runtime_error("pentadiagonal system is not positive definite");
    return QObject::event(event);
  }
};

// An exception out of an event handler or out of a slot run by a click becomes a box with its text as
// the detail; the application and its event loop go on.
TEST(GuardedApplication, ExceptionsOutOfEventsAndSlotsBecomeABoxAndTheLoopGoesOn) {
  auto* app = dynamic_cast<qxgui::GuardedApplication*>(&qxgui_test::app());
  ASSERT_NE(app, nullptr);
  qxgui::ScopedScriptedDialogs script;

  ThrowingObject object;
  QEvent event(QEvent::User);
  EXPECT_NO_THROW(QCoreApplication::sendEvent(&object, &event));

  QPushButton button("Run");
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] {
    if (++clicks == 1) throw std::invalid_argument("a value the solver cannot handle");
  });
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 2);

  ASSERT_EQ(script->shown().size(), 2u);
  EXPECT_EQ(script->shown()[0].icon, qxgui::MessageIcon::Critical);
  EXPECT_EQ(script->shown()[0].informative, "pentadiagonal system is not positive definite");
  EXPECT_EQ(script->shown()[1].informative, "a value the solver cannot handle");
  EXPECT_EQ(app->last_caught(), "a value the solver cannot handle");
}

// In the tests, a fault with no script to answer its box fails the test at once.
TEST(GuardedApplication, WithoutAScriptedBoxTheFaultFailsTheTest) {
  qxgui_test::app();
  ThrowingObject object;
  QEvent event(QEvent::User);
  EXPECT_NONFATAL_FAILURE(QCoreApplication::sendEvent(&object, &event),
                          "pentadiagonal system is not positive definite");
}

}  // namespace
