// "Load .pcr(s)" of the automatic refinement panel: existing control files become the entries' files.
#include <QFileInfo>

#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

void AutoRietveld::load_pcr_files() {
  QStringList entries;
  for (int i = 0; i < pattern_combo->count(); ++i) entries << pattern_combo->itemText(i);
  if (entries.isEmpty() || !pick_pcrs) return;
  if (const auto chosen = pick_pcrs(entries)) build_pcr_objects(*chosen);
}

void AutoRietveld::build_pcr_objects(const PcrDialog::Output& chosen) {
  bool stored = false;
  bool refused = false;
  for (const auto& [entry, path] : chosen) {
    const QFileInfo info(path);
    QString jobid = info.fileName();
    jobid.remove(".pcr");
    qx::PcrIO pcr(info.absolutePath().toStdString(), jobid.toStdString());
    QString reason;
    try {
      if (!pcr.read_custom_pcr()) reason = "it is not a control file this program can read";
      if (reason.isEmpty()) pcr.clear_fix_vary_commands();  // the workflow says what to refine
    } catch (const std::exception& error) {
      reason = QString::fromLocal8Bit(error.what());
    }
    if (!reason.isEmpty()) {
      critical(this, "Critical", "Cannot load " + path + ": " + reason + ".");
      refused = true;
      break;
    }
    if (!ManualParams::radiation_matches(pcr, radiation)) {
      critical(this, "Critical", "Loaded PCR files do not have the correct JOB type");
      refused = true;
      break;
    }
    pattern_pcrs.insert_or_assign(entry, std::move(pcr));
    stored = true;
    if (!ManualParams::name_check(entry, pattern_pcrs.at(entry))) {
      warning(this, "Warning",
              "Names of the pattern files loaded in your multipattern PCR do not coincide with the ones "
              "loaded in KalvenorAPP. The names will be replaced when you start the refinement run.\n\n BE "
              "CAREFUL! You might have loaded the wrong PCR.");
    }
  }
  // Files stored before a refusal stay and are shown; the refused one and those after it are not read.
  if (!stored) return;
  update_parameters_phases();
  enable_run_button();
  if (!refused) {
    button_minus->setEnabled(true);
    button_minusminus->setEnabled(true);
  }
}

}  // namespace qxgui
