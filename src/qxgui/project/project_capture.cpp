// Saving: the window state as project keys.
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QTabWidget>

#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/project/project_codec.h"
#include "qxgui/project/project_fields.h"
#include "qxgui/project/project_state.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/collapsable.h"
#include "qxgui/widgets/tab_visibility.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {
namespace codec = project_codec;

namespace {

// Gathers the state of the window into an ordered list of keys and values, compares it with an
// earlier one and writes it to a project file. capture() reads the workspace, panels and tabs and
// has the codec turn structured state into JSON text, with a JSON null stored as an invalid
// QVariant. mark_unchanged() keeps one capture as the reference, changed() holds a new capture
// against it, and save() fills in the project folder before writing. Equal state must therefore
// give the same keys in the same order, or closing would see a change.
QVariant json_value(const Json& value) {
  if (value.is_null()) return QVariant();
  const std::string text = value.dump();
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Turns entries of patterns into one group per pattern position: two entries of three patterns
// give three groups whose lists hold two elements each. The first entry sets the number of groups.
QList<PatternGroup> groups_of(const std::vector<std::vector<qx::DiffractionSignal>>& entries) {
  QList<PatternGroup> groups;
  if (entries.empty()) return groups;
  groups.resize(static_cast<qsizetype>(entries.front().size()));
  for (const auto& entry : entries) {
    // Patterns beyond the first entry's count are left out, and a shorter entry adds nothing to
    // the later groups. Each pass appends to all the lists of a group together, which keeps them
    // aligned as json_groups() requires.
    for (std::size_t g = 0; g < entry.size() && g < static_cast<std::size_t>(groups.size()); ++g) {
      const qx::DiffractionSignal& p = entry[g];
      PatternGroup& group = groups[static_cast<qsizetype>(g)];
      group.patterns << QString::fromStdString(p.filename);
      group.irf << QString::fromStdString(p.irf);
      group.fmt << QString::fromStdString(p.fmt);
      group.res << QString::fromStdString(p.irf_res);
      group.wavelength << p.wavelength;
      group.radiation << QString::fromStdString(p.radiation);
      group.geometry << QString::fromStdString(p.geometry);
      group.option_ilo << p.option_ilo;
    }
  }
  return groups;
}

/// Job identifier -> the control file's JSON form, put together as text (no second parse).
QVariant pcrs_value(const std::map<QString, qx::PcrIO>& pcrs) {
  std::string text = "{";
  for (const auto& [job, pcr] : pcrs) {
    // Only the opening brace has length 1, so no comma goes before the first member, and an empty
    // map gives {}.
    if (text.size() > 1) text += ',';
    // Dumping the job through Json quotes and escapes it as a key. The value is inserted as it is,
    // so pcr_json_text() must return complete JSON.
    text += Json(job.toStdString()).dump() + ':' + qx::pcr_json_text(pcr);
  }
  text += '}';
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A panel without an ExcludeTabWidget gives null, which json_value() stores as an invalid
// QVariant.
Json excluded_json(const QWidget* panel) {
  const auto* editor = panel->findChild<ExcludeTabWidget*>();
  if (!editor) return Json();
  return {{"regions", codec::regions_json(editor->regions)},
          {"max_patt", editor->max_patt},
          {"npatt", editor->patt_num->text().toStdString()}};
}

}  // namespace

// The window becomes the QObject parent, so Qt deletes this object along with it.
ProjectState::ProjectState(WindowState& state) : QObject(state.parts.window), state_(state) {}

// Exceptions pass through to the caller; dump(), for one, throws on text that is not valid UTF-8.
// mark_unchanged() and changed() catch them, while save() lets them out.
ProjectValues ProjectState::capture() const {
  ProjectValues v;
  auto text = [&](const QString& key, const QString& value) { v.emplace_back(key, value); };
  auto index = [&](const QString& key, int value) { v.emplace_back(key, value); };
  // Flags are stored as the texts true and false, not as a boolean QVariant.
  auto flag = [&](const QString& key, bool value) { v.emplace_back(key, value ? "true" : "false"); };
  auto json = [&](const QString& key, const Json& value) { v.emplace_back(key, json_value(value)); };
  auto tab_index = [](const QTabWidget* tabs) { return tabs->currentIndex(); };

  text("mainwindow/workdir", state_.work_directory);
  text("mainwindow/projectdir", QString());  // filled in by save()
  PatternWorkspace* ws = state_.parts.workspace;
  Toolbar* toolbar = ws->toolbar();
  const auto& entries = ws->entries();
  json("toolbar/_output", entries.empty() ? Json() : codec::groups_json(groups_of(entries)));
  json("toolbar/checks", entries.empty() ? Json() : Json(toolbar->checked_code));
  text("toolbar/npatt", toolbar->patt_num->text());
  index("toolbar/pattern", toolbar->current_entry());
  // Without entries the three signals keys are left out altogether, so the number of keys depends
  // on the state.
  if (!entries.empty()) {
    Json anchors = Json::array(), peaks = Json::array();
    // Holds pointers to the backgrounds inside the entries, not copies, so the entries must stay
    // untouched until number_rows_text() has run at the end of this block.
    codec::NumberRowRefs backgrounds;
    for (const auto& entry : entries) {
      Json a = Json::array(), p = Json::array();
      auto& b = backgrounds.emplace_back();
      for (const auto& pattern : entry) {
        // A pattern without points still adds a null, so the patterns after it keep their
        // position. The peaks and the background below follow the same rule.
        a.push_back(pattern.anchor_points.rows() ? codec::table_json(pattern.anchor_points) : Json());
        p.push_back(pattern.peaks.rows() ? codec::table_json(pattern.peaks) : Json());
        b.push_back(pattern.background.empty() ? nullptr : &pattern.background);
      }
      anchors.push_back(a);
      peaks.push_back(p);
    }
    json("signals/anchors", anchors);
    json("signals/peaks", peaks);
    // number_rows_text() already returns finished JSON bytes, so they are added directly instead
    // of going through the json helper.
    v.emplace_back("signals/backgrounds", codec::number_rows_text(backgrounds));
  }
  v.emplace_back("mainwindow/querymaterials", state_.cif_folder.isEmpty() ? QVariant() : state_.cif_folder);
  text("mainwindow/queryfilter", state_.parts.filter_field->text());
  json("mainwindow/selectedmaterials",
       state_.has_selection_table ? codec::column_table_json(state_.selection_table) : Json());

  SearchParams* search = state_.parts.search_panel;
  const auto* search_excluded = search->findChild<ExcludeTabWidget*>();
  json("qxsearch/fields", panel_fields(search, {search_excluded}));
  index("qxsearch/backgroundmode", search->background_combo->currentIndex());
  for (const auto& [key, field] : search_field_keys(*search)) text("qxsearch/" + key, field->text());
  json("qxsearch/excluded", excluded_json(search));
  text("qxsearch/npatt", search_excluded ? search_excluded->patt_num->text() : QString());

  ManualParams* manual = state_.parts.manual_panel;
  v.emplace_back("qxmanual/pcrpatt", pcrs_value(manual->pattern_pcrs));
  index("qxmanual/currentcombo", manual->pattern_combo->currentIndex());

  AutoRietveld* automatic = state_.parts.auto_panel;
  const auto* auto_excluded = automatic->findChild<ExcludeTabWidget*>();
  Json phases = Json::object();
  for (const auto& [job, list] : automatic->pattern_phase)
    phases[job.toStdString()] = codec::texts_json(list);
  json("qxauto/pattphase", phases);
  v.emplace_back("qxauto/pcrpatt", pcrs_value(automatic->pattern_pcrs));
  index("qxauto/currentcombo", automatic->pattern_combo->currentIndex());
  index("qxauto/backgroundmode", automatic->background_combo->currentIndex());
  json("qxauto/fields", panel_fields(automatic, {auto_excluded, automatic->pattern_combo}));
  for (const auto& [key, field] : auto_field_keys(*automatic)) text("qxauto/" + key, field->text());
  json("qxauto/excluded", excluded_json(automatic));
  // Stored as the number of the Qt check state, so a ticked box gives 2 and a partly ticked one 1.
  index("qxauto/sequential", static_cast<int>(automatic->sequential_check->checkState()));
  text("qxauto/npatt", auto_excluded ? auto_excluded->patt_num->text() : QString());
  json("qxauto/paramtree", codec::parameter_tree_json(automatic->parameter_tree));
  json("qxauto/workflow", automatic->workflow_commands.record);
  const Relations& relations = automatic->relations;
  // Generic because the three relation lists pair their names with different types; only the names
  // are kept.
  auto names = [](const auto& list) {
    QStringList out;
    for (const auto& entry : list) out << entry.first;
    return codec::texts_json(out);
  };
  json("qxauto/restraintactions", names(relations.restraint_fields));
  json("qxauto/constraintactions", names(relations.constraint_fields));
  json("qxauto/limitactions", names(relations.limit_fields));
  // The codes are worked out anew from the relations at every capture, so they belong to the
  // fields stored beside them.
  const RelationCodes codes = generate_codes(relations);
  json("qxauto/restraintfields", codec::restraint_fields_json(relations));
  json("qxauto/restraintcodes", codec::restraint_codes_json(codes));
  json("qxauto/constraintfields", codec::constraint_fields_json(relations));
  json("qxauto/constraintcodes", codec::constraint_codes_json(codes));
  json("qxauto/limitfields", codec::limit_fields_json(relations));
  json("qxauto/limitcodes", codec::limit_codes_json(codes));
  auto checked = [](const std::map<QString, QAction*>& actions) {
    Json out = Json::object();
    for (const auto& [phase, action] : actions) out[phase.toStdString()] = action->isChecked();
    return out;
  };
  json("qxauto/lebailconst", checked(automatic->lebail_const));
  json("qxauto/lebailmode", checked(automatic->lebail_mode));

  v.emplace_back("mainwindow/currentpath", state_.results_path.isEmpty() ? QVariant() : state_.results_path);
  index("mainwindow/runnum", state_.parts.runs->run_number);
  flag("mainwindow/prftab", tab_shown(state_.parts.graph_tabs, "Prf Data"));
  flag("mainwindow/summarytab", tab_shown(state_.parts.graph_tabs, "Summary"));
  flag("mainwindow/resulttab", tab_shown(state_.parts.materials_tabs, "Results"));
  // No tree and a tree value of kind None both end up as null.
  const std::optional<TreeValue> tree = state_.parts.results_area->summary()->get_dict_all();
  json("mainwindow/resulttree", tree ? codec::tree_value_json(*tree) : Json());
  index("mainwindow/materfocus", tab_index(state_.parts.materials_tabs));
  index("mainwindow/graphfocus", tab_index(state_.parts.graph_tabs));
  index("mainwindow/utilsfocus", tab_index(state_.parts.utility_tabs));
  // The states are stored by position alone, so their meaning depends on the order of
  // protocol_frames.
  Json frames = Json::array();
  for (const CollapsableProtocol* frame : state_.parts.protocol_frames)
    frames.push_back(frame->toggle_button->isChecked());
  json("mainwindow/protocolframes", frames);
  return v;
}

void ProjectState::mark_unchanged() {
  try {
    unchanged_ = capture();
  } catch (const std::exception&) {
    unchanged_.reset();  // unknown: closing will ask
  }
}

// Answers true whenever equality cannot be shown: without a reference, or when the capture throws.
// Each call with a reference builds a complete capture, so its cost grows with the loaded data.
bool ProjectState::changed() const {
  if (!unchanged_) return true;
  try {
    return capture() != *unchanged_;
  } catch (const std::exception&) {
    return true;
  }
}

void ProjectState::save(const QString& path) const {
  // A capture that throws leaves here, before write_project_file() is reached.
  ProjectValues values = capture();
  // Only this local copy gets the folder. The reference and later captures both keep the empty
  // text, so the project folder never counts as a change. Saving does not renew the reference
  // either; that takes a call of mark_unchanged().
  for (auto& [key, value] : values)
    if (key == "mainwindow/projectdir") value = QFileInfo(path).absolutePath();
  write_project_file(path, values);
}

}  // namespace qxgui
