/*
 * Answers message boxes at once instead of showing them and collects their texts until the caller
 * drains them; the error count is drained separately, so taking the texts leaves it as it was.
 */
#include "qxgui/protocols/batch_dialogs.h"

#include <utility>

namespace qxgui {

QMessageBox::StandardButton BatchDialogs::message(QWidget*, const DialogRequest& request) {
  texts_ << request.text;
  if (request.icon == MessageIcon::Critical) ++errors_;
  if (request.buttons.testFlag(QMessageBox::Yes)) {
    for (const QString& start : agreed_)
      if (request.text.startsWith(start)) return QMessageBox::Yes;
    return request.buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::NoButton;
  }
  return request.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
}

QStringList BatchDialogs::paths(QWidget*, const DialogRequest& request) {
  texts_ << request.title + ": no file can be chosen in batch mode";
  return {};
}

QStringList BatchDialogs::take() {
  QStringList out;
  // The swap leaves texts_ empty, so a text is handed out once.
  out.swap(texts_);
  return out;
}

int BatchDialogs::take_errors() { return std::exchange(errors_, 0); }

}  // namespace qxgui
