#include <QDir>
#include <algorithm>
#include <cmath>
#include <exception>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_jobs.h"
#include "qxgui/protocols/search_runner.h"
#include "qxgui/protocols/search_view.h"

// The end of an entry's search (step 13): the final refinement's results, the phases that do not
// fit, the alternatives, and the cleaning of the job folder.
namespace qxgui {

using namespace search_jobs;

void SearchRunner::final_results(const QString& folder, const QString& jobid) {
  if (SearchView* v = view()) {
    QList<int> rows;
    for (int i = 0; i < s2.size(); ++i) rows << i;
    v->set_detect_background(kSearchBest, rows);
  }
  guard_last_step(folder, jobid);
  cleanup_search_run(folder, jobid);
  bool readable = !quantification_failed;
  if (readable) {
    try {
      qx::PcrIO pcr(folder.toStdString(), jobid.toStdString());
      readable = pcr.read_custom_pcr() &&
                 !qx::SumIO(folder.toStdString(), jobid.toStdString()).parse_rwp(pcr).empty();
    } catch (const std::exception&) {
      readable = false;
    }
  }
  SearchOutcome& out = outcomes_.back();
  out.detected = s2;
  out.rwp = rwp_list;
  out.readable = readable;
  report("Detected phases in " + jobid + ": " + (s2.isEmpty() ? QString("none") : s2.join(", ")) + "\n");
  if (readable) flag_poor_fits(folder, jobid, out);
  if (!readable) {
    // Said before moving on, so the next entry's results are never read as this one's.
    const QString reason = jobid + ".pcr or " + jobid + ".sum of the final refinement cannot be read";
    report("The results of " + jobid + " cannot be read (" + reason +
           "); the search goes on with the next entry.\n");
    runs_.fail_unreadable_outputs(folder, reason);
  }
  tell_alternatives(out);
  if (sources_.entry_finished) sources_.entry_finished(folder, jobid, readable);
  next_entry();
}

void SearchRunner::cleanup_search_run(const QString& folder, const QString& jobid) {
  int phases = 0;
  try {
    qx::PcrIO pcr(folder.toStdString(), jobid.toStdString());
    if (pcr.read_custom_pcr()) phases = static_cast<int>(pcr.read_ids().size());
  } catch (const std::exception&) {
    return;  // without the control file nothing tells which files are left over
  }
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files)) {
    if (search_leftover(name, jobid, phases)) dir.remove(name);
  }
}

void SearchRunner::delete_files_holding(const QString& folder, const QString& part) {
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files)) {
    if (name.contains(part)) dir.remove(name);
  }
  // Steps kept aside for a check that never came (a cycle cut short) go with their files.
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (name.contains(part)) QDir(dir.filePath(name)).removeRecursively();
  }
}

/// The phases of a job whose Bragg R-factor is far above the other phases' (three times their
/// median, and 20 points above it), with their R-factor and the others' median: they do not fit
/// their own reflections.
std::map<QString, std::pair<double, double>> SearchRunner::poor_fits_of(const QString& folder,
                                                                        const QString& file,
                                                                        const QStringList& ids) const {
  std::map<QString, std::pair<double, double>> poor;
  if (ids.size() < 2) return poor;
  std::map<QString, double> r_bragg;
  try {
    qx::PcrIO pcr(folder.toStdString(), file.toStdString());
    if (!pcr.read_custom_pcr()) return poor;
    const qx::SumByPhase by =
        qx::SumIO(folder.toStdString(), file.toStdString()).parse_r_bragg(pcr, std_ids(ids));
    for (const QString& id : ids) {
      const double r = mean_fraction(by, id.toStdString());
      if (std::isfinite(r)) r_bragg[id] = r;
    }
  } catch (const std::exception&) {
    return poor;
  }
  for (const auto& [id, r] : r_bragg) {
    std::vector<double> others;
    for (const auto& [other, value] : r_bragg)
      if (other != id) others.push_back(value);
    if (others.empty()) continue;
    std::sort(others.begin(), others.end());
    const size_t m = others.size();
    const double median = m % 2 ? others[m / 2] : 0.5 * (others[m / 2 - 1] + others[m / 2]);
    if (r > 3.0 * median && r > median + 20.0) poor[id] = {r, median};
  }
  return poor;
}

/// A detected phase that does not fit its own reflections: the result names it.
void SearchRunner::flag_poor_fits(const QString& folder, const QString& jobid, SearchOutcome& out) {
  for (const auto& [id, r] : poor_fits_of(folder, jobid, s2)) {
    out.poor_fits[id] = r.first;
    const QString line =
        QString("Detected phase %1 does not fit: its R_Bragg is %2 %, the other phases' %3 %")
            .arg(id)
            .arg(r.first, 0, 'f', 1)
            .arg(r.second, 0, 'f', 1);
    report(line + "\n");
    if (SearchView* v = view()) {
      v->set_detect_background(kSearchDropped, {static_cast<int>(s2.indexOf(id))});
      v->show_warning(line);
    }
  }
}

/// The runner-ups of every detected phase, and one line per phase that the data cannot tell from
/// them.
void SearchRunner::tell_alternatives(SearchOutcome& out) {
  for (const QString& id : s2) {
    // One line per candidate: one kept for both reasons says both.
    QList<SearchAlternative> list;
    for (const SearchAlternative& a : alternatives[id]) {
      if (s2.contains(a.identifier)) continue;
      const auto same = std::find_if(
          list.begin(), list.end(), [&](const SearchAlternative& b) { return b.identifier == a.identifier; });
      if (same == list.end()) {
        list.append(a);
      } else if (!same->why.contains(a.why)) {
        same->why += ", " + a.why;
      }
    }
    if (list.isEmpty()) continue;
    out.alternatives[id] = list;
    QStringList noise{id}, similar;
    QStringList shown;
    for (const SearchAlternative& a : list) {
      (a.why.startsWith("similarity") || a.why.contains(", similarity") ? similar : noise) << a.identifier;
      shown << QString("%1 (Rwp %2, %3 %, %4)")
                   .arg(a.identifier)
                   .arg(a.rwp, 0, 'f', 2)
                   .arg(a.fraction, 0, 'f', 1)
                   .arg(a.why);
    }
    if (noise.size() > 1) out.ambiguous << noise.join(" or ") + ": within noise";
    if (!similar.isEmpty()) out.ambiguous << id + " or " + similar.join(" or ") + ": nearly the same pattern";
    report("Alternatives to " + id + ": " + shown.join(", ") + "\n");
  }
  for (const QString& line : out.ambiguous) report(line + "\n");
  if (SearchView* v = view()) v->show_alternatives(out.alternatives);
}

}  // namespace qxgui
