// Panel of the manual refinement protocol: entry chooser, the control-file view and the run buttons.
//
// The view shows the control file of the chosen entry as small tables, labels and text fields in the
// file's order, grouped in folding sections. Every table model is bound to the values inside the
// control-file object, so an accepted cell edit is stored at once; count cells, check boxes and text
// lines get the further handling of `update_data` / `update_text` (qxmanualparams_edits.cpp).
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/editors/pcrdialog.h"

class QLineEdit;

namespace qxgui {

class CommandLineEdit;
class CommandsTextEdit;
class ListTableModel;
class ListTableView;
class ManualViewBuilder;

/// A widget of the editor's view with the key that says what it shows (kind, name, table shape).
struct ViewSlot {
  QString key;
  QPointer<QWidget> widget;
};

/// The largest count a count cell accepts (points, regions, limits, restraints, sites).
inline constexpr int kMaxBlockCount = 999;

class ManualParams : public QWidget {
  Q_OBJECT

 public:
  explicit ManualParams(QWidget* parent = nullptr);

  QToolButton* button_minusminus;
  QToolButton* button_minus;
  QComboBox* pattern_combo;
  QToolButton* button_plus;
  QToolButton* button_plusplus;
  QPushButton* load_pcr;
  QScrollArea* scroll_area;
  QVBoxLayout* widget_layout;
  QPushButton* run_qx;
  QPushButton* run_qx_new;

  /// Control file of every job identifier that has one.
  std::map<QString, qx::PcrIO> pattern_pcrs;
  /// Radiation kind ("xrd", "cw", "tof") of each pattern position of an entry.
  QStringList radiation;
  /// The control-file picker while it is open.
  QPointer<PcrDialog> pcrparams;
  /// Shows the picker for the chooser's entries; the default runs the dialog modally.
  std::function<std::optional<PcrDialog::Output>(const QStringList& entries)> pick_pcrs;

  // ---- references into the current view (rebuilt with it) ----
  /// Every table model of the view, in build order.
  QList<ListTableModel*> view_models;
  /// Global VARY and FIX lines, one per pattern.
  QList<CommandLineEdit*> vary_lines;
  QList<CommandLineEdit*> fix_lines;
  /// Phase command editors, by phase position.
  QList<CommandsTextEdit*> phase_editors;
  /// The model of a table by name (and phase position for phase tables); null when not shown.
  ListTableModel* view_model(const QString& name, int phase = -1) const;

  void set_radiation(const QStringList& kinds) { radiation = kinds; }
  /// Opens the picker and loads the chosen files.
  void load_pcr_files();
  /// Reads the chosen files into `pattern_pcrs` (refusing files of another kind) and shows them.
  void build_pcr_objects(const PcrDialog::Output& chosen);
  /// Both run buttons are enabled when every chooser entry has a control file.
  void enable_run_button();
  /// Rebuilds the view of the chooser's current entry from its control file.
  void change_pcr_view();
  /// Forgets every control file and takes down the view that showed one.
  void reset_all();
  /// The chooser lists `chosen` (the checked entries, in entry order) and keeps its entry when it
  /// still is one; the control files of entries not in `existing` are dropped. The view and the run
  /// buttons follow in the same call, so no table ever shows a file that is gone.
  void show_entries(const QStringList& chosen, const QStringList& existing);
  /// The control file of the chooser's current entry, or null.
  qx::PcrIO* current_pcr();

  /// True when the file's pattern count and Job flags match the radiation list.
  bool radiation_check(const qx::PcrIO& pcr) const { return radiation_matches(pcr, radiation); }
  /// The same check against any radiation list (the automatic editor's load uses it too).
  static bool radiation_matches(const qx::PcrIO& pcr, const QStringList& radiation);
  /// True when every pattern's data file name holds the entry's piece for that pattern.
  static bool name_check(const QString& entry, const qx::PcrIO& pcr);
  /// Radiation kind of a Job flag ("xrd", "cw", "tof"; empty for others).
  static QString radiation_kind(int job);

  /// Writes the typed command texts back into the current control file.
  void set_global_commands_to_pcr();
  void set_phase_commands_to_pcr();
  void set_command_to_pcr();

  /// Edit handling of a table cell (value or check) and of a text line of the view.
  void update_data(ListTableModel* model, const QModelIndex& index, const QList<int>& roles);
  void update_text(const QString& object_name, const QString& text);

 signals:
  /// Control files were loaded through the picker.
  void pcrs_loaded();

 private:
  friend class ManualViewBuilder;
  void build_form();
  void forget_view();
  QString last_shown_;  ///< the chooser's entry before the checks last changed
  void apply_edit(qx::PcrIO& pcr, const ListTableModel& model, const QModelIndex& index, bool check);

  /// Rebuilds the view once control returns to the event loop (after a cell edit has been committed).
  void refresh_view_later();

  QWidget* view_ = nullptr;
  /// The widgets of the view in build order; a file of the same shape refills them.
  std::vector<ViewSlot> view_slots_;
  bool refresh_pending_ = false;
  /// Titles of the folded view sections; kept across rebuilds.
  QSet<QString> folded_;
};

}  // namespace qxgui
