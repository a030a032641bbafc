#include "qxgui/protocols/search_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <exception>
#include <limits>

#include "dravon/errors.h"
#include "dravon/similarity.h"
#include "dravon/structure.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/micio.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_view.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kNoSize = 99999999.9;
const char* const kQuantificationError =
    "Something went wrong in the Quantification Phase, this is a severe error that may happen if there is "
    "not "
    "a single phase present in 'Selected Materials' that fits your experimental pattern";

qx::PattIndex patt_of(const qx::PcrIO& pcr, int i) {
  return pcr.multipattern.value_or(false) ? qx::PattIndex(i) : qx::PattIndex();
}

std::vector<std::string> std_ids(const QStringList& ids) {
  std::vector<std::string> out;
  for (const QString& id : ids) out.push_back(id.toStdString());
  return out;
}

QString tag(const QString& file, int step) { return file + "___" + QString::number(step); }

/// Weight fractions by pattern, empty when the summary holds none or cannot be read.
qx::SumByPhase fractions_of(const qx::PcrIO& pcr, const QString& folder, const QString& file) {
  try {
    qx::SumByPhase by =
        qx::SumIO(folder.toStdString(), file.toStdString()).parse_volume_fractions(pcr, pcr.read_ids());
    for (auto it = by.begin(); it != by.end();) it = it->second.empty() ? by.erase(it) : std::next(it);
    return by;
  } catch (const std::exception&) {
    return {};
  }
}

constexpr const char* kCellTags[] = {"a", "b", "c", "alpha", "beta", "gamma"};

/// Cells of the given phases, per pattern; a phase with a missing value is left out.
SearchRunner::PhaseCells cells_of(const qx::PcrIO& pcr, const std::vector<std::string>& ids) {
  SearchRunner::PhaseCells cells;
  for (const std::string& id : ids) {
    std::vector<std::vector<double>> per_pattern;
    for (int i = 0; i < pcr.get_patt_num(); ++i) {
      std::vector<double> cell;
      for (const char* tag : kCellTags) {
        const qx::PcrValue v = pcr.get_profile_phase(id, tag, patt_of(pcr, i));
        if (v.is_number()) cell.push_back(v.number());
      }
      if (cell.size() != std::size(kCellTags)) break;
      per_pattern.push_back(cell);
    }
    if (static_cast<int>(per_pattern.size()) == pcr.get_patt_num()) cells[id] = per_pattern;
  }
  return cells;
}

double mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return values.empty() ? kNaN : sum / static_cast<double>(values.size());
}

}  // namespace

SearchRunner::SearchRunner(RunBookkeeping& runs, SearchSources sources)
    : runs_(runs), sources_(std::move(sources)) {}

SearchView* SearchRunner::view() const { return sources_.view ? sources_.view() : nullptr; }

void SearchRunner::report(const QString& text) const { runs_.host().report(text); }

std::vector<qx::DiffractionSignal> SearchRunner::entry_patterns() const {
  std::vector<qx::DiffractionSignal> patterns;
  for (int i = 0; const qx::DiffractionSignal* p = runs_.host().entry_pattern(entry_, i); ++i)
    patterns.push_back(*p);
  return patterns;
}

SearchRows SearchRunner::rows_of(const QStringList& ids) const {
  SearchRows rows;
  for (const QString& id : ids) rows.append({id, sources_.formula ? sources_.formula(id) : QString()});
  return rows;
}

void SearchRunner::show_tables(bool first) {
  if (SearchView* v = view()) v->setup_window(rows_of(s1), rows_of(s2), first);
}

// ---- start, entries and cycles ----

bool SearchRunner::init_qx_search() {
  const QStringList candidates = sources_.candidates ? sources_.candidates() : QStringList{};
  if (candidates.isEmpty()) {
    runs_.host().show_error(
        "Error",
        "There are no candidate structures in 'Selected Materials': submit the structures to search for "
        "first");
    return false;
  }
  if (runs_.host().checked_job_identifiers().isEmpty()) {
    runs_.host().show_error("Error", "Check the pattern entries to search in the toolbar's grid first");
    return false;
  }
  settings_ = sources_.settings ? sources_.settings() : SearchSettings{};
  cif_folder_ = sources_.cif_folder ? sources_.cif_folder() : QString();
  outcomes_.clear();
  runs_.start_protocol("SEARCH", false);
  if (!runs_.init_qxlute()) {
    runs_.current_protocol.clear();
    runs_.host().set_kill_enabled(false);
    return false;
  }
  running_ = true;
  counter_ = 0;
  if (!start_entry(0)) return running_;
  go();
  return true;
}

bool SearchRunner::start_entry(int counter) {
  counter_ = counter;
  const auto job = runs_.init_current_workdir(counter, runs_.run_number);
  if (!job) {
    finish_search();
    return false;
  }
  folder_ = job->first;
  jobid_ = job->second;
  entry_ = sources_.entry_index ? sources_.entry_index(jobid_) : counter;
  outcomes_.push_back({jobid_, folder_, {}, {}, {}, false, false, {}});
  s2.clear();
  cycle_ = 0;
  rwp_list.clear();
  v0.clear();
  vf.clear();
  job_cells.clear();
  detected_cells.clear();
  quantification_failed = false;
  if (SearchView* v = view()) v->set_pattern_text(jobid_);
  report("Starting Full-Profile Phase Search Protocol on Pattern " + jobid_ + " \n\n");
  report("Start Time: " + terminal_time() + "\n\n");

  // Candidates whose structure file cannot be read would only fail in the converter, one by one.
  s1.clear();
  const QDir cifs(cif_folder_);
  for (const QString& id : sources_.candidates()) {
    const QString path = cifs.filePath(id + ".cif");
    try {
      if (!QFileInfo(path).isFile())
        throw std::runtime_error("the CIF folder holds no " + (id + ".cif").toStdString());
      (void)dravon::read_cif_structure(path.toStdString());
      if (!s1.contains(id)) s1 << id;
    } catch (const std::exception& e) {
      drop(id, QString::fromUtf8(e.what()));
    }
  }
  const std::vector<qx::DiffractionSignal> patterns = entry_patterns();
  if (patterns.empty()) {
    abort_entry("no imported patterns belong to the job " + jobid_);
    return false;
  }
  if (s1.isEmpty()) {
    abort_entry("none of the candidate structures can be read");
    return false;
  }
  for (int i = 0; i < static_cast<int>(patterns.size()); ++i) {
    const CustomForm form = runs_.host().search_custom_form(i);
    if (form.form == qx::BackgroundType::FOURIER && patterns[i].background.empty()) {
      runs_.host().show_error(
          "Error", "Cannot setup .bac file for job " + jobid_ +
                       ", make sure a background is generated using the 'Automatic Background' option");
      abort_entry("Cannot setup .bac file for job " + jobid_);
      return false;
    }
  }
  start_search_cycle(folder_);
  return true;
}

void SearchRunner::start_search_cycle(const QString& folder) {
  fom.assign(static_cast<size_t>(s1.size()), kNaN);
  removal.clear();
  best_fom = 0.0;
  best_pos = 0;
  if (s1.isEmpty()) {
    // Nothing is left to scan: refine what was found, or give up on this entry.
    if (s2.isEmpty()) return abort_entry("no candidate structure fits the pattern " + jobid_);
    return start_final(folder);
  }
  show_tables(true);
  report(QString("Scan cycle %1 on %2: %3 candidates, detected so far: %4\n")
             .arg(++cycle_)
             .arg(jobid_)
             .arg(s1.size())
             .arg(s2.isEmpty() ? QString("none") : s2.join(", ")));
  for (qsizetype i = s1.size() - 1; i >= 0; --i) step(0, folder, kPhase + s1[i]);
}

void SearchRunner::start_final(const QString& folder) {
  show_tables(false);
  quantification_failed = false;
  if (s2.isEmpty()) return abort_entry("no phase was detected in the pattern " + jobid_);
  step(7, folder, jobid_);
}

void SearchRunner::go() {
  if (!running_ || runs_.current_protocol != "SEARCH") return;
  auto& scheduler = runs_.scheduler();
  if (scheduler.command_queue().empty() && !scheduler.any_running()) {
    runs_.all_finished_slots();  // every job of the cycle stopped before reaching the engine
    return;
  }
  scheduler.start_all_timers();
  runs_.start_processes();
}

void SearchRunner::next_entry() {
  if (counter_ + 1 < runs_.host().checked_job_identifiers().size()) {
    if (start_entry(counter_ + 1)) go();
    return;
  }
  finish_search();
}

void SearchRunner::finish_search() {
  running_ = false;
  runs_.scheduler().stop_all_timers();
  runs_.current_protocol.clear();
  runs_.host().set_kill_enabled(false);
  if (sources_.search_finished) sources_.search_finished();
}

void SearchRunner::abort_entry(const QString& message) {
  report("ERROR    ----> " + message + "\n");
  if (!outcomes_.empty()) {
    outcomes_.back().aborted = true;
    outcomes_.back().message = message;
    outcomes_.back().detected = s2;
  }
  next_entry();
}

void SearchRunner::drop(const QString& x, const QString& reason) {
  if (!removal.contains(x)) removal << x;
  const qsizetype q = s1.indexOf(x);
  if (q >= 0) fom[static_cast<size_t>(q)] = 0.0;
  report("Candidate " + x + " left out: " + reason + "\n");
  if (!outcomes_.empty()) outcomes_.back().dropped << x + ": " + reason;
  if (q >= 0) paint_candidate(x);
}

// ---- the step function ----

void SearchRunner::step(int step, const QString& folder, const QString& file) {
  if (!running_) return;
  const bool scan = file.startsWith(kPhase);
  const QString x = scan ? file.mid(static_cast<int>(qstrlen(kPhase))) : QString();
  switch (step) {
    case 0:
      return prepare_converter(folder, file, QStringList(s2) << x, 0);
    case 1:
      scan_setup(folder, file, x);
      return;
    case 2:
    case 3:
      return refine_by_fractions(folder, file, step, true);
    case 4:
      return figure_of_merit(folder, file);
    case 5:
      return paint_candidate(x);
    case 6:
      return choose_new_phase(folder);
    case 7:
      return prepare_converter(folder, file, s2, 7);
    case 8:
      quantification_setup(folder, file);
      return;
    case 9:
    case 10:
      return refine_by_fractions(folder, file, step, false);
    case 12:
      return evaluate_quantification(folder);
    case 13:
      return final_results(folder, file);
    default:
      return;
  }
}

void SearchRunner::crashed(int step, const QString& folder, const QString& file) {
  (void)folder;
  if (!running_) return;
  if (step >= 0 && step <= 3 && file.startsWith(kPhase)) {
    const QString x = file.mid(static_cast<int>(qstrlen(kPhase)));
    drop(x, step == 0 ? "the converter refused its structure"
                      : QString("its refinement failed at step %1").arg(step));
  } else if (step >= 7 && step <= 10) {
    quantification_failed = true;
    report("The refinement of " + file + " failed at step " + QString::number(step) + "\n");
  }
}

void SearchRunner::prepare_converter(const QString& folder, const QString& file, const QStringList& phases,
                                     int step) {
  try {
    qx::PcrIO pcr(folder.toStdString(), file.toStdString());
    pcr.prepare_buf(std_ids(phases), cif_folder_.toStdString());
    pcr.prepare_mvk(entry_patterns());
  } catch (const std::exception& e) {
    const QString why = "the converter inputs cannot be written: " + QString::fromUtf8(e.what());
    if (step == 0) return drop(file.mid(static_cast<int>(qstrlen(kPhase))), why);
    quantification_failed = true;
    report("ERROR    ----> " + why + "\n");
    return;
  }
  runs_.queue(sources_.converter, {"-file", file + ".mvk", "-f_stop"}, tag(file, step), folder);
}

void SearchRunner::queue_engine(const QString& folder, const QString& file, int step, const qx::PcrIO& pcr) {
  QStringList arguments{file + ".pcr"};
  if (!pcr.multipattern.value_or(false)) {
    for (const auto& p : entry_patterns())
      arguments << QDir(folder).relativeFilePath(
          QFileInfo(QString::fromStdString(p.filename)).absoluteFilePath());
  }
  runs_.queue(sources_.engine, arguments, tag(file, step), folder);
}

namespace {

/// The common edits of a first refinement: custom form per pattern, step, output flags, relaxation
/// factors, every scale refined.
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
    for (int i = 0; i < n; ++i) volumes.push_back(pcr.get_phase_volume(x.toStdString(), patt_of(pcr, i)));
    v0[x] = mean(volumes);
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

bool SearchRunner::quantification_setup(const QString& folder, const QString& file) {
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
    quantification_failed = true;
    report("ERROR    ----> " + file + ": " + QString::fromUtf8(e.what()) + "\n");
    return false;
  }
  queue_engine(folder, file, 8, pcr);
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
    if (!scan) report_fractions(file, step - 1, fractions);
    for (const auto& [pattern, by_phase] : fractions) {
      const qx::PattIndex patt = patt_of(pcr, pattern);
      for (const auto& [id, f] : by_phase) {
        if (first) {
          if (f < s.r0) pcr.edit_profile_phase(id, "scalecode", 0.0, patt);
          if (f > s.r1) {
            for (const char* code : {"acode", "bcode", "ccode", "alphacode", "betacode", "gammacode"})
              pcr.edit_profile_phase(id, code, 1.0, patt);
          }
        } else if (f > s.r2) {
          for (const char* code : {"ycode", "ucode", "bovcode"}) pcr.edit_profile_phase(id, code, 1.0, patt);
        }
      }
    }
    if (first) {
      for (int i = 0; i < pcr.get_patt_num(); ++i) pcr.edit_shifts_global("zerocode", 1.0, patt_of(pcr, i));
    }
    if (!pcr.write_pcr_custom()) throw std::runtime_error("the control file cannot be written");
  } catch (const std::exception& e) {
    if (scan) return drop(x, QString::fromUtf8(e.what()));
    quantification_failed = true;
    report("ERROR    ----> " + file + ": " + QString::fromUtf8(e.what()) + "\n");
    return;
  }
  queue_engine(folder, file, step, pcr);
}

void SearchRunner::figure_of_merit(const QString& folder, const QString& file) {
  const QString x = file.mid(static_cast<int>(qstrlen(kPhase)));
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

void SearchRunner::choose_new_phase(const QString& folder) {
  const QDir cifs(cif_folder_);
  while (!s1.isEmpty()) {
    qsizetype top = -1;
    for (qsizetype i = 0; i < s1.size(); ++i) {
      const double v = fom[static_cast<size_t>(i)];
      // Dropped candidates score 0 and unscored ones NaN: neither can become a detected phase.
      if (std::isfinite(v) && v > 0.0 && (top < 0 || v > fom[static_cast<size_t>(top)])) top = i;
    }
    if (top < 0) break;
    const QString candidate = s1[top];
    QString twin;
    for (const QString& found : s2) {
      try {
        const double similarity = dravon::simil_pow(cifs.filePath(candidate).toStdString(),
                                                    cifs.filePath(found).toStdString(), 2000.0, 0.5, 60.0)
                                      .similarity;
        if (similarity > settings_.similarity) {
          twin = found + QString(" (similarity %1)").arg(similarity, 0, 'f', 2);
          break;
        }
      } catch (const std::exception& e) {
        report("Similarity of " + candidate + " and " + found + " unknown: " + QString::fromUtf8(e.what()) +
               "\n");
      }
    }
    s1.removeAt(top);
    fom.erase(fom.begin() + top);
    if (!twin.isEmpty()) {
      report("Candidate " + candidate + " is the same phase as " + twin + "\n");
      continue;
    }
    s2 << candidate;
    if (const auto it = job_cells.find(candidate); it != job_cells.end())
      detected_cells[candidate.toStdString()] = it->second;
    report("Detected phase: " + candidate + "\n\n");
    break;
  }
  for (const QString& x : removal) {
    const qsizetype at = s1.indexOf(x);
    if (at < 0) continue;
    s1.removeAt(at);
    fom.erase(fom.begin() + at);
  }
  delete_files_holding(folder, kPhase);
  if (s2.size() > 1) {
    show_tables(false);
    step(7, folder, kQuantification);
  } else {
    start_search_cycle(folder);
  }
  go();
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
  if (!quantification_failed) {
    qx::PcrIO pcr(folder.toStdString(), kQuantification);
    qx::SumByPhase fractions;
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
    for (const QString& id : minor) {
      s2.removeAll(id);
      report("Detected phase " + id + " dropped: its weight fraction is below " +
             QString::number(settings_.s0) + " %\n");
    }
  } else if (!s2.isEmpty()) {
    report("Detected phase " + s2.last() + " dropped: the quantification failed\n");
    s2.removeLast();
    p.removeLast();
  }
  delete_files_holding(folder, kQuantification);
  if (SearchView* v = view()) v->update_rwp_graph(rwp_list);
  const bool newest_dropped = !p.isEmpty() && !s2.contains(p.last());
  if (newest_dropped || s2.size() >= kMaxDetected || s1.isEmpty()) {
    start_final(folder);
  } else {
    quantification_failed = false;
    start_search_cycle(folder);
  }
  go();
}

void SearchRunner::final_results(const QString& folder, const QString& jobid) {
  if (SearchView* v = view()) {
    QList<int> rows;
    for (int i = 0; i < s2.size(); ++i) rows << i;
    v->set_detect_background(kSearchBest, rows);
  }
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
  if (!readable) {
    // Said before moving on, so the next entry's results are never read as this one's.
    const QString reason = jobid + ".pcr or " + jobid + ".sum of the final refinement cannot be read";
    report("The results of " + jobid + " cannot be read (" + reason +
           "); the search goes on with the next entry.\n");
    runs_.fail_unreadable_outputs(folder, reason);
  }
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
}

}  // namespace qxgui
