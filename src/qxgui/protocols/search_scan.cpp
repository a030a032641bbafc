#include <QDir>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "dravon/similarity.h"
#include "dravon/structure.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/micio.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_jobs.h"
#include "qxgui/protocols/search_runner.h"
#include "qxgui/protocols/search_statistics.h"
#include "qxgui/protocols/search_view.h"

// The scan cycle: every remaining candidate refined with the detected phases (steps 0 to 5), and the
// choice of the phase that joins them (step 6).
namespace qxgui {

using namespace search_jobs;

namespace {
constexpr double kNoSize = 99999999.9;  ///< apparent size of a candidate without microstructure output
}  // namespace

bool SearchRunner::scan_setup(const QString& folder, const QString& file, const QString& x) {
  qx::PcrIO pcr(folder.toStdString(), file.toStdString());
  const std::vector<qx::DiffractionSignal> patterns = entry_patterns();
  const int n = static_cast<int>(patterns.size());
  try {
    if (!pcr.read_custom_pcr()) {
      drop(x, "the converter wrote no readable control file");
      return false;
    }
    for (int i = 0; i < n; ++i) {
      pcr = runs_.get_custom_pcr(pcr, entry_, i);
      if (!runs_.setup_bac_file(pcr, folder, file, i, patterns[static_cast<size_t>(i)])) {
        drop(x, "Cannot setup .bac file for job " + file);
        return false;
      }
    }
    first_refinement_flags(pcr, n, settings_.scan);
    if (pcr.multipattern.value_or(false) && sources_.pattern_flags) {
      const std::vector<int> flags = sources_.pattern_flags(entry_);
      if (static_cast<int>(flags.size()) == n) pcr.exclude_patterns(flags);
    }
    std::vector<double> volumes;
    for (const auto& id : pcr.read_ids()) {
      for (int i = 0; i < n; ++i) pcr.edit_profile_phase(id, "scalecode", 1.0, patt_of(pcr, i));
    }
    if (file != kBaseline) {
      for (int i = 0; i < n; ++i) volumes.push_back(pcr.get_phase_volume(x.toStdString(), patt_of(pcr, i)));
      v0[x] = mean(volumes);
    }
    if (!pcr.write_pcr_custom()) {
      drop(x, "its control file cannot be written");
      return false;
    }
  } catch (const std::exception& e) {
    drop(x, QString::fromUtf8(e.what()));
    return false;
  }
  queue_engine(folder, file, 1, pcr);
  return true;
}

void SearchRunner::refine_by_fractions(const QString& folder, const QString& file, int step, bool scan) {
  const QString x = scan ? file.mid(static_cast<int>(qstrlen(kPhase))) : QString();
  const SearchStepSettings& s = scan ? settings_.scan : settings_.quantification;
  const bool first = step == 2 || step == 9;
  qx::PcrIO pcr(folder.toStdString(), file.toStdString());
  try {
    if (!pcr.read_custom_pcr())
      throw std::runtime_error("the control file cannot be read after the refinement");
    const qx::SumByPhase fractions = fractions_of(pcr, folder, file);
    if (fractions.empty()) {
      if (scan) drop(x, "the refinement gave no weight fractions");
      return;  // a quantification without fractions stops here; its evaluation tells
    }
    if (!scan && is_full_quantification(file)) report_fractions(file, step - 1, fractions);
    if (!scan && !first) keep_step_before(folder, file);
    for (const auto& [pattern, by_phase] : fractions) {
      const qx::PattIndex patt = patt_of(pcr, pattern);
      for (const auto& [id, f] : by_phase) {
        if (first) {
          if (f < s.r0) pcr.edit_profile_phase(id, "scalecode", 0.0, patt);
          if (f > s.r1) {
            for (const char* code : {"acode", "bcode", "ccode", "alphacode", "betacode", "gammacode"})
              pcr.edit_profile_phase(id, code, 1.0, patt);
          }
        } else if (const auto held = held_.find(file);
                   held != held_.end() && held->second.toStdString() == id) {
          for (const char* code : {"acode", "bcode", "ccode", "alphacode", "betacode", "gammacode"})
            pcr.edit_profile_phase(id, code, 0.0, patt);
        } else if (f > s.r2) {
          for (const char* code : {"ycode", "bovcode"}) pcr.edit_profile_phase(id, code, 1.0, patt);
          if (s.strain) pcr.edit_profile_phase(id, "ucode", 1.0, patt);
        }
      }
    }
    if (first) {
      for (int i = 0; i < pcr.get_patt_num(); ++i) pcr.edit_shifts_global("zerocode", 1.0, patt_of(pcr, i));
    }
    if (!pcr.write_pcr_custom()) throw std::runtime_error("the control file cannot be written");
  } catch (const std::exception& e) {
    if (scan) return drop(x, QString::fromUtf8(e.what()));
    if (is_full_quantification(file)) quantification_failed = true;
    report("ERROR    ----> " + file + ": " + QString::fromUtf8(e.what()) + "\n");
    return;
  }
  queue_engine(folder, file, step, pcr);
}

void SearchRunner::figure_of_merit(const QString& folder, const QString& file) {
  const QString x = file.mid(static_cast<int>(qstrlen(kPhase)));
  if (file == kBaseline) {
    try {
      qx::PcrIO pcr(folder.toStdString(), file.toStdString());
      const double rwp = pcr.read_custom_pcr() ? mean_rwp(pcr, folder, file) : kNaN;
      if (!std::isfinite(rwp)) return drop(x, "the refinement gave no Rwp");
      const qx::SumByPhase fractions = fractions_of(pcr, folder, file);
      const ProfilePoints points = job_points(pcr, folder, file);
      baseline = ScanScore{
          rwp, 100.0, points.independent, points.all, job_parameters(pcr, fractions, settings_.scan), 0};
      report(QString("Detected phases alone: Rwp %1\n").arg(rwp));
    } catch (const std::exception& e) {
      drop(x, QString::fromUtf8(e.what()));
    }
    return;
  }
  const qsizetype q = s1.indexOf(x);
  if (q < 0) return;
  auto missing = [&](const QString& why) { drop(x, why); };
  try {
    qx::PcrIO pcr(folder.toStdString(), file.toStdString());
    if (!pcr.read_custom_pcr()) return missing("the refined control file cannot be read");
    const std::vector<std::string> ids = pcr.read_ids();
    const auto at = std::find(ids.begin(), ids.end(), x.toStdString());
    if (at == ids.end()) return missing("the refined control file does not hold it");
    const int k = static_cast<int>(at - ids.begin()) + 1;
    const int n = pcr.get_patt_num();
    const bool multi = pcr.multipattern.value_or(false);
    std::vector<double> volumes;
    for (int i = 0; i < n; ++i) volumes.push_back(pcr.get_phase_volume(x.toStdString(), patt_of(pcr, i)));
    vf[x] = mean(volumes);
    if (auto own = cells_of(pcr, {x.toStdString()}); !own.empty())
      job_cells[x] = std::move(own.begin()->second);

    const qx::SumIO sum(folder.toStdString(), file.toStdString());
    const std::map<int, double> rwp = sum.parse_rwp(pcr);
    const qx::SumByPhase fractions = fractions_of(pcr, folder, file);
    if (rwp.empty() || fractions.empty()) return missing("the refinement gave no Rwp or no weight fractions");
    std::vector<double> r, f, sizes, strains;
    for (const auto& [pattern, value] : rwp) r.push_back(value);
    for (const auto& [pattern, by_phase] : fractions) {
      const auto it = by_phase.find(x.toStdString());
      if (it != by_phase.end()) f.push_back(it->second);
    }
    if (f.empty()) return missing("the refinement gave it no weight fraction");
    const qx::MicIO mic(folder.toStdString(), file.toStdString());
    for (int i = 0; i < n; ++i) {
      try {
        const qx::MicData data = multi ? mic.read_fromfile(k, i + 1) : mic.read_fromfile(k);
        if (data.size) sizes.push_back(data.size->first);
        if (data.strain) strains.push_back(data.strain->first);
      } catch (const std::exception&) {
        // No microstructure file: the candidate gets neither size nor strain penalty.
      }
    }
    const double D = static_cast<int>(sizes.size()) == n ? mean(sizes) : kNoSize;
    const double eps = static_cast<int>(strains.size()) == n ? mean(strains) : 0.0;
    const double fx = mean(f);
    if (fx < settings_.s1 && !removal.contains(x)) removal << x;
    const double value = lute_fom(settings_.fom_a, settings_.fom_b, settings_.fom_c, settings_.fom_d, mean(r),
                                  v0[x], vf[x], fx, D, eps);
    if (!std::isfinite(value)) return missing("its figure of merit cannot be computed");
    fom[static_cast<size_t>(q)] = value;
    record_score(x, pcr, folder, file, mean(r), fx);
    report(QString("Candidate %1: FoM %2, Rwp %3, weight fraction %4 %\n")
               .arg(x)
               .arg(value, 0, 'g', 6)
               .arg(mean(r))
               .arg(fx));
  } catch (const std::exception& e) {
    return missing(QString::fromUtf8(e.what()));
  }
  paint_candidate(x);
}

void SearchRunner::paint_candidate(const QString& x) {
  const qsizetype q = s1.indexOf(x);
  if (q < 0) return;
  const double value = fom[static_cast<size_t>(q)];
  SearchView* v = view();
  if (best_fom < value) {
    if (v) v->set_scan_background(kSearchScored, {best_pos});
    if (v) v->set_scan_background(kSearchBest, {static_cast<int>(q)});
    best_fom = value;
    best_pos = static_cast<int>(q);
  } else if (v) {
    v->set_scan_background(removal.contains(x) ? kSearchDropped : kSearchScored, {static_cast<int>(q)});
  }
  if (v) v->update_fom_graph(fom);
}

void SearchRunner::record_score(const QString& x, const qx::PcrIO& pcr, const QString& folder,
                                const QString& file, double rwp, double fraction) {
  const qx::SumByPhase fractions = fractions_of(pcr, folder, file);
  const ProfilePoints points = job_points(pcr, folder, file);
  scores[x] = ScanScore{rwp,
                        fraction,
                        points.independent,
                        points.all,
                        job_parameters(pcr, fractions, settings_.scan),
                        phase_parameters_of(pcr, x.toStdString(), fraction, settings_.scan)};
}

namespace {

/// The structure of a CIF with the cell a refinement gave it. The refined cell is used when it is in
/// the file's own setting (lengths within 10 %, angles within 5°); a cell in another setting only
/// scales the file's cell to the refined volume.
dravon::Structure refined_structure(const QString& path, const std::vector<std::vector<double>>* cells) {
  dravon::Structure s = dravon::read_cif_structure(path.toStdString());
  if (!cells || cells->empty() || cells->front().size() != 6) return s;
  const std::vector<double>& c = cells->front();
  const dravon::Cell& w = s.cell;
  const double given[6] = {w.a, w.b, w.c, w.alpha, w.beta, w.gamma};
  bool same = true;
  for (size_t k = 0; k < 3; ++k) same = same && std::abs(c[k] / given[k] - 1.0) < 0.1;
  for (size_t k = 3; k < 6; ++k) same = same && std::abs(c[k] - given[k]) < 5.0;
  if (same) {
    s.cell = dravon::Cell{c[0], c[1], c[2], c[3], c[4], c[5]};
    return s;
  }
  const double ratio =
      dravon::cell_volume(dravon::Cell{c[0], c[1], c[2], c[3], c[4], c[5]}) / dravon::cell_volume(s.cell);
  if (std::abs(ratio - 1.0) < 0.1) {
    const double f = std::cbrt(ratio);
    s.cell.a *= f;
    s.cell.b *= f;
    s.cell.c *= f;
  }
  return s;
}

/// De Gelder similarity (percent) of the calculated patterns of two structures, with the search's
/// pattern: 2000 points, 0.5° peaks, up to 60° 2θ.
double pattern_similarity(const dravon::Structure& a, const dravon::Structure& b) {
  dravon::PowderOptions o;
  const std::vector<double> pa = dravon::powder_pattern(a, o);
  const std::vector<double> pb = dravon::powder_pattern(b, o);
  const double step = o.tth_max / (o.points - 1);
  return 100.0 * dravon::weighted_cross_correlation(
                     pa, pb, static_cast<int>(std::lround(dravon::kSimilarityTriangleWidth / step)));
}

QString percent(double fraction) { return QString::number(100.0 * fraction, 'f', 1) + " %"; }

}  // namespace

/// The detected phase whose calculated pattern, with the cells refined for both, is nearly the same
/// as the candidate's ("id (similarity 93.4)"), or empty.
QString SearchRunner::twin_of(const QString& candidate) const {
  const QDir cifs(cif_folder_);
  const auto own = job_cells.find(candidate);
  for (const QString& found : s2) {
    try {
      const auto refined = detected_cells.find(found.toStdString());
      const dravon::Structure a = refined_structure(cifs.filePath(candidate + ".cif"),
                                                    own == job_cells.end() ? nullptr : &own->second);
      const dravon::Structure b = refined_structure(
          cifs.filePath(found + ".cif"), refined == detected_cells.end() ? nullptr : &refined->second);
      const double similarity = pattern_similarity(a, b);
      if (similarity > settings_.similarity)
        return found + QString(" (similarity %1)").arg(similarity, 0, 'f', 2);
    } catch (const std::exception& e) {
      report("Similarity of " + candidate + " and " + found + " unknown: " + QString::fromUtf8(e.what()) +
             "\n");
    }
  }
  return {};
}

/// Relative change of a scanned candidate's cell volume from its published one (infinite when
/// unknown).
double SearchRunner::cell_drift(const QString& candidate) const {
  const auto a = v0.find(candidate), b = vf.find(candidate);
  if (a == v0.end() || b == vf.end() || !(a->second > 0.0) || !std::isfinite(b->second))
    return std::numeric_limits<double>::infinity();
  return std::abs(b->second / a->second - 1.0);
}

/// Among the candidates after position `n` of `order`, the one the fit cannot tell from the
/// candidate at `n` (nearly the same calculated pattern with the refined cells, and its Rwp not
/// beaten by the test) whose cell moved least from its published cell, when it moved less than the
/// candidate's: isostructural compounds fit alike once their cells are refined, and the published
/// cell of the phase that is there is the closer one. -1 when there is none.
qsizetype SearchRunner::closer_twin(const std::vector<qsizetype>& order, size_t n) const {
  const QString candidate = s1[order[n]];
  const auto own = scores.find(candidate);
  if (own == scores.end()) return -1;
  const QDir cifs(cif_folder_);
  double best = cell_drift(candidate);
  qsizetype found = -1;
  for (size_t k = n + 1; k < order.size(); ++k) {
    const QString other = s1[order[k]];
    const auto score = scores.find(other);
    if (score == scores.end() || !(cell_drift(other) < best)) continue;
    const ScanScore& c = own->second;
    if (extra_phase_test(score->second.rwp, c.rwp, std::max(c.extra, 1), c.points, c.parameters).passes())
      continue;
    try {
      const auto a_cells = job_cells.find(candidate), b_cells = job_cells.find(other);
      const dravon::Structure a = refined_structure(cifs.filePath(candidate + ".cif"),
                                                    a_cells == job_cells.end() ? nullptr : &a_cells->second);
      const dravon::Structure b = refined_structure(cifs.filePath(other + ".cif"),
                                                    b_cells == job_cells.end() ? nullptr : &b_cells->second);
      if (pattern_similarity(a, b) <= settings_.similarity) continue;
    } catch (const std::exception&) {
      continue;
    }
    best = cell_drift(other);
    found = static_cast<qsizetype>(k);
  }
  return found;
}

/// Whether the fit asks for the candidate beside the detected phases: the first phase needs only to
/// be the best; every further one must lower χ² of the detected phases alone by the test, when its
/// scan fit can tell; the quantification then tests it again with and without it.
bool SearchRunner::test_candidate(const QString& candidate) {
  if (s2.isEmpty()) return true;
  const auto it = scores.find(candidate);
  if (!baseline || it == scores.end()) {
    report("Candidate " + candidate + " cannot be tested on its scan: the quantification decides\n");
    return true;
  }
  const ScanScore& with = it->second;
  // A few scan cycles from the published cell leave a true phase's fit short of its minimum: here
  // the candidate only has to beat the noise of every point; the quantification, refined far
  // longer, then tests it against the independent points.
  const PhaseTest test =
      extra_phase_test(baseline->rwp, with.rwp, with.extra, with.all_points, with.parameters);
  if (test.fall < 0.0) {
    // A few scan cycles did not bring the larger model to its minimum: only the quantification's
    // longer refinement, with and without it, can tell.
    report(QString("Candidate %1: its scan fit is worse than the detected phases' alone (χ² rises %2): the "
                   "quantification decides\n")
               .arg(candidate, percent(-test.fall)));
    return true;
  }
  report(
      QString("%1 %2: χ² falls %3, the test needs %4\n")
          .arg(candidate, test.passes() ? "added" : "not added", percent(test.fall), percent(test.needed)));
  return test.passes();
}

/// Keeps as alternatives of a newly detected phase the scanned candidates that the fit cannot tell
/// from it: each would itself pass the test, and the detected phase does not beat it by the test.
void SearchRunner::note_alternatives(const QString& detected) {
  const auto winner = scores.find(detected);
  if (winner == scores.end()) return;
  const ScanScore& c = winner->second;
  QList<SearchAlternative>& list = alternatives[detected];
  for (const auto& [id, d] : scores) {
    if (id == detected || s2.contains(id) || !std::isfinite(d.rwp) || d.fraction < settings_.s1) continue;
    if (baseline && !extra_phase_test(baseline->rwp, d.rwp, d.extra, d.points, d.parameters).passes())
      continue;
    if (extra_phase_test(d.rwp, c.rwp, std::max(c.extra, 1), c.points, c.parameters).passes()) continue;
    list.append({id, d.rwp, d.fraction, "within noise"});
  }
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.rwp < b.rwp; });
}

void SearchRunner::choose_new_phase(const QString& folder) {
  std::vector<qsizetype> order;
  for (qsizetype i = 0; i < s1.size(); ++i) {
    const double v = fom[static_cast<size_t>(i)];
    // Dropped candidates score 0 and unscored ones NaN: neither can become a detected phase.
    if (std::isfinite(v) && v > 0.0) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
    return fom[static_cast<size_t>(a)] > fom[static_cast<size_t>(b)];
  });
  QStringList leaving = removal;
  bool added = false;
  runner_ups.clear();
  for (size_t n = 0; n < order.size(); ++n) {
    QString candidate = s1[order[n]];
    if (const QString twin = twin_of(candidate); !twin.isEmpty()) {
      report("Candidate " + candidate + " is the same phase as " + twin + ": kept as an alternative to it\n");
      const QString found = twin.section(' ', 0, 0);
      const auto it = scores.find(candidate);
      alternatives[found].append({candidate, it == scores.end() ? kNaN : it->second.rwp,
                                  it == scores.end() ? kNaN : it->second.fraction,
                                  twin.section('(', 1).chopped(1)});
      leaving << candidate;
      continue;
    }
    if (added) {
      runner_ups << candidate;
      continue;
    }
    if (!test_candidate(candidate)) continue;
    if (const qsizetype k = closer_twin(order, n); k >= 0) {
      // The one passed over comes later in the order and becomes an alternative to this one.
      const QString closer = s1[order[static_cast<size_t>(k)]];
      report(QString("Candidate %1 fits as %2 does and its cell moved %3 from the published one, %2's %4: %1 "
                     "is taken\n")
                 .arg(closer, candidate, percent(cell_drift(closer)), percent(cell_drift(candidate))));
      std::swap(order[n], order[static_cast<size_t>(k)]);
      candidate = closer;
    }
    s2 << candidate;
    leaving << candidate;
    if (const auto it = job_cells.find(candidate); it != job_cells.end())
      detected_cells[candidate.toStdString()] = it->second;
    note_alternatives(candidate);
    report("Detected phase: " + candidate + "\n\n");
    added = true;
  }
  for (const QString& x : leaving) {
    const qsizetype at = s1.indexOf(x);
    if (at < 0) continue;
    s1.removeAt(at);
    fom.erase(fom.begin() + at);
  }
  delete_files_holding(folder, kPhase);
  if (!added) {
    // The data ask for no further phase: what was found is refined, or nothing fits.
    if (!s2.isEmpty()) report("No further phase lowers χ² by the test: the search of " + jobid_ + " ends\n");
    start_final(folder);
  } else if (s2.size() > 1) {
    start_quantification(folder);
  } else {
    start_search_cycle(folder);
  }
  go();
}

/// Why an entry ends without a detected phase, from what became of its candidates.
QString SearchRunner::why_nothing_fits() const {
  const SearchOutcome* out = outcomes_.empty() ? nullptr : &outcomes_.back();
  QMap<QString, QStringList> by_reason;
  if (out) {
    for (const QString& d : out->dropped) by_reason[d.section(": ", 1)] << d.section(": ", 0, 0);
  }
  QString text = "no candidate structure fits the pattern " + jobid_;
  if (by_reason.isEmpty()) return text + ": no candidate got a figure of merit";
  QStringList parts;
  for (auto it = by_reason.cbegin(); it != by_reason.cend(); ++it) {
    QStringList ids = it.value();
    ids.removeDuplicates();
    parts << QString("%1 (%2)").arg(it.key(), ids.join(", "));
  }
  return text + ": " + parts.join("; ");
}

}  // namespace qxgui
