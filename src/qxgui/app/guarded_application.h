// The application object of the window: an exception that leaves an event handler or a slot becomes
// a message box instead of ending the program with all unsaved work.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

namespace qxgui {

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  /// Runs first with the text of each caught exception; returning false leaves out the box (a
  /// headless test with no one to answer it records the fault its own way).
  std::function<bool(const QString& what)> before_box;

  /// The text of the last exception caught at the event boundary (empty when none was caught).
  const QString& last_caught() const { return last_caught_; }

 private:
  void report(const QString& what);

  QString last_caught_;
  bool reporting_ = false;
};

}  // namespace qxgui
