/*
 * Wires the protocol runners to a scheduler, a run bookkeeping and two editors that stay hidden,
 * so that a command line can drive them. The caller adds entries, picks some with set_checked,
 * which fills the editors' choosers, and passes a runner's start to run, which blocks in an event
 * loop until the scheduler reports that all is finished. Meanwhile the runners come back through
 * the RunHost methods and the hooks set in the constructor for patterns, phases and job names.
 * jobs_ and entries_ run in parallel: one index names the same entry in both.
 */
#include "qxgui/protocols/batch_host.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <stdexcept>

#include "qxfunctions/patterns/irf_io.h"
#include "qxfunctions/resources.h"
#include "qxgui/app/appinfo.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/auto_runner.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/protocols/manual_runner.h"
#include "qxgui/protocols/simulation_runner.h"
#include "qxgui/workspace/bckgrparam.h"
#include "qxgui/workspace/patternworkspace.h"

namespace qxgui {

BatchHost::BatchHost(QString work_directory, std::shared_ptr<const ExecutionBackend> backend, int pool_size)
    : work_(std::move(work_directory)) {
  const SuitePaths suite = suite_paths(qx::resources_dir(), host_system());
  engine_ = suite.engine;
  scheduler_ = std::make_unique<KalvenorProcessScheduler>(KalvenorProcess::default_error_texts(), pool_size);
  // Without a backend the scheduler keeps the one it was built with.
  if (backend) scheduler_->set_backend(std::move(backend), pool_size);
  runs_ = std::make_unique<RunBookkeeping>(*this, *scheduler_);
  auto_panel_ = std::make_unique<AutoRietveld>();
  manual_editor_ = std::make_unique<ManualParams>();

  // Every job's first start, for the seconds of its line.
  QObject::connect(scheduler_.get(), &ProcessScheduler::process_started, runs_.get(),
                   [this](int, const QString&, const QString& folder) {
                     // Later steps start further processes in the same folder; the check keeps
                     // them from restarting the clock.
                     if (!started_.count(folder)) started_[folder].start();
                   });

  GenerationSources sources;
  sources.converter = suite.converter;
  sources.phases = [this] { return phases; };
  sources.cif_folder = [this] { return cif_folder; };
  // An unknown job gives -1, for which entry_pattern returns null, so the generation fails that
  // job with a message instead of reading a wrong entry.
  sources.entry_index = [this](const QString& jobid) { return static_cast<int>(jobs_.indexOf(jobid)); };
  generate_auto_ =
      std::make_unique<GenerationRunner>(*runs_,
                                         GenerationTarget{"GENERATE_AUTO",
                                                          &auto_panel_->pattern_pcrs,
                                                          auto_panel_->pattern_combo,
                                                          [this] { auto_panel_->update_parameters_phases(); },
                                                          {}},
                                         sources);
  generate_manual_ = std::make_unique<GenerationRunner>(
      *runs_,
      GenerationTarget{
          "GENERATE_MANUAL", &manual_editor_->pattern_pcrs, manual_editor_->pattern_combo, {}, {}},
      sources);
  // The names must equal the protocol in each GenerationTarget, which the runner passes to
  // start_protocol.
  runs_->register_runner("GENERATE_AUTO", generate_auto_.get());
  runs_->register_runner("GENERATE_MANUAL", generate_manual_.get());

  auto_runner_ = std::make_unique<AutoRunner>(*runs_, *auto_panel_, engine_);
  runs_->register_runner("AUTO", auto_runner_.get());
  runs_->register_runner("SEQ", auto_runner_.get());
  auto_runner_->pattern_flags = [this](int entry) {
    // All patterns of an entry count as switched on: an entry of three gives {1, 1, 1}, an index
    // out of range an empty list.
    return entry >= 0 && entry < entry_count()
               ? std::vector<int>(entries_[static_cast<size_t>(entry)].size(), 1)
               : std::vector<int>{};
  };
  // The batch commands read each job's outputs themselves and report what they cannot read.
  auto_runner_->job_finished = [this](const QString& folder, const QString& jobid) -> QString {
    if (job_finished) job_finished(folder, jobid, seconds_of(folder));
    return {};
  };

  ManualRunHooks hooks;
  hooks.engine = [this] { return engine_; };
  hooks.entry_patterns = [this](const QString& jobid) {
    std::vector<const qx::DiffractionSignal*> patterns;
    const int k = static_cast<int>(jobs_.indexOf(jobid));
    // The pointers lead into entries_, so they hold only as long as the entry stays there; an
    // unknown job gives an empty list.
    if (k >= 0)
      for (const auto& p : entries_[static_cast<size_t>(k)]) patterns.push_back(&p);
    return patterns;
  };
  hooks.show_job_results = [this](const QString& folder, const QString&) {
    // The job identifier is the last part of the folder path, so a folder "run/si" reports the job
    // "si".
    if (job_finished) job_finished(folder, QFileInfo(folder).fileName(), seconds_of(folder));
  };
  manual_runner_ = std::make_unique<ManualRunner>(*runs_, *manual_editor_, std::move(hooks));
  runs_->register_runner("MANUAL", manual_runner_.get());

  SimulationSources simulate;
  simulate.converter = suite.converter;
  simulate.engine = suite.engine;
  simulate.selected = [this] { return phases; };
  simulate.cif_folder = [this] { return cif_folder; };
  // There is no selection on a screen to follow, so the simulation is always pointed at the first
  // pattern of the first entry.
  simulate.shown_entry = [] { return 0; };
  simulate.shown_pattern = [] { return 0; };
  simulate.finished = [this](const QString& folder, const QString& jobid, const QStringList&) {
    if (simulation_finished) simulation_finished(folder, jobid);
  };
  simulation_ = std::make_unique<SimulationRunner>(*runs_, std::move(simulate));
  runs_->register_runner("SIMULATE", simulation_.get());
}

BatchHost::~BatchHost() = default;

void BatchHost::add_entry(qx::DiffractionSignal pattern) {
  // Filled by push_back because a braced list would copy the pattern instead of moving it.
  std::vector<qx::DiffractionSignal> one;
  one.push_back(std::move(pattern));
  add_entry(std::move(one));
}

void BatchHost::add_entry(std::vector<qx::DiffractionSignal> patterns) {
  const QString job = qxgui::job_identifier(patterns);
  // Checked before either list grows, so a refused duplicate leaves jobs_ and entries_ aligned.
  // The identifier is the key by which hooks find an entry, hence it must be unique.
  if (jobs_.contains(job)) throw std::runtime_error("two patterns share the name " + job.toStdString());
  jobs_ << job;
  entries_.push_back(std::move(patterns));
}

void BatchHost::set_checked(const QList<int>& entries) {
  // Stored first, because checked_job_identifiers reads it to build the list for both choosers.
  checked_ = entries;
  const QStringList ids = checked_job_identifiers();
  for (QComboBox* combo : {auto_panel_->pattern_combo, manual_editor_->pattern_combo}) {
    combo->clear();
    combo->addItems(ids);
    combo->setEnabled(!ids.isEmpty());
  }
  auto_panel_->update_parameters_phases();
}

bool BatchHost::run(const std::function<void()>& start) {
  QEventLoop loop;
  // Quits after the bookkeeping's own closing work for the same report.
  const auto idle = QObject::connect(scheduler_.get(), &ProcessScheduler::all_finished, &loop,
                                     &QEventLoop::quit, Qt::QueuedConnection);
  // The connection above has to exist before the start, or a finish reported early would be
  // missed.
  start();
  // A start that was refused or queued nothing leaves the bookkeeping idle; entering the loop then
  // could wait for a signal that never comes.
  const bool started = runs_->busy();
  // The loop sleeps until a process has something to say (polling would take a core from the engine).
  if (started) loop.exec();
  QObject::disconnect(idle);
  return started;
}

double BatchHost::seconds_of(const QString& folder) const {
  const auto it = started_.find(folder);
  // The timer counts milliseconds, so 2500 becomes 2.5.
  return it == started_.end() ? 0.0 : it->second.elapsed() / 1000.0;
}

QString BatchHost::job_identifier(const QString& protocol, int counter) const {
  // A sequential run counts through all entries, other protocols through the checked ones. With
  // entries a, b, c and 0 and 2 checked, counter 1 means b for "SEQ" and c otherwise.
  if (protocol == "SEQ") return counter >= 0 && counter < jobs_.size() ? jobs_[counter] : QString();
  const QStringList checked = checked_job_identifiers();
  return counter >= 0 && counter < checked.size() ? checked[counter] : QString();
}

QStringList BatchHost::checked_job_identifiers() const {
  QStringList ids;
  // Keeps the order of checked_, not that of the entries; an index out of range is dropped and the
  // later ones move up.
  for (int k : checked_)
    if (k >= 0 && k < jobs_.size()) ids << jobs_[k];
  return ids;
}

const qx::DiffractionSignal* BatchHost::entry_pattern(int entry, int index) const {
  // Null is also the end mark for callers that count the index up until no pattern comes back.
  if (entry < 0 || entry >= entry_count()) return nullptr;
  const auto& e = entries_[static_cast<size_t>(entry)];
  return index >= 0 && index < static_cast<int>(e.size()) ? &e[static_cast<size_t>(index)] : nullptr;
}

}  // namespace qxgui
