/*
 * Turns each message box, file dialog or folder chooser into a DialogRequest and hands it to the
 * provider in use, which answers with a button or a list of paths. The free functions only fill in
 * the request and unpack the answer, so real Qt dialogs and scripted ones are interchangeable
 * behind them. One static slot holds an installed provider; while it is empty, the built-in Qt
 * provider answers. A scripted provider records requests and takes its answers from two queues,
 * one for buttons and one for paths.
 */
#include "qxgui/widgets/dialogs.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>

namespace qxgui {
namespace {

// There is no default label, so a compiler that checks enum switches can point out a new
// MessageIcon missing here; NoIcon covers a value outside the enumerators.
QMessageBox::Icon qt_icon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Critical:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QStringList choose_directories(QWidget* parent, const DialogRequest& r) {
  QFileDialog dialog(parent, r.title, r.directory);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // Directory mode lets the user pick only one folder, so multiple selection is switched on in the
  // dialog's own list and tree views. Those child views exist only in Qt's widget dialog, not in a
  // native one, so this option has to be set before the searches below.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  for (auto* view : dialog.findChildren<QListView*>()) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  for (auto* view : dialog.findChildren<QTreeView*>()) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

/// Shows the real Qt dialogs.
class QtDialogs : public DialogProvider {
 public:
  QMessageBox::StandardButton message(QWidget* parent, const DialogRequest& r) override {
    QMessageBox box(qt_icon(r.icon), r.title, r.text, r.buttons, parent);
    if (!r.informative.isEmpty()) box.setInformativeText(r.informative);
    const int result = box.exec();
    auto* clicked = box.clickedButton();
    // A null clicked button means the box closed without one. Escape normally counts as a click on
    // the box's escape button: with Yes and No it gives No, with a lone Ok it gives Ok.
    if (clicked == nullptr) return QMessageBox::NoButton;
    return box.standardButton(clicked) != QMessageBox::NoButton
               ? box.standardButton(clicked)
               : static_cast<QMessageBox::StandardButton>(result);
  }

  QStringList paths(QWidget* parent, const DialogRequest& r) override {
    QString one;
    switch (r.kind) {
      case DialogKind::OpenFile:
        one = QFileDialog::getOpenFileName(parent, r.title, r.directory, r.filter);
        break;
      case DialogKind::OpenFiles:
        return QFileDialog::getOpenFileNames(parent, r.title, r.directory, r.filter);
      case DialogKind::SaveFile:
        one = QFileDialog::getSaveFileName(parent, r.title, r.directory, r.filter);
        break;
      case DialogKind::Directory:
        one = QFileDialog::getExistingDirectory(parent, r.title, r.directory);
        break;
      case DialogKind::Directories:
        return choose_directories(parent, r);
      case DialogKind::Message:
        break;
    }
    // Qt reports a cancelled single-path dialog as an empty string. It becomes an empty list here,
    // not a list holding one empty string, so callers can test for cancelling the same way for
    // every kind.
    return one.isEmpty() ? QStringList{} : QStringList{one};
  }
};

// An empty slot stands for the Qt default. Being a function-local static, it is constructed on
// first use.
std::unique_ptr<DialogProvider>& installed() {
  static std::unique_ptr<DialogProvider> slot;
  return slot;
}

QStringList all_paths(QWidget* parent, DialogKind kind, const QString& caption, const QString& dir,
                      const QString& filter) {
  DialogRequest r;
  r.kind = kind;
  r.title = caption;
  r.directory = dir;
  r.filter = filter;
  return dialog_provider().paths(parent, r);
}

// Reduces the answer to one string: the first path, or an empty string when the list is empty.
QString first_path(QWidget* parent, DialogKind kind, const QString& caption, const QString& dir,
                   const QString& filter) {
  const QStringList chosen = all_paths(parent, kind, caption, dir, filter);
  return chosen.isEmpty() ? QString() : chosen.front();
}

}  // namespace

// The slot is looked up on every call, so a newly installed provider takes effect at the next
// dialog. The reference stays good only while that provider lives, so don't keep it across an
// install.
DialogProvider& dialog_provider() {
  static QtDialogs qt_dialogs;
  auto& slot = installed();
  return slot ? *slot : static_cast<DialogProvider&>(qt_dialogs);
}

std::unique_ptr<DialogProvider> install_dialog_provider(std::unique_ptr<DialogProvider> provider) {
  // The old provider is moved out first, because assigning over it would destroy it. Ownership
  // passes to the caller, and ignoring the return value deletes it.
  auto previous = std::move(installed());
  installed() = std::move(provider);
  return previous;
}

QMessageBox::StandardButton show_message(QWidget* parent, MessageIcon icon, const QString& title,
                                         const QString& text, QMessageBox::StandardButtons buttons) {
  DialogRequest r;
  r.kind = DialogKind::Message;
  r.icon = icon;
  r.title = title;
  r.text = text;
  r.buttons = buttons;
  return dialog_provider().message(parent, r);
}

QMessageBox::StandardButton show_message_detail(QWidget* parent, MessageIcon icon, const QString& title,
                                                const QString& text, const QString& informative,
                                                QMessageBox::StandardButtons buttons) {
  DialogRequest r;
  r.kind = DialogKind::Message;
  r.icon = icon;
  r.title = title;
  r.text = text;
  r.informative = informative;
  r.buttons = buttons;
  return dialog_provider().message(parent, r);
}

// This and the next three helpers differ only in the icon they pass on.
QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
  return show_message(parent, MessageIcon::Information, title, text, buttons);
}
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons) {
  return show_message(parent, MessageIcon::Warning, title, text, buttons);
}
QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons) {
  return show_message(parent, MessageIcon::Critical, title, text, buttons);
}
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons) {
  return show_message(parent, MessageIcon::Question, title, text, buttons);
}

QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
  return first_path(parent, DialogKind::OpenFile, caption, dir, filter);
}
QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) {
  return all_paths(parent, DialogKind::OpenFiles, caption, dir, filter);
}
QString save_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
  return first_path(parent, DialogKind::SaveFile, caption, dir, filter);
}
// The filter stays empty because the Qt provider doesn't read it for folder choosers.
QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) {
  return first_path(parent, DialogKind::Directory, caption, dir, {});
}
QStringList existing_directories(QWidget* parent, const QString& caption, const QString& dir) {
  return all_paths(parent, DialogKind::Directories, caption, dir, {});
}

// ---- ScriptedDialogs ----

QMessageBox::StandardButton ScriptedDialogs::message(QWidget*, const DialogRequest& request) {
  // Recorded before the queue is checked, so a box that gets no answer still shows up in shown().
  shown_.push_back(request);
  if (buttons_.empty()) return QMessageBox::NoButton;
  const auto button = buttons_.front();
  buttons_.pop_front();
  return button;
}

QStringList ScriptedDialogs::paths(QWidget*, const DialogRequest& request) {
  shown_.push_back(request);
  if (paths_.empty()) return {};
  QStringList chosen = paths_.front();
  paths_.pop_front();
  // A queued {"a", "b"} gives {"a"} to OpenFile but both paths to OpenFiles or Directories,
  // keeping the rule that single-path dialogs return at most one.
  const bool single = request.kind == DialogKind::OpenFile || request.kind == DialogKind::SaveFile ||
                      request.kind == DialogKind::Directory;
  if (single && chosen.size() > 1) chosen = chosen.mid(0, 1);
  return chosen;
}

QStringList ScriptedDialogs::message_texts() const {
  QStringList texts;
  for (const auto& r : shown_) {
    if (r.kind == DialogKind::Message) texts << r.text;
  }
  return texts;
}

ScopedScriptedDialogs::ScopedScriptedDialogs() {
  auto script = std::make_unique<ScriptedDialogs>();
  // The raw pointer is taken before ownership moves into the slot, so tests can still reach the
  // script through this object.
  script_ = script.get();
  previous_ = install_dialog_provider(std::move(script));
}

// The returned script is dropped and so destroyed here. Nested scopes must end in reverse order:
// the inner one puts the outer script back, then the outer one restores what was there before,
// where null means the Qt dialogs.
ScopedScriptedDialogs::~ScopedScriptedDialogs() { install_dialog_provider(std::move(previous_)); }

}  // namespace qxgui
