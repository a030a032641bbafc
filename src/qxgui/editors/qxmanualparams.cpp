// Manual refinement panel: form, loading of control files, view rebuilds and command write-back.
#include "qxgui/editors/qxmanualparams.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <filesystem>

#include "qxgui/editors/commandedits.h"
#include "qxgui/editors/manualview.h"
#include "qxgui/models/custommodels_listtable.h"
#include "qxgui/widgets/bold_label.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/patternbuttons.h"

namespace qxgui {

ManualParams::ManualParams(QWidget* parent) : QWidget(parent) {
  setObjectName("ManualParams");
  setWindowTitle("Manual Rietveld Refinement");
  // Has to run first: the member pointers carry no initialisers, and the connections below use the
  // widgets that this call creates.
  build_form();
  // A replaceable function, so a caller can supply the chosen files without opening a dialog. The
  // default blocks in exec(); `pcrparams` points at the stack dialog just for that time and is
  // nulled before the dialog goes out of scope. Cancelling gives nullopt, which load_pcr_files()
  // takes as "change nothing".
  pick_pcrs = [this](const QStringList& entries) -> std::optional<PcrDialog::Output> {
    PcrDialog dialog(entries, this);
    pcrparams = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    pcrparams = nullptr;
    if (!accepted) return std::nullopt;
    return dialog.get_output();
  };
  connect(pattern_combo, &QComboBox::currentIndexChanged, this, &ManualParams::change_pcr_view);
  connect(load_pcr, &QPushButton::clicked, this, &ManualParams::load_pcr_files);
  // Typed commands reach the control file before the main window's run handlers (connected later).
  connect(run_qx, &QPushButton::clicked, this, &ManualParams::set_command_to_pcr);
  connect(run_qx_new, &QPushButton::clicked, this, &ManualParams::set_command_to_pcr);
}

void ManualParams::build_form() {
  auto* layout = new QVBoxLayout(this);

  layout->addWidget(bold_label("Patterns", this));

  auto* row = new QHBoxLayout;
  // The chooser and its step buttons are made by the shared helper, which also places them in the
  // row; the members only keep the pointers for later use.
  const PatternButtons buttons = add_pattern_buttons(row, this);
  button_minusminus = buttons.button_minusminus;
  button_minus = buttons.button_minus;
  pattern_combo = buttons.pattern_combo;
  button_plus = buttons.button_plus;
  button_plusplus = buttons.button_plusplus;
  row->addSpacing(20);
  load_pcr = new QPushButton("Load .pcr(s)", this);
  load_pcr->setObjectName("load_pcr");
  load_pcr->setEnabled(false);
  row->addWidget(load_pcr);
  layout->addLayout(row);

  scroll_area = new QScrollArea(this);
  scroll_area->setObjectName("scroll_area");
  // With this set, the contents widget follows the width of the scroll area and grows with the
  // layout inside it, which change_pcr_view() fills and empties.
  scroll_area->setWidgetResizable(true);
  scroll_area->setMinimumHeight(720);
  auto* contents = new QWidget(scroll_area);
  contents->setObjectName("scroll_contents");
  widget_layout = new QVBoxLayout(contents);
  widget_layout->setObjectName("widget_layout");
  scroll_area->setWidget(contents);
  layout->addWidget(scroll_area, 1);

  auto* run_row = new QHBoxLayout;
  run_qx = new QPushButton("Run QX", this);
  run_qx->setObjectName("run_qx");
  // Both run buttons stay off until enable_run_button() finds a control file for every chooser
  // entry.
  run_qx->setEnabled(false);
  run_qx_new = new QPushButton("Run QX (New)", this);
  run_qx_new->setObjectName("run_qx_new");
  run_qx_new->setEnabled(false);
  run_row->addWidget(run_qx);
  run_row->addWidget(run_qx_new);
  layout->addLayout(run_row);
}

// Clears the lists of raw pointers without deleting a widget; change_pcr_view() or Qt parentage
// does that. It has to accompany each takedown or refill, otherwise the command write-back and
// view_model() would go through pointers to widgets that are gone or are listed twice.
void ManualParams::forget_view() {
  view_models.clear();
  vary_lines.clear();
  fix_lines.clear();
  phase_editors.clear();
}

void ManualParams::reset_all() {
  pattern_pcrs.clear();
  forget_view();
}

// The pointer leads into the map node, so it holds until that entry is erased. An entry that has
// no file yet, or an empty chooser, gives null, and callers test for that.
qx::PcrIO* ManualParams::current_pcr() {
  const auto it = pattern_pcrs.find(pattern_combo->currentText());
  return it == pattern_pcrs.end() ? nullptr : &it->second;
}

// Compares name and phase position together, since phase tables of different phases share a name.
// A table that belongs to no phase is found with the default of -1.
ListTableModel* ManualParams::view_model(const QString& name, int phase) const {
  for (ListTableModel* model : view_models) {
    const ListTableName& n = model->get_name();
    if (n.text == name && n.index == phase) return model;
  }
  return nullptr;
}

void ManualParams::enable_run_button() {
  QStringList missing;
  for (int i = 0; i < pattern_combo->count(); ++i)
    if (!pattern_pcrs.contains(pattern_combo->itemText(i))) missing << pattern_combo->itemText(i);
  // An empty chooser has nothing missing either, so the count is tested as well; without it the
  // run buttons would come on with no entry at all.
  const bool all = pattern_combo->count() > 0 && missing.isEmpty();
  run_qx->setEnabled(all);
  run_qx_new->setEnabled(all);
  const QString why = run_blocked_reason(pattern_combo->count(), missing);
  run_qx->setToolTip(why.isEmpty() ? QString("Runs the control files in the current run folder") : why);
  run_qx_new->setToolTip(why.isEmpty() ? QString("Runs the control files in a new run folder") : why);
}

void ManualParams::change_pcr_view() {
  // Cancels a refresh that is still queued: the timer set by refresh_view_later() tests this flag
  // when it fires and then does nothing, so the view isn't rebuilt twice.
  refresh_pending_ = false;
  QScrollBar* bar = scroll_area->verticalScrollBar();
  // Read before the old widgets go, because the bar's range shrinks with the contents and the
  // position would be lost.
  const int scrolled = bar->value();
  qx::PcrIO* pcr = current_pcr();
  // A file of the same shape (the refined file after a run, another entry with the same phases, most
  // edits) is shown in the widgets already there: building them anew costs ten times more.
  if (pcr && view_) {
    // The lists are emptied first because refill() registers the reused widgets again. When it
    // reports that the shape differs, control falls through to the full rebuild below.
    forget_view();
    if (ManualViewBuilder(*this, *pcr).refill()) return;
  }
  // takeAt() hands over the layout item, so it is deleted here. The widget is hidden at once but
  // deleted through the event loop, because this call may come from a signal of a widget inside
  // it. The trailing stretch is an item without a widget and is removed by the same loop.
  while (QLayoutItem* item = widget_layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  view_ = nullptr;
  view_slots_.clear();
  forget_view();
  // Without a control file for the entry, the panel stays empty apart from the stretch.
  if (pcr) {
    view_ = ManualViewBuilder(*this, *pcr).build();
    widget_layout->addWidget(view_);
    // Keep the place in the view across rebuilds after edits, once the new layout has its size.
    QTimer::singleShot(0, bar, [bar, scrolled] { bar->setValue(scrolled); });
  }
  // The stretch takes up the spare height, so a short view sits at the top and isn't pulled apart.
  widget_layout->addStretch(1);
}

// Several edits within one pass of the event loop lead to a single rebuild: the first sets the
// flag and queues the timer, later ones return early. A direct change_pcr_view() in between clears
// the flag, and the queued call then has no effect.
void ManualParams::refresh_view_later() {
  if (refresh_pending_) return;
  refresh_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (refresh_pending_) change_pcr_view();
  });
}

// ---- kinds and checks -----------------------------------------------------------------------------

QString ManualParams::radiation_kind(int job) {
  if (job == 0) return "xrd";
  if (job == 1) return "cw";
  if (job == -1) return "tof";
  return {};
}

bool ManualParams::radiation_check(const qx::PcrIO& pcr) const {
  try {
    const int patterns = pcr.get_patt_num();
    // The counts must agree before the loop, which indexes `radiation` by pattern number.
    if (patterns != radiation.size()) return false;
    for (int i = 0; i < patterns; ++i) {
      // A file with a single pattern is addressed with nullopt instead of index 0; the same
      // convention is used wherever a PattIndex is built.
      const qx::PattIndex patt = pcr.multipattern.value_or(false) ? qx::PattIndex(i) : std::nullopt;
      if (radiation_kind(pcr.pattern_job(patt)) != radiation[i]) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Single-pattern files pass unchecked. Otherwise piece i of the entry must occur in the base name
// of pattern i: the entry "a_and_b" accepts "run_a.dat" and "b.dat" in that order, but not
// swapped. A file with more patterns than the entry has pieces fails.
bool ManualParams::name_check(const QString& entry, const qx::PcrIO& pcr) {
  if (!pcr.multipattern.value_or(false)) return true;
  const QStringList pieces = entry.split("_and_");
  for (int i = 0; i < pcr.get_patt_num(); ++i) {
    const QString base = QFileInfo(QString::fromStdString(pcr.get_names(i))).completeBaseName();
    if (i >= pieces.size() || !base.contains(pieces[i])) return false;
  }
  return true;
}

// ---- loading ----------------------------------------------------------------------------------------

void ManualParams::load_pcr_files() {
  QStringList entries;
  for (int i = 0; i < pattern_combo->count(); ++i) entries << pattern_combo->itemText(i);
  if (const auto chosen = pick_pcrs(entries)) build_pcr_objects(*chosen);
}

namespace {

/// Reads a control file; the reason it cannot be read, or empty.
QString read_control_file(qx::PcrIO& pcr) {
  // A false result and an exception are both turned into a text, so the caller has one test for
  // failure.
  try {
    if (!pcr.read_custom_pcr()) return "it is not a control file this program can read";
  } catch (const std::exception& error) {
    return QString::fromLocal8Bit(error.what());
  }
  return {};
}

/// The flags a run from the editor needs: no parameter file, rewritten control file, output files.
void force_run_flags(qx::PcrIO& pcr) {
  const bool multi = pcr.multipattern.value_or(false);
  pcr.edit_flags_global("rpa", -1);
  pcr.edit_flags_global("pcr", 1);
  // The phase list is read once, as the "irf" flag is set for each phase in each pattern.
  const std::vector<std::string> ids = pcr.read_ids();
  for (int i = 0; i < pcr.get_patt_num(); ++i) {
    const qx::PattIndex patt = multi ? qx::PattIndex(i) : std::nullopt;
    pcr.edit_flags_global("ipr", 2, patt);
    pcr.edit_flags_global("ppl", 2, patt);
    pcr.edit_flags_global("prf", 3, patt);
    for (const std::string& id : ids) pcr.edit_flags_phase(id, "irf", 0, patt);
  }
}

}  // namespace

void ManualParams::build_pcr_objects(const PcrDialog::Output& chosen) {
  // Each file is read, given its run flags and checked as a local object, and enters the map only
  // after that. A refused file therefore never replaces the one already held for its entry.
  for (const auto& [entry, path] : chosen) {
    const QFileInfo info(path);
    QString jobid = info.fileName();
    jobid.remove(".pcr");
    qx::PcrIO pcr(info.absolutePath().toStdString(), jobid.toStdString());
    const QString reason = read_control_file(pcr);
    if (!reason.isEmpty()) {
      critical(this, "Critical", "Cannot load " + path + ": " + reason + ".");
      return;
    }
    try {
      force_run_flags(pcr);
    } catch (const std::exception& error) {
      critical(this, "Critical", "Cannot load " + path + ": " + QString::fromLocal8Bit(error.what()) + ".");
      return;
    }
    if (!radiation_check(pcr)) {
      critical(this, "Critical", "Loaded PCR files do not have the correct JOB type");
      return;
    }
    // `pcr` is moved from here, so the name check below reads the stored object. A mismatch of
    // names only warns and the file stays loaded.
    pattern_pcrs.insert_or_assign(entry, std::move(pcr));
    if (!name_check(entry, pattern_pcrs.at(entry))) {
      warning(this, "Warning",
              "Names of the pattern files loaded in your multipattern PCR do not coincide with the ones "
              "loaded in KalvenorAPP. The names will be replaced when you start the refinement run.\n\n BE "
              "CAREFUL! You might have loaded the wrong PCR.");
    }
  }
  // The view comes after the whole loop, so several chosen files cost one rebuild, and the run
  // buttons are judged on the complete map.
  change_pcr_view();
  enable_run_button();
  button_minus->setEnabled(true);
  button_minusminus->setEnabled(true);
  emit pcrs_loaded();
}

// ---- command write-back ---------------------------------------------------------------------------

void ManualParams::set_global_commands_to_pcr() {
  qx::PcrIO* pcr = current_pcr();
  // Empty lists mean that no command lines are shown, so there is nothing to write and the file's
  // commands are left alone.
  if (!pcr || (vary_lines.isEmpty() && fix_lines.isEmpty())) return;
  static const QRegularExpression patt_number("patt(\\d+)");
  auto write = [&](CommandLineEdit* line, bool vary) {
    // The object name of a line doubles as its key in the control file. A blank line erases that
    // key instead of storing an empty command.
    const QString key = line->objectName();
    const QString text = line->text();
    if (text.trimmed().isEmpty()) {
      pcr->custom_pcr.erase(key.toStdString());
      return;
    }
    // A key containing "patt1" addresses pattern 1; a key without a number gives nullopt, the form
    // for a single-pattern file.
    const auto match = patt_number.match(key);
    const qx::PattIndex patt = match.hasMatch() ? qx::PattIndex(match.captured(1).toInt()) : std::nullopt;
    if (vary) {
      pcr->replace_global_vary(text.toStdString(), patt);
    } else {
      pcr->replace_global_fix(text.toStdString(), patt);
    }
  };
  for (CommandLineEdit* line : vary_lines) write(line, true);
  for (CommandLineEdit* line : fix_lines) write(line, false);
}

void ManualParams::set_phase_commands_to_pcr() {
  qx::PcrIO* pcr = current_pcr();
  if (!pcr || phase_editors.isEmpty()) return;
  const std::vector<std::string> ids = pcr->read_ids();
  // Editors and phases are paired by position, and the loop stops at the shorter of the two lists.
  for (size_t k = 0; k < ids.size() && k < static_cast<size_t>(phase_editors.size()); ++k) {
    // Line breaks at either end are dropped, while blank lines between commands are kept.
    QString text = phase_editors[static_cast<qsizetype>(k)]->toPlainText();
    while (text.startsWith('\n')) text.remove(0, 1);
    while (text.endsWith('\n')) text.chop(1);
    pcr->replace_phase_commands(ids[k], text.toStdString());
  }
}

// Called by the run buttons and by update_data(), so typed commands are in the control file before
// a run or a rebuild reads it.
void ManualParams::set_command_to_pcr() {
  set_global_commands_to_pcr();
  set_phase_commands_to_pcr();
}

}  // namespace qxgui
