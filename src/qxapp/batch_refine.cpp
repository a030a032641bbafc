// kalvenorapp --batch refine|sequential: the automatic and the sequential refinement of the
// patterns with a saved workflow file, on control files the converter makes, as the automatic
// editor's "++" and "Run QX: Workflow" do.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryFile>
#include <QValidator>
#include <exception>
#include <iostream>
#include <set>

#include "batch_commands.h"
#include "batch_session.h"
#include "qxfunctions/text/text_lines.h"
#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/project/project_fields.h"
#include "qxgui/protocols/auto_runner.h"
#include "qxgui/protocols/generation_runner.h"

namespace qxapp {
namespace {

/// The phases a workflow record names in its rows; throws when the text is no workflow.
QStringList workflow_phases(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
  const qxgui::Json record = qxgui::Json::parse(file.readAll().toStdString());
  if (!record.is_object() || record.empty()) throw std::runtime_error("it holds no workflow step");
  std::set<QString> phases;
  for (const auto& [name, step] : record.items()) {
    if (!step.is_object()) throw std::runtime_error(qx::shortened(name) + " is not a step");
    for (const char* kind : {"VARY", "FIX"}) {
      if (!step.contains(kind)) continue;
      for (const auto& [key, row] : step.at(kind).items())
        if (key.find("No. ") != std::string::npos && row.is_array() && row.size() > 2 && row[2].is_string() &&
            !row[2].get<std::string>().empty())
          phases.insert(QString::fromStdString(row[2].get<std::string>()));
    }
  }
  return {phases.begin(), phases.end()};
}

/// Sets the automatic editor's fields from --param LABEL=VALUE; the reason when refused.
std::optional<QString> set_editor_fields(qxgui::AutoRietveld& panel, const QStringList& params) {
  const std::map<QString, QLineEdit*> fields{{"NCY", panel.line_ncy},
                                             {"Ste", panel.line_ste},
                                             {"R_at", panel.rat},
                                             {"R_an", panel.ran},
                                             {"R_pr", panel.rpr},
                                             {"R_gl", panel.rgl},
                                             {"FIX Elements", panel.line_elements},
                                             {"Order", panel.cheb_order},
                                             {"Window", panel.window_fourier},
                                             {"Cycles", panel.cycles_fourier}};
  for (const QString& pair : params) {
    const QString label = pair.section('=', 0, 0).trimmed();
    QString value = pair.section('=', 1).trimmed();
    if (label == "Background") {
      int index = panel.background_combo->findText(value, Qt::MatchFixedString);
      bool number = false;
      if (const int n = value.toInt(&number); index < 0 && number) index = n;
      if (index < 0 || index >= panel.background_combo->count())
        return "Background is 'Linear Interpolation', 'Chebyshev' or 'Fourier Filtering' (or 0, 1, 2)";
      panel.background_combo->setCurrentIndex(index);
      continue;
    }
    const auto it = fields.find(label);
    if (it == fields.end()) {
      QStringList known{"Background"};
      for (const auto& [name, field] : fields) known << name;
      return "unknown refinement field '" + label + "' (known: " + known.join(", ") + ")";
    }
    int pos = 0;
    if (const QValidator* v = it->second->validator(); v && v->validate(value, pos) != QValidator::Acceptable)
      return "the value '" + value + "' does not fit the refinement field '" + label + "'";
    it->second->setText(value);
  }
  return std::nullopt;
}

/// Generates the control files of the checked entries; false after naming every job without one.
bool generate(BatchSession& s) {
  qxgui::BatchHost& host = s.host();
  host.run([&] { host.generation(false).init_generate_pcr(true); });
  s.tell_boxes();
  bool all = true;
  for (const QString& job : host.checked_job_identifiers()) {
    if (host.auto_panel().pattern_pcrs.count(job)) continue;
    s.fail(s.sources_of(job).join(", ") + ": step generate: the converter made no control file for " + job);
    all = false;
  }
  return all;
}

/// Takes the workflow into the editor, sets the run's switches; false after the reason.
bool take_workflow(BatchSession& s, const QString& workflow, bool sequential) {
  qxgui::AutoRietveld& panel = s.host().auto_panel();
  if (!panel.load_workflow(QFileInfo(workflow).absoluteFilePath())) {
    std::cerr << "the workflow file " << workflow.toStdString() << " cannot be used:\n";
    s.tell_boxes();
    s.fail("nothing was refined");
    return false;
  }
  // The editor's question about sites the workflow leaves alone, answered above, as a note.
  s.tell_boxes(!s.options().quiet);
  panel.sequential_check->setChecked(sequential);
  panel.backg_menu->action_pattern_window->setChecked(sequential && s.options().pattern_window);
  return true;
}

/// Restarts a stopped sequence at `entry` from the refined model in `folder` (job `jobid`).
void start_from(qxgui::BatchHost& host, int entry, const QString& folder, const QString& jobid) {
  qx::PcrIO model(folder.toStdString(), jobid.toStdString());
  if (!model.read_custom_pcr())
    throw std::runtime_error("the refined control file of " + jobid.toStdString() + " cannot be read");
  const QString next = host.entry_jobs().value(entry);
  host.set_checked({entry});
  model.jobid = next.toStdString();
  host.auto_panel().pattern_pcrs.clear();
  host.auto_panel().pattern_pcrs.insert_or_assign(next, std::move(model));
  host.auto_panel().update_parameters_phases();
}

int refine_series(const BatchOptions& o, bool sequential) {
  if (o.workflow.isEmpty() && o.project.isEmpty())
    return BatchSession::usage(o.command, "--workflow is needed");
  if (!o.workflow.isEmpty() && !QFileInfo(o.workflow).isFile())
    return BatchSession::usage(o.command, "the workflow file " + o.workflow + " does not exist");
  // The workflow file was named on purpose: sites it leaves alone keep their codes, as "Yes" to the
  // editor's question does.
  QStringList agreed{"These sites appear in the loaded PCR files but not in the workflow."};
  if (o.pattern_window) agreed << "You activated the 'Load on Sequential' option";
  BatchSession s(o, agreed);
  if (const int code = s.read_inputs(true, true)) return code;
  const auto& project = s.project();

  // Without --workflow the project's own workflow runs.
  QString workflow = o.workflow;
  QTemporaryFile saved(QDir::temp().filePath("kalvenor-workflow-XXXXXX.json"));
  if (workflow.isEmpty()) {
    if (!project || project->workflow.is_null() || project->workflow.empty())
      return BatchSession::usage(o.command, "the project holds no workflow: give --workflow");
    const std::string text = project->workflow.dump(2);
    if (!saved.open() || saved.write(text.data(), static_cast<qint64>(text.size())) < 0 || !saved.flush()) {
      std::cerr << "the project's workflow cannot be kept in " << saved.fileName().toStdString() << '\n';
      return kRunExit;
    }
    workflow = saved.fileName();
  }
  QStringList named;
  try {
    named = workflow_phases(workflow);
  } catch (const std::exception& e) {
    return BatchSession::usage(o.command, "the workflow file " + workflow + " cannot be read: " +
                                              QString::fromStdString(qx::shortened(e.what(), 300)));
  }
  // The run's phases: the structures, or those of the project's control files.
  QStringList phases = s.phases();
  if (project)
    for (const auto& [job, pcr] : project->auto_pcrs)
      for (const std::string& id : pcr.read_ids()) phases << QString::fromStdString(id);
  QStringList foreign;
  for (const QString& phase : named)
    if (!phases.contains(phase)) foreign << phase;
  if (!foreign.isEmpty())
    return BatchSession::usage(
        o.command, "the workflow file " + (o.workflow.isEmpty() ? o.project : workflow) +
                       " refines phases that are not among the structures of the run: " + foreign.join(", "));
  qxgui::BatchHost& host = s.make_host();
  qxgui::AutoRietveld& panel = host.auto_panel();
  if (project)
    qxgui::set_panel_fields(&panel, project->auto_fields,
                            QList<const QWidget*>{panel.excludedtab, panel.pattern_combo});
  if (const auto why = set_editor_fields(panel, o.params)) return BatchSession::usage(o.command, *why);
  if (const int code = s.make_work_directory()) return code;

  QList<int> checked;
  if (project) {
    checked = project->checked;
  } else if (sequential) {
    checked << 0;
  } else {
    for (int k = 0; k < host.entry_count(); ++k) checked << k;
  }
  host.set_checked(checked);
  bool complete = true;
  if (project) {
    // The project's control files of the checked entries, as the editor held them.
    for (const QString& job : host.checked_job_identifiers()) {
      const auto it = project->auto_pcrs.find(job);
      if (it == project->auto_pcrs.end())
        complete = false;
      else
        panel.pattern_pcrs.insert_or_assign(job, it->second);
    }
    panel.update_parameters_phases();
  }
  if (!project || !complete) {
    if (s.phases().isEmpty()) {
      s.fail("some checked entries have no control file and no structures are given: use --cif-folder");
      return s.finish(kRunExit);
    }
    if (!generate(s)) return s.finish(kRunExit);
  }
  // The editor's fields survive the generation; its workflow is taken afresh.
  if (!take_workflow(s, workflow, sequential)) return s.finish(kRunExit);
  host.job_finished = [&](const QString& folder, const QString& jobid, double seconds) {
    s.job_line(folder, jobid, seconds);
  };
  s.expect(sequential ? host.entry_count() - static_cast<int>(checked.front())
                      : static_cast<int>(checked.size()));
  for (;;) {
    host.run([&] { host.auto_runner().run_workflow(); });
    s.tell_boxes();
    const QStringList failed = host.runs().failed_jobs;
    for (const QString& folder : failed)
      s.fail(s.sources_of(QFileInfo(folder).fileName()).join(", ") + ": failed in " + folder);
    if (!sequential || failed.isEmpty() || !o.continue_on_failure) break;
    // The next pattern after the failed one starts from the last refined model.
    int last = -1;
    for (const QString& folder : failed)
      last = std::max(last, static_cast<int>(host.entry_jobs().indexOf(QFileInfo(folder).fileName())));
    if (last < 0 || last + 1 >= host.entry_count()) break;
    if (s.done_folders().isEmpty()) {
      // No pattern was refined yet: the next one starts from a control file of its own.
      host.auto_panel().pattern_pcrs.clear();
      host.set_checked({last + 1});
      if (!generate(s)) break;
    } else {
      try {
        const QString good = s.done_folders().last();
        start_from(host, last + 1, good, QFileInfo(good).fileName());
      } catch (const std::exception& e) {
        s.fail(QString::fromUtf8(e.what()));
        break;
      }
    }
    if (!take_workflow(s, workflow, true)) break;
    std::cerr << "the sequence goes on with " << host.entry_jobs().value(last + 1).toStdString() << '\n';
  }
  return s.finish(s.failures() == 0 ? 0 : kRunExit);
}

}  // namespace

int batch_refine(const BatchOptions& o) { return refine_series(o, false); }
int batch_sequential(const BatchOptions& o) { return refine_series(o, true); }

}  // namespace qxapp
