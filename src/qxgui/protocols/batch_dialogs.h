// Message boxes of a run without a window: every text is kept for the caller to print, questions
// are answered as the command line decided, and file dialogs are cancelled.
#pragma once

#include <QStringList>

#include "qxgui/widgets/dialogs.h"

namespace qxgui {

class BatchDialogs : public DialogProvider {
 public:
  /// Yes to a question whose text starts with one of `agreed`; every other question gets No, and a
  /// box without Yes its Ok.
  explicit BatchDialogs(QStringList agreed = {}) : agreed_(std::move(agreed)) {}

  QMessageBox::StandardButton message(QWidget* parent, const DialogRequest& request) override;
  QStringList paths(QWidget* parent, const DialogRequest& request) override;

  /// Texts shown since the last `take`, in order; file dialogs appear as "<title>: no file can be
  /// chosen in batch mode".
  QStringList take();
  /// How many error boxes were shown since the last call.
  int take_errors();

 private:
  QStringList agreed_;
  QStringList texts_;
  int errors_ = 0;
};

}  // namespace qxgui
