/*
 * Puts a try block around Qt's event delivery, so an exception ends the handling of one event and
 * not the process. The override of notify turns what it catches into text for report, which stores
 * it, prints it and, unless one is already up or the hook declines, shows a box.
 */
#include "qxgui/app/guarded_application.h"

#include <QWidget>
#include <exception>
#include <iostream>

#include "qxgui/widgets/dialogs.h"

namespace qxgui {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    report(QString::fromUtf8(error.what()));
  } catch (...) {
    report("an unknown error");
  }
  return false;
}

void GuardedApplication::report(const QString& what) {
  // An empty text is replaced, so an empty last_caught_ can only mean that nothing was caught.
  last_caught_ = what.isEmpty() ? QString("an unknown error") : what;
  std::cerr << "Caught at the event boundary: " << last_caught_.toStdString() << '\n';
  // The box runs its own event loop: a second fault while it is up goes to the terminal only.
  if (reporting_) return;
  if (before_box && !before_box(last_caught_)) return;
  reporting_ = true;
  show_message_detail(activeWindow(), MessageIcon::Critical, "Error",
                      "The last action could not be completed. The application goes on; save your work "
                      "and check the result of that action.",
                      last_caught_);
  reporting_ = false;
}

}  // namespace qxgui
