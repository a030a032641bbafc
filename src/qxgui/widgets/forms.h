// The seam for the application's own modal forms (dialogs with fields, OK and Cancel), beside the
// message and file dialogs of dialogs.h: windows run them through exec_form, and a test installs a
// script that fills the fields and presses the buttons instead of a user.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QDialog;

namespace qxgui {

/// Runs a modal form; QDialog::Accepted or QDialog::Rejected.
int exec_form(QDialog& dialog);

/// While alive, forms are answered by queued scripts instead of being shown. A form without a
/// script counts as cancelled. Scripts see the dialog before it would have been shown; what they
/// press decides the result (an OK whose field check fails keeps the form "open").
class ScopedScriptedForms {
 public:
  ScopedScriptedForms();
  ~ScopedScriptedForms();
  ScopedScriptedForms(const ScopedScriptedForms&) = delete;
  ScopedScriptedForms& operator=(const ScopedScriptedForms&) = delete;

  void answer(std::function<void(QDialog&)> script) { scripts_.push_back(std::move(script)); }
  /// Window titles of the forms run, in order.
  const QStringList& titles() const { return titles_; }
  int run(QDialog& dialog);

 private:
  std::deque<std::function<void(QDialog&)>> scripts_;
  QStringList titles_;
  ScopedScriptedForms* previous_;
};

}  // namespace qxgui
