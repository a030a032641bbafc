#include <cmath>
#include <exception>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_jobs.h"
#include "qxgui/protocols/search_runner.h"
#include "qxgui/protocols/search_statistics.h"
#include "qxgui/protocols/search_view.h"
#include "qxgui/widgets/dialogs.h"

// The quantification cycle (steps 7 to 12): the detected phases refined together, each one also left
// out in turn, and the phases the fit does not need dropped. Steps 7 to 10 also make the final
// refinement.
namespace qxgui {

using namespace search_jobs;

namespace {

const char* const kQuantificationError =
    "Something went wrong in the Quantification Phase, this is a severe error that may happen if there is "
    "not a single phase present in 'Selected Materials' that fits your experimental pattern";

}  // namespace

bool SearchRunner::quantification_setup(const QString& folder, const QString& file) {
  held_.erase(file);
  restored_.remove(file);
  qx::PcrIO pcr(folder.toStdString(), file.toStdString());
  const std::vector<qx::DiffractionSignal> patterns = entry_patterns();
  const int n = static_cast<int>(patterns.size());
  try {
    if (!pcr.read_custom_pcr()) throw std::runtime_error("the converter wrote no readable control file");
    for (int i = 0; i < n; ++i) {
      pcr = runs_.get_custom_pcr(pcr, entry_, i);
      // A Fourier-filtered background needs its file in every job, this one included.
      if (!runs_.setup_bac_file(pcr, folder, file, i, patterns[static_cast<size_t>(i)]))
        throw std::runtime_error("Cannot setup .bac file for job " + file.toStdString());
    }
    first_refinement_flags(pcr, n, settings_.quantification);
    start_from_detected_cells(pcr);
    if (pcr.multipattern.value_or(false) && sources_.pattern_flags) {
      const std::vector<int> flags = sources_.pattern_flags(entry_);
      if (static_cast<int>(flags.size()) == n) pcr.exclude_patterns(flags);
    }
    for (const auto& id : pcr.read_ids()) {
      for (int i = 0; i < n; ++i) pcr.edit_profile_phase(id, "scalecode", 1.0, patt_of(pcr, i));
    }
    if (!pcr.write_pcr_custom()) throw std::runtime_error("its control file cannot be written");
  } catch (const std::exception& e) {
    if (is_full_quantification(file)) quantification_failed = true;
    report("ERROR    ----> " + file + ": " + QString::fromUtf8(e.what()) + "\n");
    return false;
  }
  queue_engine(folder, file, 8, pcr);
  return true;
}

/// Quantifications and the final refinement start each detected phase from the cell refined for it
/// last (by the latest quantification, or by the scan job that detected it), not from its published
/// cell: a minor phase whose published cell is a fraction of a percent off would otherwise lose its
/// peaks in the first, scales-only refinement, and a phase below the thresholds there never gets its
/// cell refined.
void SearchRunner::start_from_detected_cells(qx::PcrIO& pcr) const {
  for (const std::string& id : pcr.read_ids()) {
    const auto it = detected_cells.find(id);
    if (it == detected_cells.end()) continue;
    if (static_cast<int>(it->second.size()) != pcr.get_patt_num()) continue;
    for (int i = 0; i < pcr.get_patt_num(); ++i)
      for (size_t k = 0; k < std::size(kCellTags); ++k)
        pcr.edit_profile_phase(id, kCellTags[k], it->second[static_cast<size_t>(i)][k], patt_of(pcr, i));
  }
}

/// One terminal line per pattern with the weight fractions a refinement step of a quantification or
/// of the final refinement gave, so that the user can follow why a phase stays or goes.
void SearchRunner::report_fractions(const QString& file, int step, const qx::SumByPhase& fractions) const {
  for (const auto& [pattern, by_phase] : fractions) {
    QStringList parts;
    for (const auto& [id, f] : by_phase)
      parts << QString("%1 %2 %").arg(QString::fromStdString(id)).arg(f, 0, 'g', 4);
    report(QString("%1 after step %2%3: %4\n")
               .arg(file)
               .arg(step)
               .arg(fractions.size() > 1 ? QString(", pattern %1").arg(pattern + 1) : QString())
               .arg(parts.join(", ")));
  }
}

void SearchRunner::evaluate_quantification(const QString& folder) {
  QStringList p = s2;
  // When the full refinement's last step is taken back, those without one phase are compared at
  // the same step.
  const bool taken_back = guard_last_step(folder, kQuantification);
  for (const QString& id : s2) guard_last_step(folder, kWithout + id, taken_back);
  if (!quantification_failed) {
    qx::PcrIO pcr(folder.toStdString(), kQuantification);
    qx::SumByPhase fractions;
    const PhaseCells cells_before = detected_cells;
    try {
      if (pcr.read_custom_pcr()) {
        const std::map<int, double> rwp = qx::SumIO(folder.toStdString(), kQuantification).parse_rwp(pcr);
        std::vector<double> values;
        for (const auto& [pattern, value] : rwp) values.push_back(value);
        if (!values.empty()) rwp_list.push_back(mean(values));
        fractions = fractions_of(pcr, folder, kQuantification);
        report_fractions(kQuantification, 10, fractions);
        for (auto& [id, cells] : cells_of(pcr, pcr.read_ids())) detected_cells[id] = std::move(cells);
      }
    } catch (const std::exception&) {
      fractions.clear();
    }
    if (fractions.empty()) {
      runs_.host().show_error("Error", kQuantificationError);
      delete_files_holding(folder, kQuantification);
      return abort_entry(kQuantificationError);
    }
    QStringList minor;
    for (const auto& [pattern, by_phase] : fractions) {
      for (const auto& [id, f] : by_phase) {
        if (f < settings_.s0 && !minor.contains(QString::fromStdString(id)))
          minor << QString::fromStdString(id);
      }
    }
    // A phase found before that falls below the threshold once the newest joins was replaced, not
    // complemented: the newest is a rival explanation of the same peaks and is the one that goes.
    const QString newest = p.size() > 1 ? p.last() : QString();
    bool rival = false;
    if (!newest.isEmpty() && !minor.contains(newest)) {
      for (const QString& id : minor) {
        if (id == newest) continue;
        report("Detected phase " + newest + " not added: with it " + id + " falls below " +
               QString::number(settings_.s0) + " %; it is a rival of " + id + ", not a further phase\n");
        minor = QStringList{newest};
        rival = true;
        detected_cells = cells_before;  // the cells of a fit that went astray are not carried on
        break;
      }
    }
    for (const QString& id : minor) {
      s2.removeAll(id);
      if (!rival)
        report("Detected phase " + id + " dropped: its weight fraction is below " +
               QString::number(settings_.s0) + " %\n");
    }
    if (minor.isEmpty()) {
      if (const QString least = least_needed_phase(folder, pcr, fractions); !least.isEmpty())
        s2.removeAll(least);
    }
  } else if (!s2.isEmpty()) {
    report("Detected phase " + s2.last() + " dropped: the quantification failed\n");
    s2.removeLast();
    p.removeLast();
  }
  delete_files_holding(folder, kQuantification);
  if (SearchView* v = view()) v->update_rwp_graph(rwp_list);
  const bool newest_dropped = !p.isEmpty() && !s2.contains(p.last());
  if (!newest_dropped) tries = 0;
  if (newest_dropped && !quantification_failed && try_runner_up(folder)) {
    quantification_failed = false;
  } else if (newest_dropped || s2.size() >= kMaxDetected || s1.isEmpty()) {
    start_final(folder);
  } else {
    quantification_failed = false;
    start_search_cycle(folder);
  }
  go();
}

namespace {

QString percent(double fraction) { return QString::number(100.0 * fraction, 'f', 1) + " %"; }

}  // namespace

void SearchRunner::start_quantification(const QString& folder) {
  show_tables(false);
  step(7, folder, kQuantification);
  for (const QString& id : s2) step(7, folder, kWithout + id);
}

/// After the newest phase was not needed, the next candidates of the same scan cycle are tried in
/// its place (their scan jobs were made with the same detected phases), a few at most.
bool SearchRunner::try_runner_up(const QString& folder) {
  while (tries < kRunnerUpTries && !runner_ups.isEmpty()) {
    const QString candidate = runner_ups.takeFirst();
    if (!s1.contains(candidate) || !twin_of(candidate).isEmpty() || !test_candidate(candidate)) continue;
    ++tries;
    const qsizetype at = s1.indexOf(candidate);
    s1.removeAt(at);
    if (at < static_cast<qsizetype>(fom.size())) fom.erase(fom.begin() + at);
    s2 << candidate;
    if (const auto it = job_cells.find(candidate); it != job_cells.end())
      detected_cells[candidate.toStdString()] = it->second;
    note_alternatives(candidate);
    report("Detected phase (next of the cycle): " + candidate + "\n\n");
    start_quantification(folder);
    return true;
  }
  return false;
}

/// The detected phase the fit needs least, if the fit does not need it by the test: the refinement
/// without it (run beside the full one) is compared with the full refinement. One phase at most
/// goes per quantification, since the others' need changes without it.
QString SearchRunner::least_needed_phase(const QString& folder, const qx::PcrIO& full,
                                         const qx::SumByPhase& fractions) {
  if (s2.size() < 2) return {};
  const double rwp = mean_rwp(full, folder, kQuantification);
  const double points = job_points(full, folder, kQuantification).independent;
  const int parameters = job_parameters(full, fractions, settings_.quantification);
  QString least;
  double least_ratio = 1.0;
  for (const QString& id : s2) {
    const QString file = kWithout + id;
    qx::PcrIO without(folder.toStdString(), file.toStdString());
    double rwp_without = kNaN;
    try {
      if (without.read_custom_pcr()) rwp_without = mean_rwp(without, folder, file);
    } catch (const std::exception&) {
      rwp_without = kNaN;
    }
    if (!std::isfinite(rwp_without) || !std::isfinite(rwp)) {
      report("The refinement without " + id + " gave no Rwp: " + id + " stays\n");
      continue;
    }
    const int extra = phase_parameters_of(full, id.toStdString(), mean_fraction(fractions, id.toStdString()),
                                          settings_.quantification);
    const PhaseTest test = extra_phase_test(rwp_without, rwp, extra, points, parameters);
    report(QString("%1 %2: with it χ² falls %3, the test needs %4\n")
               .arg(id, test.passes() ? "needed" : "not needed", percent(test.fall), percent(test.needed)));
    const double ratio = test.needed > 0.0 ? test.fall / test.needed : 1.0;
    if (!test.passes() && ratio < least_ratio) {
      least = id;
      least_ratio = ratio;
    }
  }
  if (least.isEmpty()) return {};
  report("Detected phase " + least + (least == s2.last() ? " not added" : " dropped") +
         ": the fit does not need it by the test\n");
  // The refinement without it is the fit of the phases that stay: their cells go on from there.
  try {
    qx::PcrIO without(folder.toStdString(), (kWithout + least).toStdString());
    if (without.read_custom_pcr())
      for (auto& [id, cells] : cells_of(without, without.read_ids())) detected_cells[id] = std::move(cells);
  } catch (const std::exception&) {
    // The cells of the full refinement stay.
  }
  return least;
}

}  // namespace qxgui
