// Site duplication: the "Duplicate Sites" button of the automatic editor and the copy it makes.
#include "qxgui/editors/workflow_sites.h"

#include <QItemSelectionModel>
#include <algorithm>
#include <set>

#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

namespace {

// Each value is read from the source and written to the copy under the same tag. The type is
// absent because the copy takes its element from the dialog.
const char* kCopiedValues[] = {"x",     "y",     "z",     "biso",     "occ",    "nt",
                               "xcode", "ycode", "zcode", "bisocode", "occcode"};

// Compares whole labels, case included. The caller makes sure beforehand that the phase exists in
// the file.
bool has_label(const qx::PcrIO& pcr, const std::string& phase, const std::string& label) {
  const auto labels = pcr.read_site_labels(phase);
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

// The first pass only reads and refuses on a conflict; the second edits the files. An empty result
// means success.
QString duplicate_sites(std::map<QString, qx::PcrIO>& pcrs, const SiteCopies& copies) {
  std::set<std::pair<QString, QString>> new_labels;
  for (const auto& [source, target] : copies) {
    const auto& [phase, site] = source;
    // The phase is part of the key, so two phases may each get a new site with the same label, but
    // one phase may not get it twice.
    if (!new_labels.insert({phase, target.first}).second)
      return "The new site label " + target.first + " is given twice for phase " + phase;
    for (const auto& [job, pcr] : pcrs) {
      const std::string id = phase.toStdString();
      // A phase need not be in every file; files without it are passed over here and in the
      // editing loop.
      if (!pcr.check_phase_exists(id)) continue;
      if (!has_label(pcr, id, site.toStdString()))
        return "Site " + site + " is not in phase " + phase + " of " + job;
      if (has_label(pcr, id, target.first.toStdString()))
        return "Phase " + phase + " of " + job + " already has a site " + target.first;
    }
  }
  // Work on copies so that a failing edit leaves every file as it was.
  std::map<QString, qx::PcrIO> edited = pcrs;
  try {
    for (auto& [job, pcr] : edited) {
      for (const auto& [source, target] : copies) {
        const std::string id = source.first.toStdString();
        if (!pcr.check_phase_exists(id)) continue;
        const std::string from = source.second.toStdString(), label = target.first.toStdString();
        pcr.add_site_phase(id, label);
        pcr.remove_anisotropic_site(id, label);
        pcr.edit_site_phase(id, label, qx::PcrValue(target.second.toStdString()), "type");
        for (const char* tag : kCopiedValues) {
          const qx::PcrValue value = pcr.get_site_phase(id, from, tag);
          // The copy is isotropic: an anisotropic source's N_t = 2 would ask for lines it has not.
          if (std::string(tag) == "nt" && value.is_number() && value.number() == 2) continue;
          pcr.edit_site_phase(id, label, value, tag);
        }
      }
    }
  } catch (const std::exception& error) {
    return "The sites cannot be duplicated: " + QString::fromUtf8(error.what());
  }
  // Reached only when every edit went through, since an exception returns above and drops the
  // edited files.
  pcrs = std::move(edited);
  return {};
}

// Turns the selected rows into (phase, site) pairs, asks for labels and elements, and updates the
// editor after the edit. One row that does not stand directly below a phase refuses the whole
// selection.
void AutoRietveld::duplicate_sites() {
  const QModelIndexList rows = tree_parameters->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    critical(this, "Error", "Atom selection is empty");
    return;
  }
  std::set<QString> phases;
  for (const auto& [job, list] : pattern_phase) phases.insert(list.begin(), list.end());
  std::vector<std::pair<QString, QString>> sites;
  for (const QModelIndex& index : rows) {
    const QString phase = index.parent().data().toString();
    if (!index.parent().isValid() || !phases.count(phase)) {
      critical(this, "Error", "Some Tree selections are not atoms");
      return;
    }
    const std::pair<QString, QString> pair{phase, index.data().toString()};
    // The same site can be selected under several groups, for instance below X and below Biso; it
    // is asked for once.
    if (std::find(sites.begin(), sites.end(), pair) == sites.end()) sites.push_back(pair);
  }
  const auto copies = run_duplicate_dialog(this, sites);
  if (!copies) return;
  // The prefix is needed because inside the class the plain name finds this method, which hides
  // the free function.
  const QString refusal = qxgui::duplicate_sites(pattern_pcrs, *copies);
  if (!refusal.isEmpty()) {
    critical(this, "Error", refusal);
    return;
  }
  update_parameters_phases();
}

}  // namespace qxgui
