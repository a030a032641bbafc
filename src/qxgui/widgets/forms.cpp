/*
 * Runs modal forms through the innermost live script object, or through exec() when there is none;
 * nested scopes must end in reverse order.
 */
#include "qxgui/widgets/forms.h"

#include <QDialog>

namespace qxgui {
namespace {

ScopedScriptedForms*& installed() {
  static ScopedScriptedForms* script = nullptr;
  return script;
}

}  // namespace

int exec_form(QDialog& dialog) {
  if (ScopedScriptedForms* script = installed()) return script->run(dialog);
  return dialog.exec();
}

ScopedScriptedForms::ScopedScriptedForms() : previous_(installed()) { installed() = this; }

ScopedScriptedForms::~ScopedScriptedForms() { installed() = previous_; }

int ScopedScriptedForms::run(QDialog& dialog) {
  titles_ << dialog.windowTitle();
  // A script that leaves the dialog open, say because a field check fails, then counts as
  // cancelled.
  dialog.setResult(QDialog::Rejected);
  if (scripts_.empty()) return QDialog::Rejected;
  auto script = std::move(scripts_.front());
  scripts_.pop_front();
  script(dialog);
  return dialog.result();
}

}  // namespace qxgui
