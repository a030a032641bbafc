// Small dialog for choosing several folders at once (result folders to plot).
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <optional>

namespace qxgui {

/// A list of folders, a "Choose Directories" button and OK / Cancel.
class SystemDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SystemDialog(QWidget* parent = nullptr);

  /// The listed folders, in list order, once OK was pressed; nothing before OK or after Cancel.
  std::optional<QStringList> get_output() const { return output_; }

  QListWidget* list_folders;
  QPushButton* button_choose;
  QDialogButtonBox* buttons;

 public slots:
  /// Opens the folder chooser; an accepted choice replaces the list, a cancelled one keeps it.
  void choose_directories();
  void accept() override;
  void reject() override;

 private:
  std::optional<QStringList> output_;
};

}  // namespace qxgui
