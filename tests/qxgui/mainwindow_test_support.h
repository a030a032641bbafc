// Shared helpers for the window tests: one QApplication for the whole test program.
#pragma once

#include <QApplication>

namespace qxgui_test {

/// Creates the application object once (offscreen in CI); safe to call from every test.
inline QApplication* ensure_app() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  static int argc = 1;
  static char name[] = "test_qxgui";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing it down during static destruction crashes once windows were shown.
  static auto* app = new QApplication(argc, argv);
  return app;
}

}  // namespace qxgui_test
