// A batch run has no window: any box the code would still open outside a session's own provider
// becomes a line on standard error, is answered "dismissed", and counts as a failure when it warns.
#pragma once

#include <iostream>

#include "qxgui/widgets/dialogs.h"

namespace qxapp {

class StandardErrorDialogs : public qxgui::DialogProvider {
 public:
  QMessageBox::StandardButton message(QWidget*, const qxgui::DialogRequest& request) override {
    std::cerr << request.title.toStdString() << ": " << request.text.toStdString() << std::endl;
    if (request.icon == qxgui::MessageIcon::Critical || request.icon == qxgui::MessageIcon::Warning)
      ++failures;
    return QMessageBox::NoButton;
  }
  QStringList paths(QWidget*, const qxgui::DialogRequest& request) override {
    std::cerr << request.title.toStdString() << ": no file can be chosen in batch mode" << std::endl;
    ++failures;
    return {};
  }
  int failures = 0;
};

}  // namespace qxapp
