// Picker that attaches existing control files to the pattern entries of a refinement editor.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "qxgui/models/custommodels_columntable.h"

namespace qxgui {

/// Why a refinement editor's run button is off, for its tool tip: no pattern entries, or the entries
/// without a control file (named); empty when every entry has one.
QString run_blocked_reason(int entries, const QStringList& without_control_file);

class PcrDialog : public QDialog {
  Q_OBJECT

 public:
  /// Output: (entry name, control-file path) for every entry given a file, in entry order.
  using Output = std::vector<std::pair<QString, QString>>;

  explicit PcrDialog(const QStringList& entries, QWidget* parent = nullptr);

  QRadioButton* from_file;
  QRadioButton* from_folder;
  QComboBox* pcr_combo;
  QPushButton* browse_button;
  QPushButton* add_button;
  QPushButton* clear_button;
  QTableView* table_files;
  QDialogButtonBox* buttons;

  /// The chosen paths; unset until the dialog is accepted.
  const std::optional<Output>& get_output() const { return output_; }
  /// The path given to an entry so far (empty when none).
  QString path_of(int entry) const;

  /// Fills the candidates from a file or folder dialog, by the radio choice.
  void browse();
  /// Hands the candidates out to the entries (all, or the selected rows).
  void add_files();
  /// Unsets every entry's path.
  void clear_files();

 private:
  void accept_output();
  void refresh();
  QStringList candidates() const;

  ColumnTable table_;
  ColumnTableModel* model_;
  std::optional<Output> output_;
};

}  // namespace qxgui
