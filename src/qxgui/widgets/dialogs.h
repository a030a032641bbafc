// The one seam through which every message box and file dialog of the application is shown.
//
// Windows call the free functions below instead of QMessageBox / QFileDialog. By default they show
// the real Qt dialogs; a test installs a ScriptedDialogs, which records every text shown and answers
// from queues, so behaviour that asks the user can run headless.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

class QWidget;

namespace qxgui {

/// Icon of a message box.
enum class MessageIcon { Information, Warning, Critical, Question };

/// What kind of dialog was asked for.
enum class DialogKind { Message, OpenFile, OpenFiles, SaveFile, Directory, Directories };

/// One dialog request, as shown to the user (or to a script).
struct DialogRequest {
  DialogKind kind = DialogKind::Message;
  MessageIcon icon = MessageIcon::Information;             // messages only
  QString title;                                           // box title or dialog caption
  QString text;                                            // message text; empty for file dialogs
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;  // messages only
  QString directory;                                       // file dialogs: starting folder
  QString filter;                                          // file dialogs: name filter
};

/// Answers dialog requests. The default implementation shows real Qt dialogs.
class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  /// Returns the button pressed; QMessageBox::NoButton when the box was dismissed.
  virtual QMessageBox::StandardButton message(QWidget* parent, const DialogRequest& request) = 0;
  /// Returns the chosen paths; empty when cancelled. Single-path dialogs return at most one.
  virtual QStringList paths(QWidget* parent, const DialogRequest& request) = 0;
};

/// The provider in use now (never null).
DialogProvider& dialog_provider();

/// Makes `provider` the one in use and returns the previous one (null for the built-in default).
std::unique_ptr<DialogProvider> install_dialog_provider(std::unique_ptr<DialogProvider> provider);

// ---- what windows call ----

QMessageBox::StandardButton show_message(QWidget* parent, MessageIcon icon, const QString& title,
                                         const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                            QMessageBox::No);

/// Open dialog for one existing file; empty when cancelled.
QString open_file_name(QWidget* parent, const QString& caption, const QString& dir = {},
                       const QString& filter = {});
/// Open dialog for several existing files; empty when cancelled.
QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir = {},
                            const QString& filter = {});
/// Save dialog; empty when cancelled.
QString save_file_name(QWidget* parent, const QString& caption, const QString& dir = {},
                       const QString& filter = {});
/// Folder chooser; empty when cancelled.
QString existing_directory(QWidget* parent, const QString& caption, const QString& dir = {});
/// Chooser for several folders at once (non-native, directories only); empty when cancelled.
QStringList existing_directories(QWidget* parent, const QString& caption, const QString& dir = {});

// ---- for tests ----

/// Records every request and answers from queues. An empty queue answers "dismissed"
/// (QMessageBox::NoButton for messages, no path for file dialogs).
class ScriptedDialogs : public DialogProvider {
 public:
  QMessageBox::StandardButton message(QWidget* parent, const DialogRequest& request) override;
  QStringList paths(QWidget* parent, const DialogRequest& request) override;

  /// Queues the button pressed at the next message box.
  void answer(QMessageBox::StandardButton button) { buttons_.push_back(button); }
  /// Queues the paths chosen at the next file dialog (an empty list cancels it).
  void answer_paths(const QStringList& paths) { paths_.push_back(paths); }
  void answer_path(const QString& path) {
    paths_.push_back(path.isEmpty() ? QStringList{} : QStringList{path});
  }

  /// Every request seen, in order.
  const std::vector<DialogRequest>& shown() const { return shown_; }
  /// Texts of the message boxes seen, in order.
  QStringList message_texts() const;
  /// Answers not used yet.
  std::size_t pending() const { return buttons_.size() + paths_.size(); }
  void clear() {
    shown_.clear();
    buttons_.clear();
    paths_.clear();
  }

 private:
  std::vector<DialogRequest> shown_;
  std::deque<QMessageBox::StandardButton> buttons_;
  std::deque<QStringList> paths_;
};

/// Installs a ScriptedDialogs for the lifetime of this object and restores the previous provider.
class ScopedScriptedDialogs {
 public:
  ScopedScriptedDialogs();
  ~ScopedScriptedDialogs();
  ScopedScriptedDialogs(const ScopedScriptedDialogs&) = delete;
  ScopedScriptedDialogs& operator=(const ScopedScriptedDialogs&) = delete;
  ScriptedDialogs* operator->() { return script_; }
  ScriptedDialogs& operator*() { return *script_; }

 private:
  ScriptedDialogs* script_;  // owned by the installed provider slot
  std::unique_ptr<DialogProvider> previous_;
};

}  // namespace qxgui
