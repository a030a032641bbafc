// Loading: a project file read and checked whole, prepared, then put in place.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <future>
#include <set>
#include <tuple>

#include "qxfunctions/controlfile/pcr_json.h"
#include "qxgui/app/explorer.h"
#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/project/project_codec.h"
#include "qxgui/project/project_fields.h"
#include "qxgui/project/project_state.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/collapsable.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/tab_visibility.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {
namespace codec = project_codec;

// ---- places ----

QString ProjectPlaces::relocated(const QString& saved) const {
  // Example: with old_workdir /a/work and workdir /b/work, /a/work/d/x.dat becomes
  // /b/work/d/x.dat, and /a/ref/y.irf, reached as ../ref/y.irf, becomes /b/ref/y.irf. Without an
  // old work directory there is nothing to measure from, so the path is returned as saved.
  if (saved.isEmpty() || old_workdir.isEmpty()) return saved;
  const QString relative = QDir(old_workdir).relativeFilePath(saved);
  return QDir::cleanPath(QDir(workdir).filePath(relative));
}

// Tries at most two candidate paths and returns the first that exists on disk, or an empty string.
// Callers take the empty result as "missing" and usually list it for the user.
QString ProjectPlaces::find(const QString& saved) const {
  if (saved.isEmpty()) return {};
  const QString moved_form = relocated(saved);
  // A file of a moved work directory is looked for in the new place only, never in the old one; files
  // kept outside it are looked for beside the moved folder first, then where they were.
  const QString relative = QDir(old_workdir).relativeFilePath(saved);
  // Both tests are needed: a leading ".." means outside the old folder, and on Windows
  // relativeFilePath() gives an absolute path back when the file lies on another drive.
  const bool inside = !old_workdir.isEmpty() && !relative.startsWith("..") && QDir::isRelativePath(relative);
  QStringList order;
  if (moved)
    order = inside ? QStringList{moved_form} : QStringList{moved_form, saved};
  else
    order = QStringList{saved, moved_form};
  for (const QString& candidate : order)
    if (QFileInfo::exists(candidate)) return candidate;
  return {};
}

// A key stored as none is in the map with an invalid QVariant, so finding it is not enough; it
// counts as absent here just like a key that was never written.
bool PreparedProject::has(const QString& key) const {
  const auto it = values.find(key);
  return it != values.end() && it->isValid();
}

// A text value is returned in its stored bytes, which spares long JSON texts a conversion to
// UTF-16 and back. Other kinds, lists included, go through text().
QByteArray PreparedProject::utf8(const QString& key) const {
  const QVariant value = values.value(key);
  if (value.typeId() == QMetaType::QByteArray) return value.toByteArray();
  return text(key).toUtf8();
}

// The reader turns unquoted commas into a list, so a hand-edited value a,b arrives as two parts
// and is given back as "a, b". An absent key gives an empty string.
QString PreparedProject::text(const QString& key) const {
  const QVariant value = values.value(key);
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(", ");
  return value.toString();
}

namespace {

/// Where the work directory is now. A project whose file no longer lies where it was saved moved with
/// its folder: the work directory keeps its place relative to the file. Otherwise the saved one is
/// used while it exists, else the file's own folder.
ProjectPlaces find_places(const PreparedProject& p) {
  // Example: saved with projectdir /a/proj and workdir /a/proj/data, the file now lies in /b/proj.
  // The work directory was "data" relative to the file, so /b/proj/data is tried, and taken only
  // if it is a folder; otherwise the choice falls through to the saved directory.
  ProjectPlaces places;
  places.old_workdir = p.text("mainwindow/workdir");
  const QString file_dir = QFileInfo(p.path).absolutePath();
  const QString saved_dir = p.text("mainwindow/projectdir");
  if (!saved_dir.isEmpty() && QDir::cleanPath(saved_dir) != QDir::cleanPath(file_dir) &&
      !places.old_workdir.isEmpty()) {
    const QString moved =
        QDir::cleanPath(QDir(file_dir).filePath(QDir(saved_dir).relativeFilePath(places.old_workdir)));
    if (QFileInfo(moved).isDir()) {
      places.workdir = moved;
      places.moved = true;
      return places;
    }
  }
  if (!places.old_workdir.isEmpty() && QFileInfo(places.old_workdir).isDir()) {
    places.workdir = places.old_workdir;
  } else {
    places.workdir = file_dir;
    // Falling back to the file's folder counts as a move only if a work directory had been saved.
    // The flag makes find() try the new place first, and needs old_workdir to work out relative
    // paths.
    places.moved = !places.old_workdir.isEmpty();
  }
  return places;
}

/// Job identifier -> control file, from a saved "pcrpatt" key; its folder is looked for anew when
/// the project moved. Only reads `p`.
std::map<QString, qx::PcrIO> saved_pcrs(const PreparedProject& p, const QString& key) {
  // An absent key and a JSON null both give an empty map. Text that cannot be parsed, or a record
  // pcr_from_json() rejects, throws; since this runs on a worker thread, the exception reaches
  // prepare() through the future.
  std::map<QString, qx::PcrIO> out;
  if (!p.has(key)) return out;
  const QByteArray text = p.utf8(key);
  const Json value = codec::parse_json(text);
  if (value.is_null()) return out;
  for (const auto& [job, saved] : value.items()) {
    qx::PcrIO pcr = qx::pcr_from_json(saved);
    if (p.places.moved && !pcr.path.empty()) {
      const QString found = p.places.find(QString::fromStdString(pcr.path));
      // If the file is not found in any place the saved path stays, so the control file is still
      // loaded with the project and not dropped.
      if (!found.isEmpty()) pcr.path = found.toStdString();
    }
    out.emplace(QString::fromStdString(job), std::move(pcr));
  }
  return out;
}

}  // namespace

// ---- prepare ----

PreparedProject ProjectState::prepare(const QString& path, bool accept_unverified) const {
  // Builds everything apply() needs without touching the window: the method is const and fills
  // only the returned object. File errors found by the ProjectFileReading constructor leave
  // directly; faults in the values go through the handlers at the end, which wait for the checksum
  // first.
  PreparedProject p;
  p.path = QFileInfo(path).absoluteFilePath();
  ProjectFileReading file(path, accept_unverified);
  p.values = file.take_values();
  const QString name = QFileInfo(path).fileName();
  QString key;  // the key being read, for the message
  // Records the key before parsing, so that an exception thrown by the parser or by the decoding
  // that follows can be reported with the right key. An absent key gives a null Json, which the
  // callers test for.
  auto json = [&](const QString& k) -> Json {
    key = k;
    if (!p.has(k)) return Json();
    const QByteArray bytes = p.utf8(k);
    return codec::parse_json(bytes);
  };
  try {
    // Must come before the worker starts: saved_pcrs() reads p.places there, and neither places
    // nor values may be changed until the worker is done.
    p.places = find_places(p);
    // The editors' control files are read beside the patterns: they need nothing of them.
    QString pcr_key;  // the key being read there, for the message
    // The worker refers to p and pcr_key, so both are declared before the future. If something
    // below throws, the destructor of a std::async future waits for the worker, and the references
    // stay valid until it has ended.
    auto pcrs = std::async(std::launch::async, [&p, &pcr_key] {
      std::pair<std::map<QString, qx::PcrIO>, std::map<QString, qx::PcrIO>> read;
      pcr_key = "qxmanual/pcrpatt";
      read.first = saved_pcrs(p, pcr_key);
      pcr_key = "qxauto/pcrpatt";
      read.second = saved_pcrs(p, pcr_key);
      return read;
    });

    // Patterns: entries whose files are all found are read; the others are listed and left out.
    if (const Json groups = json("toolbar/_output"); !groups.is_null()) {
      // Each group holds one pattern position across all entries: patterns[k] of group g is
      // pattern g of entry k. The loops below therefore take k for the entry and g for the pattern
      // within it.
      const QList<PatternGroup> saved = codec::json_groups(groups);
      const Json checks = json("toolbar/checks");
      const Json anchors = json("signals/anchors");
      const Json peaks = json("signals/peaks");
      // This value is decoded straight from its bytes and not through json(), so the key for the
      // error message is set by hand, then set back for the work on the groups.
      key = "signals/backgrounds";
      codec::NumberRows backgrounds = codec::json_number_rows(p.utf8("signals/backgrounds"));
      key = "toolbar/_output";
      int count = saved.isEmpty() ? 0 : saved.front().size();
      // Only entries present in every group can be rebuilt, so the shortest group sets the count:
      // groups of 5 and 4 patterns give 4 entries.
      for (const PatternGroup& g : saved) count = std::min(count, g.size());
      QList<PatternGroup> kept(saved.size());
      std::vector<int> kept_index;
      for (int k = 0; k < count; ++k) {
        // Holds two paths per group, pattern then irf, so group g finds its own at 2*g and 2*g+1.
        // Empty names are appended as well to keep these positions.
        QStringList files;
        bool found = true;
        for (const PatternGroup& g : saved) {
          for (const QString& file : {g.patterns[k], g.irf[k]}) {
            if (file.isEmpty()) {
              files << file;
              continue;
            }
            const QString where = p.places.find(file);
            if (where.isEmpty()) {
              p.missing << file;
              // The search goes on after a missing file, so that the user is told of every missing
              // file of the entry and not just the first.
              found = false;
            }
            files << where;
          }
        }
        if (!found) continue;
        // Remembers which saved row each kept entry came from. With four saved entries and entry 1
        // missing it holds 0, 2, 3, and the anchors, peaks, backgrounds and checks are looked up
        // by these saved numbers.
        kept_index.push_back(k);
        for (qsizetype g = 0; g < saved.size(); ++g) {
          const PatternGroup& from = saved[g];
          PatternGroup& to = kept[g];
          to.patterns << files[2 * g];
          to.irf << files[2 * g + 1];
          to.fmt << from.fmt[k];
          to.res << from.res[k];
          to.wavelength << from.wavelength[k];
          to.radiation << from.radiation[k];
          to.geometry << from.geometry[k];
          to.option_ilo << from.option_ilo[k];
        }
      }
      if (!kept_index.empty()) {
        // A failure here lies in the pattern files, not in the project, so it is turned into a
        // ProjectFileError; otherwise the handler below would blame the current key and call the
        // project damaged.
        try {
          p.entries = read_entries(kept);
        } catch (const std::exception& e) {
          throw ProjectFileError(
              (name + " names pattern files that cannot be read:\n\n" + QString::fromUtf8(e.what()))
                  .toStdString());
        }
        p.groups = kept;
        for (std::size_t e = 0; e < p.entries.size(); ++e) {
          // Relies on read_entries() giving one entry per kept row, in the same order.
          const auto k = static_cast<std::size_t>(kept_index[e]);
          // The saved row and cell of entry k, pattern g, or null.
          const auto saved_row = [k](const Json& all) {
            return all.is_array() && k < all.size() ? &all[k] : nullptr;
          };
          const Json *a = saved_row(anchors), *pk = saved_row(peaks), *c = saved_row(checks);
          std::vector<std::vector<double>>* b = k < backgrounds.size() ? &backgrounds[k] : nullptr;
          std::vector<int> row;
          for (std::size_t g = 0; g < p.entries[e].size(); ++g) {
            qx::DiffractionSignal& pattern = p.entries[e][g];
            // Rows may be absent, short or of another type, so a cell is reached only after these
            // checks. Null means nothing was saved for that pattern, and it keeps what was read
            // from its file.
            const auto cell = [g](const Json* r) {
              return r && r->is_array() && g < r->size() ? &(*r)[g] : nullptr;
            };
            key = "signals/anchors";
            if (const Json* t = cell(a); t && !t->is_null()) pattern.anchor_points = codec::json_table(*t);
            key = "signals/peaks";
            if (const Json* t = cell(pk); t && !t->is_null()) pattern.peaks = codec::json_table(*t);
            std::vector<double> background = b && g < b->size() ? std::move((*b)[g]) : std::vector<double>();
            // A saved background is used only if it has one value per data row. None saved, or a
            // data file whose length has changed since, leads to a new one, worked out after the
            // saved anchor points have been set.
            if (background.size() == static_cast<std::size_t>(pattern.diffraction.rows())) {
              pattern.background = std::move(background);
            } else {
              pattern.get_background_manual();
            }
            key = "toolbar/checks";
            const Json* check = cell(c);
            // Only the integer 1 counts as checked; a missing cell, true or any other value gives
            // 0. One number per pattern is pushed, so the row keeps the width of the entry.
            row.push_back(check && check->is_number_integer() && check->get<int>() == 1 ? 1 : 0);
          }
          p.checks.push_back(row);
        }
        const int saved_entry = p.text("toolbar/pattern").toInt();
        // Translates the saved entry number to its place among the kept ones: with 0, 2, 3 kept,
        // saved entry 2 is shown as entry 1. If the shown entry was left out, the first one is
        // taken.
        const auto shown = std::find(kept_index.begin(), kept_index.end(), saved_entry);
        p.toolbar_entry = shown == kept_index.end() ? 0 : static_cast<int>(shown - kept_index.begin());
        p.toolbar_pattern = p.text("toolbar/npatt");
      }
    }

    // Materials.
    if (p.has("mainwindow/querymaterials")) {
      const QString saved = p.text("mainwindow/querymaterials");
      p.cif_folder = p.places.find(saved);
      if (p.cif_folder.isEmpty()) p.missing << saved + " (folder of CIF files)";
    }
    // The selection is parsed even when the CIF folder was not found, so damaged text is still
    // reported, but it is decoded and used only together with its folder.
    if (const Json selection = json("mainwindow/selectedmaterials");
        !selection.is_null() && !p.cif_folder.isEmpty())
      p.selection = codec::json_column_table(selection);

    // Panels.
    p.search_fields = json("qxsearch/fields");
    if (const Json e = json("qxsearch/excluded"); !e.is_null()) {
      // Called only for its checks, the result is dropped: unreadable regions must fail here,
      // while the window is still unchanged, and not later in set_excluded().
      codec::json_regions(e.at("regions"));
      p.search_excluded = e;
    }
    try {
      // Waits for the worker and rethrows its exception, if any. Only after this is pcr_key free
      // to be read from this thread, and it then names the key the worker stopped at.
      std::tie(p.manual_pcrs, p.auto_pcrs) = pcrs.get();
    } catch (const std::exception&) {
      key = pcr_key;
      throw;
    }
    if (const Json phases = json("qxauto/pattphase"); phases.is_object())
      for (const auto& [job, list] : phases.items())
        p.auto_phases[QString::fromStdString(job)] = codec::json_texts(list);
    p.auto_fields = json("qxauto/fields");
    if (const Json e = json("qxauto/excluded"); !e.is_null()) {
      codec::json_regions(e.at("regions"));
      p.auto_excluded = e;
    }
    if (const Json tree = json("qxauto/paramtree"); !tree.is_null())
      p.parameter_tree = codec::json_parameter_tree(tree);
    p.workflow = json("qxauto/workflow");
    // Thrown inside the try block, so the handler below reports it with the key "qxauto/workflow"
    // set by json() just before.
    if (!p.workflow.is_null() && !p.workflow.is_object()) throw std::invalid_argument("a workflow record");
    const Json constraints = json("qxauto/constraintfields");
    const Json restraints = json("qxauto/restraintfields");
    const Json limits = json("qxauto/limitfields");
    key = "qxauto/constraintfields";
    // Absent lists are passed as empty arrays, so a project without constraints, restraints or
    // limits still gives a valid set of relations.
    p.relations = codec::json_relations(constraints.is_null() ? Json::array() : constraints,
                                        restraints.is_null() ? Json::array() : restraints,
                                        limits.is_null() ? Json::array() : limits);
    for (auto [k, target] :
         {std::pair{"qxauto/lebailconst", &p.lebail_const}, {"qxauto/lebailmode", &p.lebail_mode}})
      if (const Json m = json(k); m.is_object())
        for (const auto& [phase, on] : m.items()) (*target)[QString::fromStdString(phase)] = on.get<bool>();

    // Results.
    if (p.has("mainwindow/currentpath")) {
      const QString saved = p.text("mainwindow/currentpath");
      p.results_path = p.places.find(saved);
      if (p.results_path.isEmpty()) p.missing << saved + " (results folder)";
    }
    if (const Json tree = json("mainwindow/resulttree"); !tree.is_null())
      p.results_tree = codec::json_tree_value(tree);
  } catch (const ProjectFileError&) {
    // If the checksum does not match, confirm() throws its own error in place of this one: the
    // fault in the values is then just a result of the damage.
    file.confirm();
    throw;
  } catch (const std::exception& e) {
    file.confirm();
    throw ProjectFileError((name + " is damaged: the value of \"" + key + "\" cannot be read (" +
                            QString::fromUtf8(e.what()) + ").")
                               .toStdString());
  }
  // Last step before anything is handed out; until here the values have served only for preparing,
  // as ProjectFileReading demands.
  file.confirm();
  return p;
}

// ---- apply ----

QStringList ProjectState::apply(PreparedProject p) {
  // The order matters: apply_patterns() resets the manual and automatic panels, so they can be
  // filled only after it, and apply_results() sets the results path that apply_patterns() clears.
  state_.parts.explorer->set_filesystem(p.places.workdir);
  apply_patterns(p);
  apply_materials(p);
  apply_search(p);
  apply_manual(p);
  apply_auto(p);
  apply_results(p);
  state_.notifier.actions_changed();
  // Done at the end because apply_materials() can add to the list, and because several entries may
  // name the same missing file, for instance a shared irf.
  p.missing.removeDuplicates();
  return p.missing;
}

void ProjectState::apply_patterns(PreparedProject& p) {
  PatternWorkspace* ws = state_.parts.workspace;
  Toolbar* toolbar = ws->toolbar();
  // Results of the previous project must not stay attached to the new patterns; apply_results()
  // sets the path again if the saved folder was found.
  state_.results_path = {};
  QStringList radiations;
  // The first kept entry stands for its group; value(0) gives an empty string for a group without
  // entries instead of failing.
  for (const PatternGroup& group : p.groups) radiations << group.radiation.value(0);
  state_.parts.manual_panel->set_radiation(radiations);
  state_.parts.auto_panel->set_radiation(radiations);
  state_.parts.manual_panel->reset_all();
  state_.parts.auto_panel->reset_all();
  // Reached when the project has no patterns or none of its entries could be kept. The panels have
  // been reset by then, so the old project's patterns and toolbar go too.
  if (p.entries.empty()) {
    ws->set_entries({});
    toolbar->clear_toolbar();
    state_.notifier.pattern_actions_cleared();
    return;
  }
  ws->set_entries(std::move(p.entries));
  if (CheckTableWidget* grid = toolbar->grid()) {
    // Keeps the grid silent while the boxes are set one by one; the single cellChecked sent after
    // this block, once the blocker is gone, stands for them all.
    const QSignalBlocker blocker(grid);
    for (std::size_t r = 0; r < p.checks.size(); ++r)
      for (std::size_t c = 0; c < p.checks[r].size(); ++c)
        if (QCheckBox* box = grid->box(static_cast<int>(r), static_cast<int>(c)); box && p.checks[r][c] == 1)
          box->setChecked(true);
  }
  if (toolbar->grid()) emit toolbar->grid()->cellChecked(true);
  bool number = false;
  const int pattern = p.toolbar_pattern.toInt(&number);
  // Counted in the workspace because p.entries has been moved from. A saved pattern number that is
  // no number or not below this count falls back to 0.
  const int count = static_cast<int>(ws->entries().front().size());
  toolbar->update_combo(std::max(0, p.toolbar_entry),
                        number && pattern >= 0 && pattern < count ? pattern : 0);
}

void ProjectState::apply_materials(PreparedProject& p) {
  if (!p.cif_folder.isEmpty()) {
    state_.cif_folder = p.cif_folder;
    // The folder exists, since find() returned it, but it may still fail to load; it is then
    // reported with the missing items while the rest of the project goes on loading.
    if (!state_.parts.materials->update_summary(true)) p.missing << p.cif_folder + " (folder of CIF files)";
  }
  state_.parts.filter_field->setText(p.text("mainwindow/queryfilter"));
  if (p.selection) {
    state_.selection_table = *p.selection;
    state_.has_selection_table = true;
    state_.selection_model->reset();
  }
}

namespace {

// Text that is no number, or an index outside the current items, leaves the combo as it is. The
// items must therefore be in place before this is called.
void set_combo(QComboBox* combo, const QString& saved) {
  bool number = false;
  const int index = saved.toInt(&number);
  if (number && index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
}

void set_excluded(QWidget* panel, const std::optional<Json>& saved) {
  auto* editor = panel->findChild<ExcludeTabWidget*>();
  // Without a saved record the editor keeps its current content; the clearing below happens only
  // when there is something to replace it.
  if (!editor || !saved) return;
  editor->ranges_view->clear();
  editor->regions.clear();
  if (saved->contains("max_patt")) editor->max_patt = saved->at("max_patt").get<int>();
  editor->load_regions(codec::json_regions(saved->at("regions")));
  const std::string npatt = saved->value("npatt", std::string());
  if (!npatt.empty()) {
    editor->patt_num->setText(QString::fromStdString(npatt));
    editor->enable_buttons();
  }
}

}  // namespace

void ProjectState::apply_search(const PreparedProject& p) {
  SearchParams* search = state_.parts.search_panel;
  const auto* excluded = search->findChild<ExcludeTabWidget*>();
  set_panel_fields(search, p.search_fields, {excluded});
  // The background mode and the fields with keys of their own are set after the general panel
  // fields, so these keys have the last word. Absent keys leave the widgets alone.
  if (p.has("qxsearch/backgroundmode"))
    set_combo(search->background_combo, p.text("qxsearch/backgroundmode"));
  for (const auto& [key, field] : search_field_keys(*search))
    if (p.has("qxsearch/" + key)) field->setText(p.text("qxsearch/" + key));
  set_excluded(search, p.search_excluded);
}

void ProjectState::apply_manual(PreparedProject& p) {
  ManualParams* manual = state_.parts.manual_panel;  // emptied with the patterns; choosers kept
  manual->pattern_pcrs = std::move(p.manual_pcrs);
  {
    // The control files are in place before the combo moves, and its signal is held back so that
    // change_pcr_view() runs once, below, also when the index did not change.
    const QSignalBlocker blocker(manual->pattern_combo);
    set_combo(manual->pattern_combo, p.text("qxmanual/currentcombo"));
  }
  manual->change_pcr_view();
  manual->enable_run_button();
}

void ProjectState::apply_auto(PreparedProject& p) {
  AutoRietveld* automatic = state_.parts.auto_panel;
  const auto* excluded = automatic->findChild<ExcludeTabWidget*>();
  automatic->pattern_phase = std::move(p.auto_phases);
  automatic->pattern_pcrs = std::move(p.auto_pcrs);
  {
    const QSignalBlocker blocker(automatic->pattern_combo);
    set_combo(automatic->pattern_combo, p.text("qxauto/currentcombo"));
  }
  set_panel_fields(automatic, p.auto_fields, {excluded, automatic->pattern_combo});
  if (p.has("qxauto/backgroundmode")) set_combo(automatic->background_combo, p.text("qxauto/backgroundmode"));
  for (const auto& [key, field] : auto_field_keys(*automatic))
    if (p.has("qxauto/" + key)) field->setText(p.text("qxauto/" + key));
  set_excluded(automatic, p.auto_excluded);
  // The check state is saved as a number, where 2 is Qt::Checked; any other number, and text that
  // is no number, unticks the box.
  if (p.has("qxauto/sequential"))
    automatic->sequential_check->setCheckState(p.text("qxauto/sequential").toInt() == 2 ? Qt::Checked
                                                                                        : Qt::Unchecked);
  if (p.parameter_tree) automatic->parameter_tree = std::move(*p.parameter_tree);
  if (p.workflow.is_object()) automatic->workflow_commands.record = p.workflow;
  automatic->relations = p.relations;
  for (auto [saved, actions] :
       {std::pair{&p.lebail_const, &automatic->lebail_const}, {&p.lebail_mode, &automatic->lebail_mode}}) {
    for (const auto& [phase, on] : *saved) {
      // The actions of a phase must exist before at(phase) is used, which throws for an unknown
      // key. Phases saved as off get their actions as well, but are not ticked.
      automatic->make_lebail_actions(phase);
      if (on) actions->at(phase)->setChecked(true);
    }
  }
  // The models are set up last, when the phases, control files, parameter tree, workflow and
  // relations they may show are all in place.
  automatic->set_model_patterns();
  automatic->set_model_parameters();
  automatic->set_model_workflow();
  automatic->enable_duplicate_button();
}

void ProjectState::apply_results(const PreparedProject& p) {
  state_.parts.runs->run_number = p.text("mainwindow/runnum").toInt();
  ResultsArea* results = state_.parts.results_area;
  QTabWidget* graphs = state_.parts.graph_tabs;
  QTabWidget* materials = state_.parts.materials_tabs;
  // Only the exact text "true" counts, the form in which a bool is written; an absent key gives
  // false, so the tab stays hidden.
  auto flag = [&](const char* key) { return p.text(key) == "true"; };
  if (!p.results_path.isEmpty()) {
    state_.results_path = p.results_path;
    const QStringList problems = results->obtain_all_results();
    // Problems with some of the results do not rule out the rest: the folder counts as readable as
    // long as at least one result was collected.
    const bool readable = problems.isEmpty() || !results->collection.empty();
    results->populate_tableresults();
    results->plot_current_prf();
    if (p.results_tree && readable) {
      QStringList folders;
      const QDir run(p.results_path);
      for (const QString& sub : run.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders << run.filePath(sub);
      results->summary()->load_tree_dict(*p.results_tree);
      results->summary()->fill_results_database(folders);
      results->summary()->plot_checked_results();
    }
    set_tab_shown(graphs, "Prf Data", readable && flag("mainwindow/prftab"));
    set_tab_shown(graphs, "Summary", readable && flag("mainwindow/summarytab"));
    set_tab_shown(materials, "Results", readable && flag("mainwindow/resulttab"));
  } else {
    for (const char* tab : {"Prf Data", "Summary"}) set_tab_shown(graphs, tab, false);
    set_tab_shown(materials, "Results", false);
  }
  state_.notifier.actions_changed();
  auto focus = [&](QTabWidget* tabs, const char* key) {
    bool number = false;
    const int index = p.text(key).toInt(&number);
    // Runs after the tabs have been shown or hidden, because a hidden tab must not be brought to
    // the front, for example "Summary" when the results folder was not found.
    if (number && index >= 0 && index < tabs->count() && tabs->isTabVisible(index))
      tabs->setCurrentIndex(index);
  };
  focus(materials, "mainwindow/materfocus");
  focus(graphs, "mainwindow/graphfocus");
  focus(state_.parts.utility_tabs, "mainwindow/utilsfocus");
  if (p.has("mainwindow/protocolframes")) {
    const QByteArray saved = p.utf8("mainwindow/protocolframes");
    // Parsed without exceptions: the window has already been changed, and the frames are a minor
    // matter. Bad text gives a discarded value, which is not an array, so the loop below does
    // nothing.
    const Json frames = Json::parse(saved.begin(), saved.end(), nullptr, false);
    const auto list = state_.parts.protocol_frames;
    for (int i = 0; i < list.size() && frames.is_array() && i < static_cast<int>(frames.size()); ++i) {
      const bool open =
          frames[static_cast<std::size_t>(i)].is_boolean() && frames[static_cast<std::size_t>(i)].get<bool>();
      // click() flips the button and also sends its clicked signal, as a user's click would, so it
      // is used only where the state differs; otherwise it would turn a correct frame the wrong
      // way.
      if (open != list[i]->toggle_button->isChecked()) list[i]->toggle_button->click();
    }
  }
}

// ---- load ----

bool ProjectState::load(const QString& path) {
  PreparedProject project;
  try {
    // The inner try deals only with a failed checksum. The second prepare() runs within the outer
    // try, so a fault found on that reading ends in the same message as any other.
    try {
      project = prepare(path);
    } catch (const ProjectUnverifiedError& e) {
      const auto answer =
          question(state_.parts.window, "Load",
                   QString::fromUtf8(e.what()) +
                       "\n\nLoad it anyway? Every value is used as it stands in the file; check the project "
                       "before you save over it.",
                   QMessageBox::Yes | QMessageBox::No);
      if (answer != QMessageBox::Yes) return false;
      project = prepare(path, true);
    }
  } catch (const std::exception& e) {
    critical(
        state_.parts.window, "Critical",
        "The project could not be loaded:\n\n" + QString::fromUtf8(e.what()) + "\n\nNothing was changed.");
    return false;
  }
  // Copied before the project is moved into apply().
  const QString file = project.path;
  const QStringList missing = apply(std::move(project));
  state_.project_file = file;
  // Comes after apply(), so that the changes made by filling the widgets are not taken for edits
  // of the user.
  mark_unchanged();
  state_.parts.window->statusBar()->showMessage("Project loaded from " + file);
  if (!missing.isEmpty()) {
    warning(state_.parts.window, "Warning",
            "The project was loaded from " + file +
                ", but these files or folders were not found; what needs them was left out:\n\n      - " +
                missing.join("\n      - "));
  }
  return true;
}

}  // namespace qxgui
