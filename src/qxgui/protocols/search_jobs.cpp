/*
 * Turns the files of a finished refinement job into the numbers the search decides with, and makes
 * the shared edits before a first refinement. Readers take a folder and a job name and answer a
 * failed read with an empty map, NaN or zero points instead of an exception, so callers must test
 * for those. The functions keep no state between calls. Fractions come first: their mean per phase
 * feeds the parameter count, which is then weighed against the points and Rwp of the same job.
 */
#include "qxgui/protocols/search_jobs.h"

#include <exception>
#include <iterator>

#include "dravon/crystal.h"
#include "qxfunctions/outputs/prfio.h"
#include "qxgui/protocols/search_statistics.h"

namespace qxgui::search_jobs {

// A control file not marked as multipattern gets the default index whatever `i` is, so callers can
// loop over patterns without a case of their own.
qx::PattIndex patt_of(const qx::PcrIO& pcr, int i) {
  return pcr.multipattern.value_or(false) ? qx::PattIndex(i) : qx::PattIndex();
}

std::vector<std::string> std_ids(const QStringList& ids) {
  std::vector<std::string> out;
  for (const QString& id : ids) out.push_back(id.toStdString());
  return out;
}

QString tag(const QString& file, int step) { return file + "___" + QString::number(step); }

// No values give NaN, not 0, so a missing Rwp cannot pass for a perfect fit; callers check with
// `std::isfinite`.
double mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return values.empty() ? kNaN : sum / static_cast<double>(values.size());
}

qx::SumByPhase fractions_of(const qx::PcrIO& pcr, const QString& folder, const QString& file) {
  try {
    qx::SumByPhase by =
        qx::SumIO(folder.toStdString(), file.toStdString()).parse_volume_fractions(pcr, pcr.read_ids());
    // Patterns without any phase are erased, so that `empty()` on the result means no fraction at
    // all, which is what the quantification tests before it aborts the entry.
    for (auto it = by.begin(); it != by.end();) it = it->second.empty() ? by.erase(it) : std::next(it);
    return by;
  } catch (const std::exception&) {
    return {};
  }
}

// Patterns that do not list the phase are left out of the divisor: 10 and 20 in two of three
// patterns give 15, not 10.
double mean_fraction(const qx::SumByPhase& fractions, const std::string& id) {
  std::vector<double> f;
  for (const auto& [pattern, by_phase] : fractions) {
    if (const auto it = by_phase.find(id); it != by_phase.end()) f.push_back(it->second);
  }
  return mean(f);
}

double mean_rwp(const qx::PcrIO& pcr, const QString& folder, const QString& file) {
  try {
    std::vector<double> r;
    for (const auto& [pattern, value] : qx::SumIO(folder.toStdString(), file.toStdString()).parse_rwp(pcr))
      r.push_back(value);
    return mean(r);
  } catch (const std::exception&) {
    return kNaN;
  }
}

ProfilePoints job_points(const qx::PcrIO& pcr, const QString& folder, const QString& file) {
  const int n = pcr.get_patt_num();
  const bool multi = pcr.multipattern.value_or(false) && n > 1;
  ProfilePoints points;
  for (int i = 0; i < (multi ? n : 1); ++i) {
    // The `try` sits inside the loop so that one unreadable profile does not cost the points of
    // the other patterns.
    try {
      // With three patterns, job `q` is read as `q_1`, `q_2` and `q_3`; otherwise as plain `q`.
      const std::string id = file.toStdString() + (multi ? "_" + std::to_string(i + 1) : std::string());
      qx::PrfIO prf(folder.toStdString(), id);
      prf.read_data();
      if (prf.patterns.cols() < 3) continue;
      std::vector<double> observed, calculated;
      for (Eigen::Index r = 0; r < prf.patterns.rows(); ++r) {
        const double x = prf.patterns(r, 0);
        bool excluded = false;
        // Both limits belong to the excluded range: with 20 to 25 excluded, a point at exactly 25
        // is dropped.
        for (Eigen::Index e = 0; e < prf.excluded.rows(); ++e)
          excluded = excluded || (x >= prf.excluded(e, 0) && x <= prf.excluded(e, 1));
        if (excluded) continue;
        observed.push_back(prf.patterns(r, 1));
        calculated.push_back(prf.patterns(r, 2));
      }
      points.all += static_cast<double>(observed.size());
      points.independent += independent_points(observed, calculated);
    } catch (const std::exception&) {
      // A profile that cannot be read adds no points: the test then asks for more.
    }
  }
  return points;
}

PhaseCells cells_of(const qx::PcrIO& pcr, const std::vector<std::string>& ids) {
  PhaseCells cells;
  for (const std::string& id : ids) {
    std::vector<std::vector<double>> per_pattern;
    for (int i = 0; i < pcr.get_patt_num(); ++i) {
      std::vector<double> cell;
      for (const char* t : kCellTags) {
        const qx::PcrValue v = pcr.get_profile_phase(id, t, patt_of(pcr, i));
        if (v.is_number()) cell.push_back(v.number());
      }
      // One incomplete cell ends the phase: `per_pattern` stays shorter than the pattern count and
      // the check below leaves the phase out. `start_from_detected_cells` relies on this, as it
      // indexes all six values of every pattern.
      if (cell.size() != std::size(kCellTags)) break;
      per_pattern.push_back(cell);
    }
    if (static_cast<int>(per_pattern.size()) == pcr.get_patt_num()) cells[id] = per_pattern;
  }
  return cells;
}

void first_refinement_flags(qx::PcrIO& pcr, int patterns, const SearchStepSettings& s) {
  for (int i = 0; i < patterns; ++i) {
    const qx::PattIndex patt = patt_of(pcr, i);
    pcr.edit_flags_global("ste", s.ste, patt);
    pcr.edit_flags_global("ipr", 2, patt);
    pcr.edit_flags_global("ppl", 2, patt);
  }
  pcr.edit_flags_global("ncy", s.ncy);
  pcr.edit_flags_global("rat", s.rat);
  pcr.edit_flags_global("ran", s.ran);
  pcr.edit_flags_global("rpr", s.rpr);
  pcr.edit_flags_global("rgl", s.rgl);
  pcr.edit_flags_global("rpa", -1);
}

int phase_parameters_of(const qx::PcrIO& pcr, const std::string& id, double fraction,
                        const SearchStepSettings& s) {
  std::string system = "triclinic";
  try {
    system = dravon::get_crystal_system(pcr.read_hm_symbol(id)).crystal_system;
  } catch (const std::exception&) {
    // An unknown symbol counts as the least symmetric cell: the test asks more of it, not less.
  }
  return phase_parameters(system, fraction, s.r1, s.r2, s.widths());
}

int job_parameters(const qx::PcrIO& pcr, const qx::SumByPhase& fractions, const SearchStepSettings& s) {
  // Two patterns with phases of 3 and 4 parameters give 2 + 3 + 4 = 9. A phase without a fraction
  // still counts, with NaN passed on as its fraction.
  int n = pcr.get_patt_num();  // a zero shift per pattern
  for (const std::string& id : pcr.read_ids())
    n += phase_parameters_of(pcr, id, mean_fraction(fractions, id), s);
  return n;
}

}  // namespace qxgui::search_jobs
