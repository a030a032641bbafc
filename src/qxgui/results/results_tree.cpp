/*
 * Builds the checkable quantity tree of a run from its control files and flattens a tree into
 * result keys. build_quantity_tree collects phases, site labels and the largest pattern count over
 * the files, then writes the Sites branch and one branch per pattern. A pattern branch is
 * assembled in a Group, from the fixed quantity lists and the strain and size names of each
 * phase's Laue class, and group_value turns it into tree entries. The texts on the way to a leaf
 * become the key under which ResultsStore files its values, so a changed text changes the key.
 */
#include "qxgui/results/results_tree.h"

#include <exception>

#include "qxfunctions/controlfile/pcr.h"

namespace qxgui {

namespace {

using Patt = std::optional<int>;

// A control file without several patterns is addressed with no index at all, whatever p is.
Patt patt_of(const qx::PcrIO& pcr, int p) { return pcr.multipattern.value_or(false) ? Patt(p) : Patt(); }

// A tag that cannot be read, or that is not a number, counts as zero, so the caller leaves out the
// strain or size names unless another file asks for them.
bool nonzero_tag(const qx::PcrIO& pcr, const std::string& id, const char* tag, int p) {
  try {
    const qx::PcrValue v = pcr.get_profile_phase(id, tag, patt_of(pcr, p));
    return v.is_number() && v.number() != 0.0;
  } catch (const std::exception&) {
    return false;
  }
}

/// One growing list of quantity nodes (ordered, unique by text).
struct Group {
  std::vector<QString> order;
  std::map<QString, QStringList> children;  // empty list: a global leaf
  std::map<QString, bool> per_phase;
  // The first call for a name fixes its place and whether it is a global leaf or a phase node;
  // later calls change neither. A pattern index with both radiation kinds thus lists Rp and zero
  // once, though both quantity lists hold them.
  void add(const QString& name, bool phase_node) {
    if (!per_phase.count(name)) {
      order.push_back(name);
      per_phase[name] = phase_node;
    }
  }
  // Adds the parent first, so a name reached only through a child still gets a place in order; a
  // phase already listed is not repeated.
  void add_child(const QString& name, const QString& phase) {
    add(name, true);
    if (!children[name].contains(phase)) children[name] << phase;
  }
};

void add_list(Group& group, const QuantityList& list, const QStringList& phases) {
  auto phase_items = [&](const QStringList& names) {
    for (const QString& n : names) {
      // Added before its phases, so the name keeps its place in the tree even when there are no
      // phases.
      group.add(n, true);
      for (const QString& ph : phases) group.add_child(n, ph);
    }
  };
  for (const QString& n : list.global_first) group.add(n, false);
  phase_items(list.per_phase_first);
  for (const QString& n : list.global_second) group.add(n, false);
  phase_items(list.per_phase);
}

TreeValue group_value(const Group& group) {
  std::vector<TreeEntry> entries;
  for (const QString& name : group.order) {
    TreeValue key = TreeValue::check(name, Qt::Unchecked);
    // A global quantity gets an empty text as its value, which makes it a leaf for collect_keys; a
    // phase node gets a map with one checkable entry per phase.
    if (!group.per_phase.at(name)) {
      entries.push_back({key, TreeValue(QString())});
      continue;
    }
    std::vector<TreeEntry> phases;
    const auto it = group.children.find(name);
    if (it != group.children.end()) {
      for (const QString& ph : it->second) phases.push_back({TreeValue::check(ph, Qt::Unchecked), QString()});
    }
    entries.push_back({key, TreeValue::map(std::move(phases))});
  }
  return TreeValue::map(std::move(entries));
}

// Goes depth first, so keys come out in tree order. path is a copy, and siblings therefore do not
// see each other's texts.
void collect_keys(const TreeValue& value, QStringList path, std::vector<QStringList>& out) {
  if (value.kind != TreeValue::Kind::Map) return;
  for (const TreeEntry& e : value.entries) {
    QStringList p = path;
    p << e.key.display();
    // An entry without children is a leaf and needs a check box to give a key. Under Sites a full
    // key has four texts, such as Sites, pos_x, Fe, Fe1; a phase without labels stops at three and
    // is dropped.
    const bool has_children = e.value.kind == TreeValue::Kind::Map && !e.value.entries.empty();
    if (has_children) {
      collect_keys(e.value, p, out);
    } else if (e.key.kind == TreeValue::Kind::Check && !(p.first() == "Sites" && p.size() < 4)) {
      out.push_back(p);
    }
  }
}

}  // namespace

// Built on first use and shared by reference after that. ResultsStore::read_folder compares the
// names avg_app_size and avg_max_strain as text to decide on its .mic lookup, so both places must
// change together.
const QuantityList& constant_wavelength_quantities() {
  static const QuantityList list{
      {"Rp", "Rwp", "Rexp", "Chi2"}, {"R-factor"}, {"zero", "sycos", "sysin"}, {"weight_fractions",
                                                                                "cell_a",
                                                                                "cell_b",
                                                                                "cell_c",
                                                                                "cell_alpha",
                                                                                "cell_beta",
                                                                                "cell_gamma",
                                                                                "cell_vol",
                                                                                "scale_factors",
                                                                                "u_strain",
                                                                                "x_strain",
                                                                                "v",
                                                                                "y_size",
                                                                                "g_size",
                                                                                "boverall",
                                                                                "asym1",
                                                                                "asym2",
                                                                                "asym3",
                                                                                "asym4",
                                                                                "phzero",
                                                                                "phsycos",
                                                                                "phsysin",
                                                                                "avg_app_size",
                                                                                "avg_max_strain"}};
  return list;
}

// Shares the cell names and several others with the constant-wavelength list. When both go into
// one Group they merge by text, and the names new here follow those already listed.
const QuantityList& time_of_flight_quantities() {
  static const QuantityList list{
      {"Rp", "Rwp", "Rexp", "Chi2"}, {"R-factor"}, {"zero", "ddt1", "ddt2", "ddt1d"}, {"weight_fractions",
                                                                                       "cell_a",
                                                                                       "cell_b",
                                                                                       "cell_c",
                                                                                       "cell_alpha",
                                                                                       "cell_beta",
                                                                                       "cell_gamma",
                                                                                       "cell_vol",
                                                                                       "scale_factors",
                                                                                       "sigma-2",
                                                                                       "sigma-1",
                                                                                       "sigma-0",
                                                                                       "sigma-q",
                                                                                       "iso-gstrain",
                                                                                       "iso-gsize",
                                                                                       "gamma-2",
                                                                                       "gamma-1",
                                                                                       "gamma-0",
                                                                                       "iso-lorstrain",
                                                                                       "iso-lorsize",
                                                                                       "alpha0",
                                                                                       "alpha1",
                                                                                       "alphaq",
                                                                                       "beta0",
                                                                                       "beta1",
                                                                                       "betaq",
                                                                                       "boverall",
                                                                                       "avg_app_size",
                                                                                       "avg_max_strain"}};
  return list;
}

// The class must match one of these spellings exactly. The list shrinks as symmetry rises: 15
// names for -1, 9 for either monoclinic setting, 6 for mmm and 2 for the cubic classes.
QStringList strain_quantities(const QString& laue) {
  if (laue == "-1")
    return QString("s400 s040 s004 s220 s202 s022 s211 s121 s112 s310 s301 s130 s103 s013 s031").split(' ');
  if (laue == "12/m1") return QString("s400 s040 s004 s220 s202 s022 s121 s301 s103").split(' ');
  if (laue == "112/m") return QString("s400 s040 s004 s220 s202 s022 s112 s310 s130").split(' ');
  if (laue == "mmm") return QString("s400 s040 s004 s220 s202 s022").split(' ');
  if (laue == "4/m" || laue == "4/mmm") return QString("s400 s040 s220 s202").split(' ');
  if (laue == "-3R" || laue == "-3mR") return QString("s400 s004 s112 s211").split(' ');
  if (QStringList{"-3", "-3m1", "-31m", "6/m", "6/mmm"}.contains(laue))
    return QString("s400 s004 s112").split(' ');
  if (laue == "m-3" || laue == "m-3m") return QString("s400 s220").split(' ');
  return {};
}

// Both monoclinic settings share one list here, unlike in strain_quantities. The classes -3R and
// -3mR have no entry, so their phases get strain names but no size names.
QStringList size_quantities(const QString& laue) {
  if (laue == "12/m1" || laue == "112/m")
    return QString("y00 y20 y22+ y22- y40 y42+ y42- y44+ y44-").split(' ');
  if (laue == "-3m1" || laue == "-31m") return QString("y00 y20 y40 y43- y60 y63- y66+").split(' ');
  if (laue == "m-3" || laue == "m-3m") return QString("k00 k41 k61 k62 k81").split(' ');
  if (laue == "mmm") return QString("y00 y20 y22+ y40 y42+ y44+").split(' ');
  if (laue == "6/m" || laue == "6/mmm") return QString("y00 y20 y40 y60 y66+ y66-").split(' ');
  if (laue == "-3") return QString("y00 y20 y40 y43- y43+").split(' ');
  if (laue == "4/m" || laue == "4/mmm") return QString("y00 y20 y40 y44+ y44- y60 y64+ y64-").split(' ');
  if (laue == "-1") return QString("y00 y20 y21+ y21- y22+ y22-").split(' ');
  return {};
}

// Files are visited in the order of the map's names, and phases are listed as they are first met.
// The pattern count is the largest of any file: files with 1 and 3 patterns give Pattern 0 to
// Pattern 2.
TreeValue build_quantity_tree(const std::map<QString, qx::PcrIO>& control_files) {
  QStringList phases;
  int patterns = 0;
  std::map<QString, QStringList> site_labels;
  for (const auto& [name, pcr] : control_files) {
    patterns = std::max(patterns, pcr.get_patt_num());
    for (const std::string& id : pcr.read_ids()) {
      const QString ph = QString::fromStdString(id);
      if (!phases.contains(ph)) phases << ph;
      QStringList labels;
      // Labels that cannot be read leave an empty list, and the phase itself stays in the tree.
      try {
        for (const std::string& l : pcr.read_site_labels(id)) labels << QString::fromStdString(l);
      } catch (const std::exception&) {
      }
      site_labels[ph] = labels;  // the last control file that defines the phase wins
    }
  }

  std::vector<TreeEntry> top;
  std::vector<TreeEntry> sites;
  for (const char* name : {"pos_x", "pos_y", "pos_z", "b_iso", "occupations"}) {
    std::vector<TreeEntry> by_phase;
    for (const QString& ph : phases) {
      std::vector<TreeEntry> labels;
      for (const QString& l : site_labels[ph])
        labels.push_back({TreeValue::check(l, Qt::Unchecked), QString()});
      by_phase.push_back({TreeValue::check(ph, Qt::Unchecked), TreeValue::map(std::move(labels))});
    }
    sites.push_back({TreeValue::check(name, Qt::Unchecked), TreeValue::map(std::move(by_phase))});
  }
  // Sites and the Pattern keys are plain texts without a check box, so a click on them changes no
  // states below.
  top.push_back({TreeValue("Sites"), TreeValue::map(std::move(sites))});

  for (int p = 0; p < patterns; ++p) {
    // Both can become true when the files differ in kind at this pattern index; the group then
    // takes the names of both lists.
    bool cw = false, tof = false;
    for (const auto& [name, pcr] : control_files) {
      if (p >= pcr.get_patt_num()) continue;
      // Job codes: 0 X-rays, 1 neutrons, -1 time of flight; the simulation codes follow their sign.
      (pcr.pattern_job(patt_of(pcr, p)) < 0 ? tof : cw) = true;
    }
    Group group;
    if (cw) add_list(group, constant_wavelength_quantities(), phases);
    if (tof) add_list(group, time_of_flight_quantities(), phases);
    for (const QString& ph : phases) {
      const std::string id = ph.toStdString();
      const qx::PcrIO* first = nullptr;
      bool strain = false, size = false;
      for (const auto& [name, pcr] : control_files) {
        if (!pcr.check_phase_exists(id) || p >= pcr.get_patt_num()) continue;
        // The strain and size flags are joined over all files with this phase and pattern, while
        // the Laue class is taken from the first such file alone.
        if (!first) first = &pcr;
        strain = strain || nonzero_tag(pcr, id, "straintag", p);
        size = size || nonzero_tag(pcr, id, "sizetag", p);
      }
      if (!first || (!strain && !size)) continue;
      QString laue;
      try {
        laue = QString::fromStdString(first->get_laue(id, patt_of(*first, p)));
      } catch (const std::exception&) {
        continue;
      }
      if (strain) {
        for (const QString& q : strain_quantities(laue)) group.add_child(q, ph);
        // Added for any phase with strain whose Laue class could be read, even if
        // strain_quantities has no names for that class.
        group.add_child("lorentzstr", ph);
      }
      if (size) {
        for (const QString& q : size_quantities(laue)) group.add_child(q, ph);
      }
    }
    // ResultsStore::read_folder reads the number back from the ninth character on, so the word and
    // its single blank must stay as they are.
    top.push_back({TreeValue("Pattern " + QString::number(p)), group_value(group)});
  }
  return TreeValue::map(std::move(top));
}

std::vector<QStringList> tree_result_keys(const TreeValue& tree) {
  std::vector<QStringList> out;
  collect_keys(tree, {}, out);
  return out;
}

}  // namespace qxgui
