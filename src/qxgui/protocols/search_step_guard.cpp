#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <exception>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxgui/protocols/search_jobs.h"
#include "qxgui/protocols/search_runner.h"
#include "qxgui/protocols/search_statistics.h"

// The check of the last refinement step of a quantification or of the final refinement (the one
// that frees the profile widths): a step that moves a phase by tens of wt% without the fit asking
// for it is done again with the phase that caused it held, and taken back if it still is.
namespace qxgui {

using namespace search_jobs;

namespace {

QString percent(double fraction) { return QString::number(100.0 * fraction, 'f', 1) + " %"; }

QString snapshot_folder(const QString& folder, const QString& file) {
  return QDir(folder).filePath(file + ".before_last_step");
}

/// Files of one job: its own name with any extension, and its per-pattern profiles (name_N.prf).
bool belongs_to(const QString& name, const QString& file) {
  if (name.startsWith(file + ".")) return true;
  static const QRegularExpression per_pattern("^_[0-9]+\\.");
  return name.startsWith(file + "_") && per_pattern.match(name.mid(file.size())).hasMatch();
}

/// Copies the files kept before the last step back over the job's.
void restore(const QDir& snapshot, const QString& folder) {
  const QDir dir(folder);
  for (const QString& name : snapshot.entryList(QDir::Files)) {
    QFile::remove(dir.filePath(name));
    QFile::copy(snapshot.filePath(name), dir.filePath(name));
  }
}

}  // namespace

/// Before the last refinement step of a quantification or of the final refinement, its files are
/// kept aside, so that a step that moves a phase by tens of wt% without the fit asking for it can be
/// done again or taken back.
void SearchRunner::keep_step_before(const QString& folder, const QString& file) {
  QDir snapshot(snapshot_folder(folder, file));
  snapshot.removeRecursively();
  if (!QDir().mkpath(snapshot.path())) return;
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files)) {
    if (belongs_to(name, file)) QFile::copy(dir.filePath(name), snapshot.filePath(name));
  }
}

SearchRunner::StepVerdict SearchRunner::judge_last_step(const QString& folder, const QString& file) const {
  StepVerdict verdict;
  const QDir snapshot(snapshot_folder(folder, file));
  if (!snapshot.exists()) return verdict;
  qx::PcrIO after(folder.toStdString(), file.toStdString());
  qx::PcrIO before(snapshot.path().toStdString(), file.toStdString());
  if (!after.read_custom_pcr() || !before.read_custom_pcr()) return verdict;
  const qx::SumByPhase f_after = fractions_of(after, folder, file);
  const qx::SumByPhase f_before = fractions_of(before, snapshot.path(), file);
  QString moved, gained;
  double largest = 0.0, from = 0.0, to = 0.0, gain = 0.0;
  for (const std::string& id : after.read_ids()) {
    const double a = mean_fraction(f_after, id), b = mean_fraction(f_before, id);
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    if (std::abs(a - b) > largest) {
      largest = std::abs(a - b);
      moved = QString::fromStdString(id);
      from = b;
      to = a;
    }
    if (a - b > gain) {
      gain = a - b;
      gained = QString::fromStdString(id);
    }
  }
  if (largest <= kLargestStepMove) return verdict;
  int extra = 0;  // the profile widths the last step refined
  for (const std::string& id : before.read_ids())
    if (mean_fraction(f_before, id) > settings_.quantification.r2) extra += settings_.quantification.widths();
  const PhaseTest test = extra_phase_test(
      mean_rwp(before, snapshot.path(), file), mean_rwp(after, folder, file), extra,
      job_points(after, folder, file).independent, job_parameters(after, f_after, settings_.quantification));
  verdict.text =
      QString("%1: the last refinement step moved %2 from %3 % to %4 % and χ² fell %5, the test needs %6")
          .arg(file, moved)
          .arg(from, 0, 'f', 2)
          .arg(to, 0, 'f', 2)
          .arg(percent(test.fall), percent(test.needed));
  // A phase that changes its cell by percents while its share jumps is fitting something other
  // than its own reflections (background, another phase's profile): the fit cannot be trusted.
  double drift = 0.0;
  QString drifted;
  for (const std::string& id : after.read_ids()) {
    const double v_before = before.get_phase_volume(id, patt_of(before, 0));
    const double v_after = after.get_phase_volume(id, patt_of(after, 0));
    if (v_before > 0.0 && std::abs(v_after / v_before - 1.0) > drift) {
      drift = std::abs(v_after / v_before - 1.0);
      drifted = QString::fromStdString(id);
    }
  }
  if (drift > kLargestCellDrift)
    verdict.text += QString(", and the cell volume of %1 moved %2").arg(drifted, percent(drift));
  verdict.keep = test.passes() && drift <= kLargestCellDrift;
  // The phase that took the share: the one whose cell ran off, or else the one that gained most.
  if (!verdict.keep) verdict.culprit = drift > kLargestCellDrift ? drifted : gained;
  return verdict;
}

/// Step 11, as soon as the last step of a job is done: a step that moved a phase by tens of wt%
/// without the fit asking for it is done once more from the files before it, with the cell and
/// profile widths of the phase that took the share held, so that the others keep their refined
/// widths.
void SearchRunner::redo_last_step(const QString& folder, const QString& file) {
  if (held_.count(file)) return;  // done again once already: the check after all jobs decides
  StepVerdict verdict;
  try {
    verdict = judge_last_step(folder, file);
  } catch (const std::exception&) {
    return;  // the check after all jobs says why
  }
  if (verdict.keep || verdict.culprit.isEmpty()) return;
  report(verdict.text + ": the step is done again with the cell and widths of " + verdict.culprit +
         " held\n");
  held_[file] = verdict.culprit;
  restore(QDir(snapshot_folder(folder, file)), folder);
  refine_by_fractions(folder, file, 10, false);
}

/// A last step that the engine could not finish (a singular matrix as widths run off) leaves the
/// job as it was before that step.
bool SearchRunner::restore_step_before(const QString& folder, const QString& file) {
  const QDir snapshot(snapshot_folder(folder, file));
  if (!snapshot.exists() || snapshot.isEmpty()) return false;
  restore(snapshot, folder);
  restored_.insert(file);
  return true;
}

bool SearchRunner::guard_last_step(const QString& folder, const QString& file, bool take_back) {
  QDir snapshot(snapshot_folder(folder, file));
  if (!snapshot.exists()) return false;
  try {
    const StepVerdict verdict = judge_last_step(folder, file);
    if (!verdict.text.isEmpty())
      report(verdict.text + (verdict.keep ? ": the move stands\n" : ": the step before it is kept\n"));
    // A job left at the step before (the engine failed) counts as taken back, so that the
    // refinements compared with it are taken back too.
    take_back = take_back || !verdict.keep || restored_.contains(file);
  } catch (const std::exception& e) {
    report(file + ": the last refinement step cannot be checked: " + QString::fromUtf8(e.what()) + "\n");
  }
  if (take_back) restore(snapshot, folder);
  restored_.remove(file);
  snapshot.removeRecursively();
  return take_back;
}

}  // namespace qxgui
