/*
 * Copies background points into the control files held by the automatic editor, taken either from
 * the anchor points of the workspace's patterns or from point files picked by the user. The free
 * functions work out which menu items apply and shape points into three-column tables, and the
 * class connects them to the menu. Both load actions look up each selected job through job_target,
 * which refuses a control file whose pattern count differs from the entry, and edit a copy before
 * storing it. Loading from patterns stores all jobs or none, while loading from files stores after
 * each file.
 */
#include "qxgui/workspace/patternworkspace_backgrounds.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <stdexcept>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {

namespace {

const char* kReplaceFailed =
    "ERROR: Background points could not be replaced into patterns loaded to AutoRietveld";

// A points background in a control file needs three rows; fewer would read back as "no background".
constexpr Eigen::Index kMinBackgroundRows = 3;

/// Every pattern's anchors, less the first and the last, make a points background.
bool has_anchor_background(const PatternEntry& entry) {
  // The row count is signed, so a pattern without anchors gives -2 and fails instead of wrapping
  // round. Five anchors leave three inner ones and pass, four leave two and fail. An entry without
  // patterns passes, as all_of is true on an empty range.
  return std::all_of(entry.begin(), entry.end(), [](const qx::DiffractionSignal& p) {
    return p.anchor_points.rows() - 2 >= kMinBackgroundRows;
  });
}

/// A control file laid out for another number of patterns would have one background written over
/// another.
void check_pattern_count(const qx::PcrIO& pcr, const PatternEntry& patterns) {
  // Pattern i of the entry is written to pattern i of the control file, so equal counts are what
  // makes the index valid on both sides.
  if (pcr.get_patt_num() != static_cast<int>(patterns.size())) {
    throw std::runtime_error("The control file does not hold one pattern per pattern of its entry");
  }
}

QString job_list(const QStringList& jobs) {
  QStringList lines;
  for (const QString& job : jobs) lines << " - " + job;
  return lines.join('\n');
}

}  // namespace

EntryRange sequential_range(const QList<int>& checked, int entry_count) {
  // Must come first: minmax_element on an empty list gives end iterators, which may not be
  // dereferenced. The default range (0 to -1) counts as empty.
  if (checked.isEmpty()) return {};
  // The order of checking does not matter, and unchecked entries in between are included: 4, 1, 2
  // gives 1 to 4. A single checked 2 among six entries gives 2 to 5.
  const auto [low, high] = std::minmax_element(checked.begin(), checked.end());
  if (checked.size() == 1) return {*low, entry_count - 1};
  return {*low, *high};
}

std::optional<std::size_t> entry_of_job(const std::vector<PatternEntry>& entries, const QString& job) {
  // The first match wins if two entries share an identifier.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (job_identifier(entries[k]) == job) return k;
  }
  return std::nullopt;
}

BackgroundMenuState background_menu_state(const std::vector<PatternEntry>& entries,
                                          const QStringList& selected_jobs, const QList<int>& checked,
                                          bool sequential_mode) {
  BackgroundMenuState state;
  state.any_selected = !selected_jobs.isEmpty();
  state.from_patterns = state.any_selected;
  for (const QString& job : selected_jobs) {
    const auto entry = entry_of_job(entries, job);
    // One job that is unknown or short of anchors turns the item off for the whole selection. The
    // order of the tests matters, because entry may be dereferenced only once it is known to hold
    // a value.
    state.from_patterns = state.from_patterns && entry && has_anchor_background(entries[*entry]);
  }
  const EntryRange range = sequential_range(checked, static_cast<int>(entries.size()));
  // Both bounds are checked against the entries before the loop below uses them as indexes. A
  // single checked index past the end, such as 7 with five entries, already gives the empty range
  // 7 to 4.
  state.sequential = state.any_selected && sequential_mode && !range.empty() && range.first >= 0 &&
                     range.last < static_cast<int>(entries.size());
  // Stops at the first entry without enough anchors, and does not start when the range was
  // rejected above.
  for (int k = range.first; state.sequential && k <= range.last; ++k) {
    state.sequential = has_anchor_background(entries[static_cast<std::size_t>(k)]);
  }
  return state;
}

qx::PcrTable anchor_background_table(const qx::PointTable& anchors) {
  // Without the lower limit of 0, fewer than two anchors would give a negative count that turns
  // into a huge size_t in the table's constructor.
  const Eigen::Index inner = std::max<Eigen::Index>(anchors.rows() - 2, 0);
  qx::PcrTable table(static_cast<std::size_t>(inner), 3);
  for (Eigen::Index r = 0; r < inner; ++r) {
    // Row r takes anchor r + 1, which skips the first; the row count already leaves out the last.
    table.at(static_cast<std::size_t>(r), 0) = anchors(r + 1, 0);
    table.at(static_cast<std::size_t>(r), 1) = anchors(r + 1, 1);
  }
  return table;
}

std::optional<qx::PcrTable> read_bgr_table(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    throw std::runtime_error("Cannot open " + path.toStdString());
  }
  // A run of blanks and commas counts as one separator, so "1.0, 2.0" has two fields, and
  // "1.0,,2.0" also has two rather than an empty one in the middle.
  static const QRegularExpression separators("[\\s,]+");
  std::vector<std::vector<double>> rows;
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  for (const QString& raw : lines) {
    // Trimming also removes a carriage return at the line's end. The empty test has to precede
    // front(), which needs at least one character.
    const QString line = raw.trimmed();
    if (line.isEmpty() || QStringLiteral("#!/@$").contains(line.front())) continue;
    std::vector<double> row;
    for (const QString& field : line.split(separators, Qt::SkipEmptyParts)) {
      bool ok = false;
      row.push_back(field.toDouble(&ok));
      // One field that is not a number rejects the whole file, so a column heading without a
      // comment mark makes it unreadable here.
      if (!ok) return std::nullopt;
    }
    // Rows must all be as wide as the first one.
    if (!rows.empty() && row.size() != rows.front().size()) return std::nullopt;
    rows.push_back(std::move(row));
  }
  if (rows.empty() || rows.front().size() < 2) return std::nullopt;
  qx::PcrTable table(rows.size(), 3);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    table.at(r, 0) = rows[r][0];
    table.at(r, 1) = rows[r][1];
  }
  return table;
}

namespace {

// The patterns of a job's entry and its control file in the editor, checked to fit each other.
template <class PcrMap>
std::pair<const PatternEntry&, typename PcrMap::mapped_type&> job_target(
    const std::vector<PatternEntry>& entries, PcrMap& pcrs, const QString& job) {
  const auto entry = entry_of_job(entries, job);
  const auto pcr = pcrs.find(job);
  if (!entry || pcr == pcrs.end()) throw std::runtime_error("unknown job");
  // Throws on a mismatch. The callers catch this together with the unknown job above and show the
  // same message for both.
  check_pattern_count(pcr->second, entries[*entry]);
  // The second member refers to the control file inside the editor's map, so assigning through it
  // changes the editor's data.
  return {entries[*entry], pcr->second};
}

}  // namespace

// The workspace is the QObject parent and deletes this object. The editor and the state are held
// by reference and have to outlive it.
EditorBackgrounds::EditorBackgrounds(PatternWorkspace& workspace, AutoRietveld& editor, WindowState& state)
    : QObject(&workspace), workspace_(workspace), editor_(editor), state_(state) {
  connect(&editor_, &AutoRietveld::background_menu_requested, this, &EditorBackgrounds::show_menu);
  connect(editor_.backg_menu->action_from_patterns, &QAction::triggered, this,
          &EditorBackgrounds::load_from_patterns);
  connect(editor_.backg_menu->action_from_bgr, &QAction::triggered, this, &EditorBackgrounds::load_from_bgr);
}

bool EditorBackgrounds::prepare_menu() {
  // Worked out afresh at each request, so changes of selection, checks or mode need no tracking in
  // between.
  const BackgroundMenuState state =
      background_menu_state(workspace_.entries(), editor_.get_selected_topnames(),
                            workspace_.toolbar()->checked_index, editor_.sequential_check->isChecked());
  editor_.backg_menu->set_shown(state.any_selected, state.from_patterns, state.sequential);
  return editor_.backg_menu->has_shown_items();
}

void EditorBackgrounds::show_menu(QPoint global) {
  if (prepare_menu()) editor_.backg_menu->popup(global);
}

void EditorBackgrounds::load_from_patterns() {
  const QStringList jobs = editor_.get_selected_topnames();
  if (jobs.isEmpty()) return;
  const auto& entries = workspace_.entries();
  // The changes are made on copies and kept only when every job took them.
  std::map<QString, qx::PcrIO> changed;
  try {
    for (const QString& job : jobs) {
      const auto [patterns, pcr] = job_target(entries, editor_.pattern_pcrs, job);
      qx::PcrIO copy = pcr;
      for (std::size_t i = 0; i < patterns.size(); ++i) {
        copy.replace_background(anchor_background_table(patterns[i].anchor_points), static_cast<int>(i),
                                qx::BackgroundType::POINTS);
      }
      changed.insert_or_assign(job, std::move(copy));
    }
  } catch (const std::exception&) {
    critical(state_.parts.window, "Error", kReplaceFailed);
    return;
  }
  // Reached only when no job threw; until here the editor's control files are untouched.
  for (auto& [job, pcr] : changed) editor_.pattern_pcrs.insert_or_assign(job, std::move(pcr));
  information(state_.parts.window, "Background",
              "Background points replaced into patterns loaded to AutoRietveld:\n\n" + job_list(jobs));
}

void EditorBackgrounds::load_from_bgr() {
  const QStringList jobs = editor_.get_selected_topnames();
  const auto& entries = workspace_.entries();
  QStringList replaced;
  try {
    for (const QString& job : jobs) {
      // Here pcr names the control file in the editor's map, not a copy.
      auto [patterns, pcr] = job_target(entries, editor_.pattern_pcrs, job);
      for (std::size_t i = 0; i < patterns.size(); ++i) {
        const QString file =
            open_file_name(state_.parts.window,
                           "Background for Pattern file " + QString::fromStdString(patterns[i].filename),
                           state_.work_directory, "BGR files (*.bgr)");
        // Cancelling the dialog skips this pattern only, and the next one is still asked for. A
        // badly formatted file does the same after its message, whereas a file that cannot be
        // opened throws and ends the run.
        if (file.isEmpty()) continue;
        const std::optional<qx::PcrTable> table = read_bgr_table(file);
        if (!table) {
          critical(state_.parts.window, "Error", "ERROR: Bad format in background file\n - " + file);
          continue;
        }
        // A failed replacement must not leave a half-edited control file behind.
        qx::PcrIO copy = pcr;
        copy.replace_background(*table, static_cast<int>(i), qx::BackgroundType::POINTS);
        pcr = std::move(copy);
        // A job with several replaced patterns is listed once.
        if (!replaced.contains(job)) replaced << job;
      }
    }
  } catch (const std::exception&) {
    critical(state_.parts.window, "Error", kReplaceFailed);
    return;
  }
  // Nothing is reported when no file was applied.
  if (!replaced.isEmpty()) {
    information(state_.parts.window, "Background",
                "Background points replaced into patterns loaded to AutoRietveld:\n\n" + job_list(replaced));
  }
}

}  // namespace qxgui
