// Companion files of a job folder (.bac, .hkl), the custom form of a converted control file, and the
// removal of copied CIF files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {
namespace {

// Key for per-pattern lookups in the control file: the index in a multi-pattern file, an empty
// PattIndex otherwise, so i has no effect for a single pattern. An unset multipattern flag counts
// as single.
qx::PattIndex patt_of(const qx::PcrIO& pcr, int i) {
  return pcr.multipattern.value_or(false) ? qx::PattIndex(i) : qx::PattIndex();
}

/// J_i + suffix for a multi-pattern control file, J + suffix otherwise.
QString companion_name(const qx::PcrIO& pcr, const QString& jobid, int i, const QString& suffix) {
  return pcr.multipattern.value_or(false) ? jobid + "_" + QString::number(i) + suffix : jobid + suffix;
}

// 19 significant digits, more than the 17 that bring a double back unchanged when the text is read
// again.
QString scientific(double v) { return QString::asprintf("%.18e", v); }

/// Copies a file over any earlier one of the target name.
bool replace_copy(const QString& source, const QString& target) {
  // A missing source, or one that is a folder, fails here, before the target is touched.
  if (!QFileInfo(source).isFile()) return false;
  // Both paths may lead to one file, directly or through a link; there is nothing to copy then,
  // and that counts as success.
  if (QFileInfo(target).exists() &&
      QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
    return true;
  // The copy is made beside the target first, so a copy that fails halfway leaves the earlier
  // target as it was. QFile::copy and QFile::rename refuse to overwrite, hence the removal of a
  // stale .part file and of the old target.
  const QString temp = target + ".part";
  QFile::remove(temp);
  if (!QFile::copy(source, temp)) return false;
  QFile::remove(target);
  return QFile::rename(temp, target);
}

// Zero-based place of the phase among the control file's ids, -1 when it is absent. Callers add 1
// to get the phase number used in .hkl names, so an absent phase becomes 0 and their k <= 0 test
// catches it.
int phase_position(const qx::PcrIO& pcr, const QString& phase) {
  const auto ids = pcr.read_ids();
  const auto it = std::find(ids.begin(), ids.end(), phase.toStdString());
  return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

}  // namespace

bool RunBookkeeping::setup_bac_file(const qx::PcrIO& pcr, const QString& folder, const QString& jobid,
                                    int pattern_index, const qx::DiffractionSignal& pattern) {
  const qx::PattIndex patt = patt_of(pcr, pattern_index);
  const qx::PcrValue nba = pcr.get_flags_global("nba", patt);
  // Only an nba of exactly -2 calls for a .bac file. With another value, or none that is a number,
  // there is nothing to write and the job may go on, hence true.
  if (!nba.is_number() || nba.number() != -2) return true;

  QString text = "! Background file\n";
  const auto saved = pcr.background.find(patt);
  // The control file's own table for this pattern comes first, one line per row with its columns
  // separated by spaces. Only when it is missing or empty does the pattern's computed background
  // serve, one value per line.
  if (saved != pcr.background.end() && !saved->second.empty()) {
    const qx::PcrTable& table = saved->second;
    for (std::size_t r = 0; r < table.rows; ++r) {
      QStringList row;
      for (std::size_t c = 0; c < table.cols; ++c) row << scientific(table.at(r, c));
      text += row.join(' ') + "\n";
    }
  } else if (!pattern.background.empty()) {
    for (double v : pattern.background) text += scientific(v) + "\n";
  } else {
    host_.show_error("Critical",
                     "Cannot setup .bac file for job " + jobid +
                         ", make sure a background is generated using the 'Automatic Background' option");
    return false;
  }
  // QSaveFile puts the text in place only on commit(), so a failed write never leaves a
  // half-written .bac under the final name.
  QSaveFile file(QDir(folder).filePath(companion_name(pcr, jobid, pattern_index, ".bac")));
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    host_.show_error("Critical", "Cannot setup .bac file for job " + jobid + ": " + file.errorString());
    return false;
  }
  return true;
}

bool RunBookkeeping::copy_previous_bac(const qx::PcrIO& pcr, const QString& previous_folder,
                                       const QString& previous_jobid, const QString& folder,
                                       const QString& jobid) {
  const int patterns = pcr.multipattern.value_or(false) ? pcr.get_patt_num() : 1;
  bool ok = true;
  for (int i = 0; i < patterns; ++i) {
    const QString source = QDir(previous_folder).filePath(companion_name(pcr, previous_jobid, i, ".bac"));
    // A pattern without a .bac file in the previous job is skipped and is no failure, since
    // setup_bac_file() writes one only for some patterns.
    if (!QFileInfo::exists(source)) continue;
    // The copy stands before "&& ok" so that it still runs after an earlier pattern has failed.
    ok = replace_copy(source, QDir(folder).filePath(companion_name(pcr, jobid, i, ".bac"))) && ok;
  }
  return ok;
}

bool RunBookkeeping::setup_hkl_file(const QString& phase, const qx::PcrIO& pcr, const QString& folder,
                                    const QString& jobid) {
  const int k = phase_position(pcr, phase) + 1;
  // An unknown phase ends here without a message and before a dialog opens.
  if (k <= 0) return false;
  const bool multi = pcr.multipattern.value_or(false);
  const int patterns = multi ? pcr.get_patt_num() : 1;
  for (int i = 0; i < patterns; ++i) {
    const QString caption = multi ? "Select HKL file for Pattern " + QString::number(i) : "Select HKL file";
    const QString chosen =
        open_file_name(host_.dialog_parent(), caption, host_.work_directory(), "HKL files (*.hkl)");
    // Cancelling at one pattern ends the whole request; lists already copied for earlier patterns
    // stay in the folder.
    if (chosen.isEmpty()) return false;
    // The phase number joins the job name before the pattern index: for job J, second phase,
    // pattern 0, the name is J2_0.hkl in a multi-pattern file and J2.hkl otherwise.
    const QString target = QDir(folder).filePath(companion_name(pcr, jobid + QString::number(k), i, ".hkl"));
    if (!replace_copy(chosen, target)) {
      host_.show_error("Error", "Cannot copy " + chosen + " to " + target);
      return false;
    }
  }
  return true;
}

bool RunBookkeeping::copy_previous_hkl(const QString& phase, const qx::PcrIO& pcr,
                                       const QString& previous_folder, const QString& previous_jobid,
                                       const QString& folder, const QString& jobid) {
  // The previous control file is read because its phase order may differ. A phase that was third
  // in job A and is second in job B has its list copied from A3.hkl to B2.hkl.
  qx::PcrIO previous(previous_folder.toStdString(), previous_jobid.toStdString());
  try {
    if (!previous.read_custom_pcr()) return false;
  } catch (const std::exception&) {
    return false;
  }
  const int k_previous = phase_position(previous, phase) + 1;
  const int k = phase_position(pcr, phase) + 1;
  if (k_previous <= 0 || k <= 0) return false;
  const int patterns = pcr.multipattern.value_or(false) ? pcr.get_patt_num() : 1;
  bool ok = true;
  for (int i = 0; i < patterns; ++i) {
    const QString source =
        QDir(previous_folder)
            .filePath(companion_name(previous, previous_jobid + QString::number(k_previous), i, ".hkl"));
    const QString target = QDir(folder).filePath(companion_name(pcr, jobid + QString::number(k), i, ".hkl"));
    // Unlike a .bac file, a missing reflection list makes the result false, yet the remaining
    // patterns are still copied.
    ok = replace_copy(source, target) && ok;
  }
  return ok;
}

// Works on its own copy of the control file, so the caller's object stays as it was; use the
// returned one.
qx::PcrIO RunBookkeeping::get_custom_pcr(qx::PcrIO pcr, int entry, int pattern_index) const {
  const qx::DiffractionSignal* pattern = host_.entry_pattern(entry, pattern_index);
  if (!pattern)
    throw std::invalid_argument("There is no pattern " + std::to_string(pattern_index) + " in entry " +
                                std::to_string(entry));
  CustomForm form;
  // Other protocols keep the defaults of CustomForm: background points, with no order, Fourier
  // settings or excluded regions.
  if (current_protocol == "SEARCH") form = host_.search_custom_form(pattern_index);
  // Refused before the control file is edited: order 23 passes, 24 throws. An unset order is not
  // checked here.
  if (form.form == qx::BackgroundType::CHEBYSHEV && form.order && *form.order > 23)
    throw std::invalid_argument("Order of required chebyshev expansion exceed the maximum order (23)");
  pcr.edit_generated_to_custom(*pattern, form.form, form.order, form.fourier, form.excluded,
                               patt_of(pcr, pattern_index));
  return pcr;
}

void RunBookkeeping::clean_cifs(const QStringList& identifiers, const QString& folder) const {
  const QString here = QFileInfo(folder).canonicalFilePath();
  // Canonical paths are compared so that a link or a relative path to the work directory is
  // recognised too and its CIF files are kept. An empty path means that the folder does not exist.
  if (here.isEmpty() || here == QFileInfo(host_.work_directory()).canonicalFilePath()) return;
  for (const QString& id : identifiers) QFile::remove(QDir(folder).filePath(id + ".cif"));
}

}  // namespace qxgui
