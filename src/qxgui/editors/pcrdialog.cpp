// Control-file picker.
#include "qxgui/editors/pcrdialog.h"

#include <QButtonGroup>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "qxgui/widgets/bold_label.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

// Explains why a run cannot start while patterns lack control files, and provides the dialog that
// assigns such files to patterns. The dialog keeps one row per pattern in `table_`, with the name
// in column 0 and the path in column 1, where an invalid QVariant means that no file is assigned.
// `browse` fills the combo box with candidates, `add_files` writes them into the rows, and
// `accept_output` copies the assigned pairs to `output_`. The table model works on `table_` by
// pointer, so code that changes the rows calls `refresh` afterwards.
QString run_blocked_reason(int entries, const QStringList& without_control_file) {
  if (entries == 0) return "No patterns yet: import them first (Pattern > Import Pattern).";
  if (without_control_file.isEmpty()) return {};
  // At most five names are listed: with seven patterns missing a file, the message gives five and
  // ends in "and 2 more".
  const QString names = without_control_file.size() <= 5
                            ? without_control_file.join(", ")
                            : without_control_file.mid(0, 5).join(", ") +
                                  QString(" and %1 more").arg(without_control_file.size() - 5);
  return "Every pattern needs a control file first; none yet for: " + names +
         ". Make them with \"+\" or \"++\", or load them with \"Load .pcr(s)\".";
}
namespace {}  // namespace

// Creates one unassigned row per entry before the model is attached, then builds the widgets and
// connects the buttons. Row order follows `entries`, and later assignments go by that order.
PcrDialog::PcrDialog(const QStringList& entries, QWidget* parent) : QDialog(parent) {
  setObjectName("PcrDialog");
  setWindowTitle("Load .pcr(s)");
  table_.columns = {"patterns", "pcr"};
  table_.dtypes = {"text", "text"};
  for (const QString& entry : entries) table_.rows.append({entry, QVariant()});

  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* contents = new QWidget(scroll);
  scroll->setWidget(contents);
  auto* layout = new QVBoxLayout(contents);

  auto* from_row = new QHBoxLayout;
  from_row->addWidget(bold_label("Load from...", contents));
  from_file = new QRadioButton("From File", contents);
  from_file->setObjectName("from_file");
  from_file->setChecked(true);
  from_folder = new QRadioButton("From Job Folder", contents);
  from_folder->setObjectName("from_folder");
  auto* group = new QButtonGroup(this);
  group->addButton(from_file);
  group->addButton(from_folder);
  from_row->addWidget(from_file);
  from_row->addWidget(from_folder);
  from_row->addStretch(1);
  layout->addLayout(from_row);

  auto* select_row = new QHBoxLayout;
  select_row->addWidget(bold_label("Select files (.pcr)", contents));
  pcr_combo = new QComboBox(contents);
  pcr_combo->setObjectName("pcr_combo");
  select_row->addWidget(pcr_combo, 2);
  browse_button = new QPushButton("Browse", contents);
  browse_button->setObjectName("browse_button");
  select_row->addWidget(browse_button);
  layout->addLayout(select_row);

  auto* add_row = new QHBoxLayout;
  add_button = new QPushButton("Add Files", contents);
  add_button->setObjectName("add_button");
  clear_button = new QPushButton("Clear Files", contents);
  clear_button->setObjectName("clear_button");
  add_row->addStretch(1);
  add_row->addWidget(add_button);
  add_row->addWidget(clear_button);
  add_row->addStretch(1);
  layout->addLayout(add_row);
  auto* line = new QFrame(contents);
  line->setFrameShape(QFrame::HLine);
  layout->addWidget(line);

  table_files = new QTableView(contents);
  table_files->setObjectName("table_files");
  table_files->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_files->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_files->setAlternatingRowColors(true);
  table_files->horizontalHeader()->setStretchLastSection(true);
  model_ = new ColumnTableModel(&table_, this);
  table_files->setModel(model_);
  layout->addWidget(table_files, 1);

  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  buttons->setObjectName("buttons");
  buttons->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  buttons->setCenterButtons(true);
  outer->addWidget(buttons);

  connect(browse_button, &QPushButton::clicked, this, &PcrDialog::browse);
  connect(add_button, &QPushButton::clicked, this, &PcrDialog::add_files);
  connect(clear_button, &QPushButton::clicked, this, &PcrDialog::clear_files);
  // OK goes through `accept_output` so that the result is stored before the dialog closes; Cancel
  // goes directly to `reject` and leaves `output_` as it was.
  connect(buttons, &QDialogButtonBox::accepted, this, &PcrDialog::accept_output);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(640, 420);
}

// Returns an empty string both for an index out of range and for a pattern without a file, so
// callers cannot tell the two apart.
QString PcrDialog::path_of(int entry) const {
  if (entry < 0 || entry >= table_.row_count()) return {};
  const QVariant cell = table_.rows[entry][1];
  return cell.isValid() ? cell.toString() : QString();
}

QStringList PcrDialog::candidates() const {
  QStringList paths;
  for (int i = 0; i < pcr_combo->count(); ++i) paths << pcr_combo->itemText(i);
  return paths;
}

// The rows are changed directly in `table_`, without going through the model, so the model has to
// be reset for the view to show them.
void PcrDialog::refresh() {
  model_->reset();
  table_files->resizeColumnToContents(0);
}

void PcrDialog::browse() {
  // Candidates from an earlier browse are dropped first, so cancelling the file or folder choice
  // leaves the combo box empty.
  pcr_combo->clear();
  if (from_file->isChecked()) {
    const QString path = open_file_name(this, "Open File", QDir::currentPath(), "PCR files (*.pcr)");
    if (!path.isEmpty()) pcr_combo->addItem(path);
    return;
  }
  const QString folder = existing_directory(this, "Select Folder");
  if (folder.isEmpty()) return;
  const QDir root(folder);
  const QStringList subfolders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // Patterns form the outer loop so that candidates come out in row order, which `add_files`
  // relies on when it pairs them by position. A pattern may contribute no path or several,
  // depending on how many subfolders match.
  for (int entry = 0; entry < table_.row_count(); ++entry) {
    const QString name = table_.rows[entry][0].toString();
    for (const QString& sub : subfolders) {
      const QDir dir(root.filePath(sub));
      for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        if (!file.contains(".pcr")) continue;
        const QString path = dir.filePath(file);
        // The name may occur anywhere in the full path, including the folder part, and the
        // comparison is case-sensitive.
        if (path.contains(name)) pcr_combo->addItem(path);
        break;  // only the first control file of a folder
      }
    }
  }
}

// Assigns the candidates to the whole table when no row is selected, or to the selected rows
// otherwise. Cancelling the warning or a count mismatch in the selection returns before a row is
// changed.
void PcrDialog::add_files() {
  const QStringList paths = candidates();
  const QModelIndexList selected = table_files->selectionModel()->selectedRows();
  if (selected.isEmpty()) {
    // This also guarantees a non-zero divisor for the division and the modulo below.
    if (paths.isEmpty()) return;
    const auto entries = table_.row_count();
    if (entries / paths.size() != 1) {
      const auto answer = warning(this, "Warning",
                                  "The amount of .pcr that will be read is different from the amount of "
                                  "loadedpatterns. Continue with this job?",
                                  QMessageBox::Ok | QMessageBox::Cancel);
      if (answer != QMessageBox::Ok) return;
    }
    // Paths repeat in turn when there are fewer of them than patterns: five patterns and paths a,
    // b receive a, b, a, b, a. Surplus paths are not used.
    for (int i = 0; i < entries; ++i) table_.rows[i][1] = paths[i % paths.size()];
  } else {
    // With a selection the pairing is one to one, so the counts must be equal; nothing is repeated
    // or dropped.
    if (selected.size() != paths.size()) {
      critical(this, "Critical",
               "The amount of .pcr files that you want to load is different from the amountof patterns you "
               "selected. Please select the right amount of columns.");
      return;
    }
    QList<int> rows;
    for (const QModelIndex& index : selected) rows << index.row();
    // The order of the selection need not be the order of the table. Sorting makes it so: if rows
    // 4 and 1 are selected with paths a and b, row 1 gets a and row 4 gets b.
    std::sort(rows.begin(), rows.end());
    for (int j = 0; j < rows.size(); ++j) table_.rows[rows[j]][1] = paths[j];
  }
  refresh();
}

// Removes the assignments but keeps the pattern rows and the candidates in the combo box, so the
// files can be added again.
void PcrDialog::clear_files() {
  for (auto& row : table_.rows) row[1] = QVariant();
  refresh();
}

// Collects the assigned rows in table order and leaves out the others, so the output can be
// shorter than the table: with three patterns and one file it has one pair.
void PcrDialog::accept_output() {
  Output out;
  for (const auto& row : table_.rows)
    if (row[1].isValid()) out.emplace_back(row[0].toString(), row[1].toString());
  output_ = std::move(out);
  accept();
}

}  // namespace qxgui
