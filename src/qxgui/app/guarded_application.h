// The application object of the window: an exception that leaves an event handler or a slot becomes
// a message box instead of ending the program with all unsaved work.
#pragma once

#include <QApplication>
#include <QString>

namespace qxgui {

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  /// The text of the last exception caught at the event boundary (empty when none was caught).
  const QString& last_caught() const { return last_caught_; }

 private:
  void report(const QString& what);

  QString last_caught_;
  bool reporting_ = false;
};

}  // namespace qxgui
