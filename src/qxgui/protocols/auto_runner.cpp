// Automatic and sequential refinement runs.
#include "qxgui/protocols/auto_runner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <cmath>
#include <stdexcept>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/shell/dialogs.h"
#include "qxgui/shell/scheduler.h"

namespace qxgui {

namespace {

std::string text(const QString& s) { return s.toStdString(); }

const char* kCellCodes[] = {"acode", "bcode", "ccode", "alphacode", "betacode", "gammacode"};

/// First error line of a failed job's output, for the closing summary.
QString error_line(const QString& folder) {
  QFile file(QDir(folder).filePath("ERROR.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
    if (line.contains("ERROR", Qt::CaseInsensitive) || line.contains("Error") || line.contains("singular"))
      return line.trimmed();
  return {};
}

}  // namespace

double vary_code(const QString& code, const QString& coefficient) {
  if ((code.isEmpty() && coefficient.isEmpty()) || code == "PEQU") return 1.0;
  const double c = coefficient.toDouble();
  const double value = (QString::number(code.toInt()) + QString::number(std::fabs(c), 'g', 10)).toDouble();
  return c < 0 ? -value : value;
}

void apply_workflow_step(qx::PcrIO& pcr, const Json& step, const QString& fix_elements) {
  pcr.clear_fix_vary_commands();
  pcr.remove_restraint();
  pcr.remove_limits();
  QStringList cell_constrained;
  auto apply = [&](const QStringList& row, double code, bool vary) {
    const QString scope = row[0], phase = row[2], site = row[3], command = row[4];
    qx::PattIndex patt;
    if (scope.contains("Pattern") && pcr.get_patt_num() > 1)
      patt = QString(scope).remove("Pattern").trimmed().toInt();
    const std::string id = text(phase);
    try {
      if (command != parameter_command(row[1]))
        throw std::runtime_error("the command does not belong to the parameter");
      if (phase.isEmpty() && site.isEmpty()) {
        if (command.contains("backgd"))
          pcr.edit_background_code(vary, patt);
        else
          pcr.edit_shifts_global(text(command), code, patt);
      } else if (!phase.isEmpty() && pcr.check_phase_exists(id) && site.isEmpty()) {
        if (command.contains("cell")) {
          for (const char* tag : kCellCodes) pcr.edit_profile_phase(id, tag, code, patt);
          if (vary && row.size() > 5 && !row[5].isEmpty() && !cell_constrained.contains(phase))
            cell_constrained << phase;
        } else {
          pcr.edit_profile_phase(id, text(command), code, patt);
        }
      } else if (!phase.isEmpty() && pcr.check_phase_exists(id)) {
        const auto labels = pcr.read_site_labels(id);
        if (std::find(labels.begin(), labels.end(), text(site)) != labels.end())
          pcr.edit_site_phase(id, text(site), code, text(command));
      }
    } catch (const std::exception& error) {
      throw std::runtime_error(text(QString("%1 > %2%3%4 (%5): %6")
                                        .arg(scope, row[1], phase.isEmpty() ? "" : " > " + phase,
                                             site.isEmpty() ? "" : " > " + site, command, error.what())));
    }
  };
  for (const auto& [key, row] : step.at("VARY").items()) {
    const QStringList texts = row_texts(row);
    apply(texts, vary_code(texts.value(5), texts.value(6)), true);
  }
  for (const QString& phase : cell_constrained) pcr.add_phase_commands(text(phase), "PEQU_pat cell");
  for (const auto& [key, row] : step.at("FIX").items()) apply(row_texts(row), 0.0, false);

  int restraint_number = 0;
  for (const auto& [key, block] : step.items()) {
    const QString name = QString::fromStdString(key);
    if (name.contains("Linear Restraint")) {
      QString value, sigma;
      qx::TokenList codes;
      int rows = 0;
      for (const auto& [row_name, row] : block.items()) {
        const QStringList texts = row_texts(row);
        ++rows;
        if (QString::fromStdString(row_name).contains("value"))
          value = texts.last();
        else if (QString::fromStdString(row_name).contains("sigma"))
          sigma = texts.last();
        else if (QString::fromStdString(row_name).contains(">")) {
          codes.push_back(text(texts.last()));
          codes.push_back(text(texts.value(texts.size() - 2)));
        }
      }
      if (!codes.empty()) {
        qx::Restraint restraint;
        restraint.values = {"Restraint" + std::to_string(++restraint_number), std::to_string(rows - 2),
                            text(value), text(sigma)};
        restraint.coeff = codes;
        pcr.add_restraint(restraint);
      }
    } else if (name.contains("Parameter Limit")) {
      QString code, low, high, boundary;
      for (const auto& [row_name, row] : block.items()) {
        const QStringList texts = row_texts(row);
        const QString n = QString::fromStdString(row_name);
        if (n.contains(">"))
          code = texts.value(texts.size() - 2);
        else if (n.contains("Low"))
          low = texts.last();
        else if (n.contains("High"))
          high = texts.last();
        else if (n.contains("Boundary"))
          boundary = texts.last();
      }
      if (!code.isEmpty()) pcr.add_limits({text(code), text(low), text(high), "0.0000", text(boundary)});
    }
  }
  const QString elements = fix_elements.trimmed();
  if (!elements.isEmpty())
    for (const std::string& id : pcr.read_ids()) pcr.add_phase_commands(id, text(elements));
}

AutoRunner::AutoRunner(RunBookkeeping& runs, AutoRietveld& panel, QString engine)
    : runs_(runs), panel_(panel), engine_(std::move(engine)) {}

int AutoRunner::entry_count() const {
  int n = 0;
  while (!runs_.host().job_identifier("SEQ", n).isEmpty()) ++n;
  return n;
}

int AutoRunner::entry_of(const QString& jobid) const {
  for (int k = 0; k < entry_count(); ++k)
    if (runs_.host().job_identifier("SEQ", k) == jobid) return k;
  return -1;
}

void AutoRunner::run_workflow() {
  if (panel_.sequential_check->isChecked())
    init_seq_rietveld();
  else
    init_auto_rietveld();
}

bool AutoRunner::prepare(qx::PcrIO& pcr, const QString& folder, int entry) {
  const int patterns = pcr.get_patt_num();
  const bool multi = patterns > 1;
  const int background = panel_.background_combo->currentIndex();
  for (int i = 0; i < patterns; ++i) {
    const qx::PattIndex patt = multi ? qx::PattIndex(i) : std::nullopt;
    pcr.edit_flags_global("ste", panel_.line_ste->text().toInt(), patt);
    for (const char* flag : {"ipr", "ppl"}) pcr.edit_flags_global(flag, 2, patt);
    pcr.edit_flags_global("prf", 3, patt);
    const qx::DiffractionSignal* pattern = runs_.host().entry_pattern(entry, i);
    if (pattern && !pattern->irf.empty())
      pcr.replace_irf(text(QDir(folder).relativeFilePath(QString::fromStdString(pattern->irf))), patt);
    if (multi && pattern)
      pcr.replace_names(text(QDir(folder).relativeFilePath(QString::fromStdString(pattern->filename))), patt);
    try {
      if (pcr.get_flags_global("nba", patt).number() == -2 && background != 2) {
        critical(
            runs_.host().dialog_parent(), "Error",
            "The PCR file you loaded has the Fourier Filtering mode activated for the background (nba = -2), "
            "I cannot reconstruct a linear interpolation or a Chebyshev expansion of the background. "
            "Aborting...");
        return false;
      }
      if (background == 0 && pattern) {
        std::vector<double> x(pattern->diffraction.col(0).data(),
                              pattern->diffraction.col(0).data() + pattern->diffraction.rows());
        pcr.transform_cheb_to_anchor(x, patt);
      } else if (background == 1) {
        pcr.transform_anchor_to_cheb(panel_.cheb_order->text().toInt(), patt);
      }
    } catch (const std::exception& error) {
      critical(runs_.host().dialog_parent(), "Error",
               "Cannot prepare the background of pattern " + QString::number(i) + ": " + error.what());
      return false;
    }
  }
  pcr.edit_flags_global("ncy", panel_.line_ncy->text().toInt());
  pcr.edit_flags_global("rat", panel_.rat->text().toDouble());
  pcr.edit_flags_global("ran", panel_.ran->text().toDouble());
  pcr.edit_flags_global("rpr", panel_.rpr->text().toDouble());
  pcr.edit_flags_global("rgl", panel_.rgl->text().toDouble());
  pcr.edit_flags_global("rpa", -1);
  pcr.edit_flags_global("pcr", 1);
  for (const std::string& id : pcr.read_ids()) {
    const QString phase = QString::fromStdString(id);
    const bool scale = panel_.lebail_mode.count(phase) && panel_.lebail_mode[phase]->isChecked();
    pcr.edit_flags_phase(id, "jbt", scale ? 2 : 0);
    for (int i = 0; i < patterns; ++i)
      pcr.edit_flags_phase(id, "irf", 0, multi ? qx::PattIndex(i) : std::nullopt);
  }
  return true;
}

bool AutoRunner::init_auto_rietveld() { return start(false); }

bool AutoRunner::init_seq_rietveld() { return start(true); }

bool AutoRunner::start(bool sequential) {
  sequential_ = sequential;
  workflow_ = panel_.workflow_commands.record;
  fix_elements_ = panel_.line_elements->text();
  stopped_.clear();
  step_of_.clear();
  last_summary.clear();
  checked_.clear();
  for (int i = 0; i < panel_.pattern_combo->count(); ++i) checked_ << panel_.pattern_combo->itemText(i);
  if (workflow_.empty() || checked_.isEmpty()) return false;

  const QString protocol = sequential ? "SEQ" : "AUTO";
  runs_.start_protocol(protocol, true);
  if (run_started) run_started();
  auto abandon = [this] {
    runs_.current_protocol.clear();
    runs_.host().set_kill_enabled(false);
    return false;
  };
  const auto number = sequential ? runs_.init_qxseq() : runs_.init_qxauto();
  if (!number) return abandon();
  std::vector<std::pair<QString, QString>> jobs;
  for (int i = 0; i < checked_.size(); ++i) {
    const QString& jobid = checked_[i];
    const int entry = entry_of(jobid);
    auto it = panel_.pattern_pcrs.find(jobid);
    if (it == panel_.pattern_pcrs.end()) continue;
    const auto job = runs_.init_current_workdir(sequential ? entry : i, *number);
    if (!job) return abandon();
    qx::PcrIO pcr = it->second;
    pcr.path = text(job->first);
    pcr.jobid = text(job->second);
    if (!prepare(pcr, job->first, entry)) return abandon();
    const QString target = QDir(job->first).filePath(job->second + ".pcr");
    if (!pcr.write_pcr_custom(text(target))) {
      critical(runs_.host().dialog_parent(), "Error", "Cannot write the control file " + target);
      return abandon();
    }
    jobs.emplace_back(job->first, job->second);
  }
  for (const auto& [folder, jobid] : jobs)
    if (!queue_step(0, folder, jobid)) runs_.add_failed_job(folder);
  runs_.host().report(sequential ? "Starting Sequential Rietveld Refinement Protocol\n\n"
                                 : "Starting Automatic Refinement Protocol\n\n");
  runs_.host().report("Start Time: " + terminal_time() + "\n\n");
  auto& scheduler = runs_.scheduler();
  if (scheduler.command_queue().empty() && !scheduler.any_running()) {
    runs_.all_finished_slots();
    return false;
  }
  runs_.start_processes();
  return true;
}

bool AutoRunner::queue_step(int step, const QString& folder, const QString& jobid) {
  qx::PcrIO pcr(text(folder), text(jobid));
  try {
    if (!pcr.read_custom_pcr()) throw std::runtime_error("the control file cannot be read");
    const Json& record = std::next(workflow_.begin(), step).value();
    if (!panel_.raise_lebail_warning(record)) {
      stopped_ << jobid + ": stopped before step " + QString::number(step) + " (profile matching declined)";
      return false;
    }
    apply_workflow_step(pcr, record, fix_elements_);
    // The engine reads J.pcr: write beside it and rename, so a kill never leaves half a file.
    const QString target = QDir(folder).filePath(jobid + ".pcr");
    const QString temporary = target + ".part";
    if (!pcr.write_pcr_custom(text(temporary)))
      throw std::runtime_error("the control file cannot be written");
    QFile::remove(target);
    if (!QFile::rename(temporary, target)) throw std::runtime_error("the control file cannot be replaced");
  } catch (const std::exception& error) {
    const QString reason = jobid + ": step " + QString::number(step) + ": " + QString::fromUtf8(error.what());
    stopped_ << reason;
    QSaveFile file(QDir(folder).filePath("ERROR.txt"));
    if (file.open(QIODevice::WriteOnly)) {
      file.write((reason + "\n").toUtf8());
      file.commit();
    }
    step_of_.erase(folder);
    runs_.add_failed_job(folder);
    return false;
  }
  QStringList arguments{jobid + ".pcr"};
  if (pcr.get_patt_num() == 1) {
    const qx::DiffractionSignal* pattern = runs_.host().entry_pattern(entry_of(jobid), 0);
    if (pattern) arguments << QDir(folder).relativeFilePath(QString::fromStdString(pattern->filename));
  }
  step_of_[folder] = step;
  runs_.queue(engine_, arguments, QString::number(step), folder);
  return true;
}

void AutoRunner::step(int step, const QString& folder, const QString& identifier) {
  if (step < static_cast<int>(workflow_.size())) {
    if (!queue_step(step, folder, identifier)) runs_.job_done();
    return;
  }
  end_of_workflow(folder, identifier);
}

void AutoRunner::end_of_workflow(const QString& folder, const QString& jobid) {
  step_of_.erase(folder);
  if (job_finished) job_finished(folder, jobid);
  qx::PcrIO refined(text(folder), text(jobid));
  bool readable = false;
  try {
    readable = refined.read_custom_pcr();
  } catch (const std::exception&) {
    readable = false;
  }
  if (!readable) {
    stopped_ << jobid + ": the refined control file cannot be read";
    runs_.add_failed_job(folder);
    runs_.job_done();
    return;
  }
  const bool checked = checked_.contains(jobid);
  if (!sequential_ || checked) {
    // Keep the editor's phase order and tree: the refined model replaces the file only.
    refined.path = text(
        panel_.pattern_pcrs.count(jobid) ? QString::fromStdString(panel_.pattern_pcrs[jobid].path) : folder);
    panel_.pattern_pcrs[jobid] = refined;
  }
  if (!sequential_) {
    runs_.job_done();
    return;
  }
  const int entry = entry_of(jobid);
  const QString next = runs_.host().job_identifier("SEQ", entry + 1);
  const bool stop = next.isEmpty() || checked_.contains(next) ||
                    (checked && checked_.size() > 1 && checked_.last() == jobid);
  if (stop) {
    runs_.job_done();
    return;
  }
  // The next entry starts from this entry's refined model.
  const auto job = runs_.init_current_workdir(entry + 1, runs_.run_number);
  if (!job) {
    runs_.job_done();
    return;
  }
  const auto& [next_folder, next_id] = *job;
  qx::PcrIO pcr = refined;
  pcr.path = text(next_folder);
  pcr.jobid = text(next_id);
  const int background = panel_.background_combo->currentIndex();
  for (int i = 0; i < pcr.get_patt_num(); ++i) {
    const qx::PattIndex patt = pcr.get_patt_num() > 1 ? qx::PattIndex(i) : std::nullopt;
    const qx::DiffractionSignal* pattern = runs_.host().entry_pattern(entry + 1, i);
    if (pcr.get_patt_num() > 1 && pattern)
      pcr.replace_names(text(QDir(next_folder).relativeFilePath(QString::fromStdString(pattern->filename))),
                        patt);
    if (panel_.backg_menu->action_pattern_window->isChecked() && pattern &&
        pattern->anchor_points.rows() > 2) {
      qx::PcrTable points(static_cast<std::size_t>(pattern->anchor_points.rows() - 2), 3);
      for (Eigen::Index k = 1; k + 1 < pattern->anchor_points.rows(); ++k) {
        points.at(static_cast<std::size_t>(k - 1), 0) = pattern->anchor_points(k, 0);
        points.at(static_cast<std::size_t>(k - 1), 1) = pattern->anchor_points(k, 1);
      }
      pcr.replace_background(points, patt, qx::BackgroundType::POINTS);
      if (background == 1) pcr.transform_anchor_to_cheb(panel_.cheb_order->text().toInt(), patt);
    }
  }
  const QString target = QDir(next_folder).filePath(next_id + ".pcr");
  if (!pcr.write_pcr_custom(text(target + ".part")) ||
      (QFile::remove(target), !QFile::rename(target + ".part", target))) {
    stopped_ << next_id + ": the control file cannot be written";
    runs_.add_failed_job(next_folder);
    runs_.job_done();
    return;
  }
  runs_.host().report("Sequential: " + next_id + " starts from the refined model of " + jobid + "\n");
  if (!queue_step(0, next_folder, next_id)) runs_.job_done();
}

void AutoRunner::closing_work() {
  if (run_closed) run_closed();
  QStringList lines = stopped_;
  for (const QString& folder : runs_.failed_jobs) {
    auto it = step_of_.find(folder);
    if (it == step_of_.end()) continue;
    QString line = QDir(folder).dirName() + ": the engine failed at step " + QString::number(it->second);
    const QString error = error_line(folder);
    if (!error.isEmpty()) line += ": " + error;
    lines << line;
  }
  step_of_.clear();
  last_summary.clear();
  if (lines.isEmpty()) return;
  last_summary =
      (sequential_ ? QString("The sequential refinement stopped:\n\n") : QString("These jobs failed:\n\n")) +
      lines.join("\n");
  critical(runs_.host().dialog_parent(), "Error", last_summary);
}

}  // namespace qxgui
