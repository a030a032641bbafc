// Shared QApplication for the GUI tests: created on first use, lives until the process ends.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <ostream>

#include <gtest/gtest.h>

#include "qxgui/app/guarded_application.h"
#include "qxgui/widgets/dialogs.h"

/// Lets test failures print Qt texts readably.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace qxgui_test {

/// Returns the one application object of the test process, creating it on first call.
/// Runs headless unless a platform was chosen explicitly. The object is left alive at exit on purpose.
inline QApplication& app() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "test_qxgui";
  static char* argv[] = {name, nullptr};
  // The window's own application class, so the tests run behind the same event boundary.
  // Never destroyed: test helpers (QTest input devices) hold Qt statics that must not outlive it.
  static auto* application = new qxgui::GuardedApplication(argc, argv);
  // Without a script no one could answer the box: the test fails at once instead of waiting.
  application->before_box = [](const QString& what) {
    if (dynamic_cast<qxgui::ScriptedDialogs*>(&qxgui::dialog_provider())) return true;
    ADD_FAILURE() << "exception at the event boundary: " << what.toStdString();
    return false;
  };
  return *application;
}

}  // namespace qxgui_test
