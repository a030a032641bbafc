// Parameter tree construction, check propagation and leaf paths.
#include "qxgui/editors/workflow_tree.h"

#include <set>

namespace qxgui {

namespace {

// The group names in these lists are keys as well as labels: parameter_command looks them up, and
// other code compares texts such as "Cell Parameters" or "Phase Zero". A renamed or added group
// has to be changed there too.
const QStringList kSiteGroups{"X", "Y", "Z", "Biso", "Occupations"};
const QStringList kCwGlobal{"Zero", "SyCos", "SySin", "Background"};
// Every value of the phase's profile lines: U, V, W, X, Y, GauSiz and LorSiz among them.
const QStringList kCwPhase{"Cell Parameters", "Ustrain",     "Xstrain",    "V",         "W",
                           "Ysize",           "Gsize",       "Lsize",      "Boveralls", "Pref1",
                           "Pref2",           "Asym1",       "Asym2",      "Asym3",     "Asym4",
                           "Phase Zero",      "Phase SyCos", "Phase SySin"};
const QStringList kTofGlobal{"Zero", "Ddt1", "Ddt2", "Ddt1d", "Background"};
const QStringList kTofPhase{"Cell Parameters", "Sigma-2",       "Sigma-1",     "Sigma-0", "Sigma-Q",
                            "Iso-GStrain",     "Iso-GSize",     "Ani-LSize",   "Gamma-2", "Gamma-1",
                            "Gamma-0",         "Iso-LorStrain", "Iso-LorSize", "Alpha0",  "Beta0",
                            "Alpha1",          "Beta1",         "AlphaQ",      "BetaQ",   "Boveralls"};

ParamItem checkable(const QString& text, std::vector<ParamItem> children = {}) {
  return ParamItem{text, true, Qt::Unchecked, std::move(children)};
}

std::vector<ParamItem> phase_items(const QStringList& phases) {
  std::vector<ParamItem> items;
  for (const QString& phase : phases) items.push_back(checkable(phase));
  return items;
}

// Only a file with several patterns is addressed by number; a file with one pattern gets nullopt
// whatever n is.
qx::PattIndex pattern_index(const qx::PcrIO& pcr, int n) {
  if (pcr.get_patt_num() > 1) return n;
  return std::nullopt;
}

// Passes through items without a check box, leaving their state alone but still reaching what is
// below them. The item itself is set by the caller.
void set_down(ParamItem& item, Qt::CheckState state) {
  for (ParamItem& child : item.children) {
    if (child.checkable) child.state = state;
    set_down(child, state);
  }
}

// Gathers the leaves whose check matches the wanted one. texts is a shared stack: each call pushes
// its own text and pops it at the end. An item without children is a leaf at any depth, so Zero
// directly under a pattern gives a path of two texts.
void collect(const ParamItem& item, QStringList& texts, bool checked, std::vector<ParamPath>& out) {
  texts << item.text;
  if (item.children.empty()) {
    const bool is_checked = item.checkable && item.state != Qt::Unchecked;
    if (item.checkable && is_checked == checked) {
      ParamPath path = texts;
      // Anisotropy leaves drop their group: Pattern 0 > Size Anisotropy > phase > Y00 becomes
      // {Pattern 0, Y00, phase}. The parameter then stands second and the phase third, as for the
      // other parameters of a phase. param_path applies the same rule, and both must change
      // together or their paths no longer match.
      if (path.size() == 4 && (path[1] == "Strain Anisotropy" || path[1] == "Size Anisotropy"))
        path = ParamPath{path[0], path[3], path[2]};
      out.push_back(path);
    }
  } else {
    for (const ParamItem& child : item.children) collect(child, texts, checked, out);
  }
  texts.removeLast();
}

}  // namespace

// Gives the terms listed for the Laue class, followed in every case by Lorentzian Strain. An
// unknown or empty class, which build passes when it cannot get one, yields that single leaf.
QStringList strain_leaves(const QString& laue) {
  static const std::map<QString, QStringList> table{
      {"-1",
       {"S_400", "S_040", "S_004", "S_220", "S_202", "S_022", "S_211", "S_121", "S_112", "S_310", "S_301",
        "S_130", "S_103", "S_013", "S_031"}},
      {"12/m1", {"S_400", "S_040", "S_004", "S_220", "S_202", "S_022", "S_121", "S_301", "S_103"}},
      {"112/m", {"S_400", "S_040", "S_004", "S_220", "S_202", "S_022", "S_112", "S_310", "S_130"}},
      {"mmm", {"S_400", "S_040", "S_004", "S_220", "S_202", "S_022"}},
      {"4/m", {"S_400", "S_004", "S_220", "S_202"}},
      {"4/mmm", {"S_400", "S_004", "S_220", "S_202"}},
      {"-3R", {"S_400", "S_004", "S_112", "S_211"}},
      {"-3mR", {"S_400", "S_004", "S_112", "S_211"}},
      {"-3", {"S_400", "S_004", "S_112"}},
      {"-3m1", {"S_400", "S_004", "S_112"}},
      {"-31m", {"S_400", "S_004", "S_112"}},
      {"6/m", {"S_400", "S_004", "S_112"}},
      {"6/mmm", {"S_400", "S_004", "S_112"}},
      {"m-3", {"S_400", "S_220"}},
      {"m-3m", {"S_400", "S_220"}}};
  auto it = table.find(laue);
  QStringList leaves = it == table.end() ? QStringList{} : it->second;
  leaves << "Lorentzian Strain";
  return leaves;
}

// Adds no common leaf, unlike strain_leaves, so a class without an entry gives an empty list. The
// phase item in the tree then has no children and is itself a leaf.
QStringList size_leaves(const QString& laue) {
  static const std::map<QString, QStringList> table{
      {"12/m1", {"Y00", "Y20", "Y22+", "Y22-", "Y40", "Y42+", "Y42-", "Y44+", "Y44-"}},
      {"112/m", {"Y00", "Y20", "Y22+", "Y22-", "Y40", "Y42+", "Y42-", "Y44+", "Y44-"}},
      {"-3m1", {"Y00", "Y20", "Y40", "Y43-", "Y60", "Y63-", "Y66+"}},
      {"-31m", {"Y00", "Y20", "Y40", "Y43-", "Y60", "Y63-", "Y66+"}},
      {"m-3", {"K00", "K41", "K61", "K62", "K81"}},
      {"m-3m", {"K00", "K41", "K61", "K62", "K81"}},
      {"mmm", {"Y00", "Y20", "Y22+", "Y40", "Y42+", "Y44+"}},
      {"6/m", {"Y00", "Y20", "Y40", "Y60", "Y66+", "Y66-"}},
      {"6/mmm", {"Y00", "Y20", "Y40", "Y60", "Y66+", "Y66-"}},
      {"-3", {"Y00", "Y20", "Y40", "Y43-", "Y43+"}},
      {"4/m", {"Y00", "Y20", "Y40", "Y44+", "Y44-", "Y60", "Y64+", "Y64-"}},
      {"4/mmm", {"Y00", "Y20", "Y40", "Y44+", "Y44-", "Y60", "Y64+", "Y64-"}},
      {"-1", {"Y00", "Y20", "Y21+", "Y21-", "Y22+", "Y22-"}}};
  auto it = table.find(laue);
  return it == table.end() ? QStringList{} : it->second;
}

// Fixed names come from the table, anisotropy terms are derived from their spelling, and anything
// else gives an empty string. A command is not unique to a name: Xstrain and X both give xcode,
// Ysize and Y both give ycode, so the command alone does not tell a profile parameter from a site
// parameter.
QString parameter_command(const QString& parameter) {
  static const std::map<QString, QString> table{{"Scale Factors", "scalecode"},
                                                {"Zero", "zerocode"},
                                                {"SyCos", "sycoscode"},
                                                {"SySin", "sysincode"},
                                                {"Background", "backgd"},
                                                {"Cell Parameters", "cell"},
                                                {"Ustrain", "ucode"},
                                                {"Xstrain", "xcode"},
                                                {"V", "vcode"},
                                                {"W", "wcode"},
                                                {"Lsize", "lszcode"},
                                                {"Ani-LSize", "anilsizecode"},
                                                {"Ysize", "ycode"},
                                                {"Gsize", "gszcode"},
                                                {"Boveralls", "bovcode"},
                                                {"Pref1", "pref1code"},
                                                {"Pref2", "pref2code"},
                                                {"Asym1", "asy1code"},
                                                {"Asym2", "asy2code"},
                                                {"Asym3", "asy3code"},
                                                {"Asym4", "asy4code"},
                                                {"Phase Zero", "zerophcode"},
                                                {"Phase SyCos", "sycosphcode"},
                                                {"Phase SySin", "sysinphcode"},
                                                {"Ddt1", "ddt1code"},
                                                {"Ddt2", "ddt2code"},
                                                {"Ddt1d", "ddt1dcode"},
                                                {"Sigma-2", "sig2code"},
                                                {"Sigma-1", "sig1code"},
                                                {"Sigma-0", "sig0code"},
                                                {"Sigma-Q", "sigqcode"},
                                                {"Iso-GStrain", "isogstraincode"},
                                                {"Iso-GSize", "isogsizecode"},
                                                {"Gamma-2", "gam2code"},
                                                {"Gamma-1", "gam1code"},
                                                {"Gamma-0", "gam0code"},
                                                {"Iso-LorStrain", "isolstraincode"},
                                                {"Iso-LorSize", "isolsizecode"},
                                                {"Alpha0", "alph0code"},
                                                {"Alpha1", "alph1code"},
                                                {"AlphaQ", "alphqcode"},
                                                {"Beta0", "beta0code"},
                                                {"Beta1", "beta1code"},
                                                {"BetaQ", "betaqcode"},
                                                {"X", "xcode"},
                                                {"Y", "ycode"},
                                                {"Z", "zcode"},
                                                {"Biso", "bisocode"},
                                                {"Occupations", "occcode"},
                                                {"Lorentzian Strain", "lorentzstrcode"}};
  auto it = table.find(parameter);
  if (it != table.end()) return it->second;
  // Five characters means "S_" and three more: S_400 becomes s400code.
  if (parameter.startsWith("S_") && parameter.size() == 5) return "s" + parameter.mid(2) + "code";
  // Y22+ becomes y22+code and K00 becomes k00code. The digit test keeps out other names that begin
  // with Y or K.
  if ((parameter.startsWith('Y') || parameter.startsWith('K')) && parameter.size() >= 3 &&
      parameter[1].isDigit())
    return parameter.toLower() + "code";
  return {};
}

// Settles the order of jobs and phases, reads the site labels, and then lays out the Sites item
// followed by one Pattern item per entry of radiation, numbered from 0. Every item starts
// unchecked, so the caller gets a tree without any earlier choices.
ParameterTree ParameterTree::build(const std::map<QString, qx::PcrIO>& pcrs,
                                   const std::map<QString, QStringList>& pattern_phase,
                                   const QStringList& radiation, const QStringList& order) {
  // Jobs named in order come first, if they have phases or a control file; the rest follow in map
  // order, none twice. This sequence also decides the order of the phases and so the row numbers
  // in the tree.
  QStringList jobs;
  for (const QString& job : order)
    if ((pattern_phase.count(job) || pcrs.count(job)) && !jobs.contains(job)) jobs << job;
  for (const auto& [job, list] : pattern_phase)
    if (!jobs.contains(job)) jobs << job;
  for (const auto& [job, pcr] : pcrs)
    if (!jobs.contains(job)) jobs << job;

  QStringList phases;
  for (const QString& job : jobs) {
    const auto it = pattern_phase.find(job);
    if (it == pattern_phase.end()) continue;
    for (const QString& phase : it->second)
      if (!phases.contains(phase)) phases << phase;
  }

  // Site labels: the last entry holding the phase decides. Laue class: the first entry.
  std::map<QString, QStringList> sites;
  // The pointers lead into pcrs, which is not changed here, so they stay valid until the function
  // returns.
  std::map<QString, const qx::PcrIO*> first_file;
  for (const QString& job : jobs) {
    const auto found = pcrs.find(job);
    if (found == pcrs.end()) continue;
    const qx::PcrIO& pcr = found->second;
    for (const QString& phase : phases) {
      const std::string id = phase.toStdString();
      if (!pcr.check_phase_exists(id)) continue;
      QStringList labels;
      for (const std::string& label : pcr.read_site_labels(id)) labels << QString::fromStdString(label);
      // Assignment replaces the labels of an earlier file, while emplace in the next line leaves
      // an existing entry alone. The two different rules rest on this.
      sites[phase] = labels;
      first_file.emplace(phase, &pcr);
    }
  }

  ParameterTree tree;
  ParamItem site_top{"Sites", false, Qt::Unchecked, {}};
  for (const QString& group : kSiteGroups) {
    ParamItem item = checkable(group);
    for (const QString& phase : phases) {
      ParamItem phase_item = checkable(phase);
      // For a phase that no control file holds, sites[phase] creates an empty list, and the phase
      // item stays without children.
      for (const QString& label : sites[phase]) phase_item.children.push_back(checkable(label));
      item.children.push_back(std::move(phase_item));
    }
    site_top.children.push_back(std::move(item));
  }
  tree.top.push_back(std::move(site_top));

  for (int n = 0; n < radiation.size(); ++n) {
    const bool tof = radiation[n] == "tof";
    ParamItem pattern{"Pattern " + QString::number(n), false, Qt::Unchecked, {}};
    pattern.children.push_back(checkable("Scale Factors", phase_items(phases)));
    // These groups apply to the pattern as a whole and get no phase items, which makes them leaves
    // themselves.
    for (const QString& group : tof ? kTofGlobal : kCwGlobal) pattern.children.push_back(checkable(group));
    for (const QString& group : tof ? kTofPhase : kCwPhase)
      pattern.children.push_back(checkable(group, phase_items(phases)));
    ParamItem strain = checkable("Strain Anisotropy");
    ParamItem size = checkable("Size Anisotropy");
    for (const QString& phase : phases) {
      QString laue;
      auto it = first_file.find(phase);
      if (it != first_file.end()) {
        // A file whose Laue class cannot be had must not stop the whole tree. The class stays
        // empty, just as for a phase without a control file.
        try {
          laue = QString::fromStdString(
              it->second->get_laue(phase.toStdString(), pattern_index(*it->second, n)));
        } catch (const std::exception&) {
          laue.clear();
        }
      }
      ParamItem strain_phase = checkable(phase);
      for (const QString& leaf : strain_leaves(laue)) strain_phase.children.push_back(checkable(leaf));
      ParamItem size_phase = checkable(phase);
      for (const QString& leaf : size_leaves(laue)) size_phase.children.push_back(checkable(leaf));
      strain.children.push_back(std::move(strain_phase));
      size.children.push_back(std::move(size_phase));
    }
    pattern.children.push_back(std::move(strain));
    pattern.children.push_back(std::move(size));
    tree.top.push_back(std::move(pattern));
  }
  return tree;
}

// Shares the const lookup; casting the result back is valid because this object is not const.
ParamItem* ParameterTree::item(const ItemPath& path) {
  return const_cast<ParamItem*>(static_cast<const ParameterTree*>(this)->item(path));
}

// Follows the row numbers from the top level down. The result is null for a row out of range and
// also for an empty path. The pointer leads into the vectors of the tree, so it must not be kept
// once the tree is rebuilt.
const ParamItem* ParameterTree::item(const ItemPath& path) const {
  const std::vector<ParamItem>* level = &top;
  const ParamItem* found = nullptr;
  for (int row : path) {
    if (row < 0 || row >= static_cast<int>(level->size())) return nullptr;
    found = &(*level)[row];
    level = &found->children;
  }
  return found;
}

// Sets the clicked item, then everything below it, then its parents from the nearest one upwards.
// A parent is worked out from its direct children, so their states must be final before its turn.
// An unknown path or an item without a check box changes nothing.
void ParameterTree::set_state(const ItemPath& path, Qt::CheckState state) {
  ParamItem* clicked = item(path);
  if (!clicked || !clicked->checkable) return;
  clicked->state = state;
  // A partial state only sums up mixed children and says nothing about a single one, so it is not
  // passed down.
  if (state != Qt::PartiallyChecked) set_down(*clicked, state);
  // depth is the length of the parent's path: for {1, 3, 0} the loop visits {1, 3} and then {1}.
  // The subtraction cannot wrap, because an empty path has already returned above.
  for (std::size_t depth = path.size() - 1; depth > 0; --depth) {
    ParamItem* parent = item(ItemPath(path.begin(), path.begin() + static_cast<long>(depth)));
    if (!parent->checkable) continue;
    // A partial child enters neither count and so makes its parent partial: with three children,
    // two checked and one partial, the counts are 2 and 0 against 3.
    int checked = 0, unchecked = 0;
    for (const ParamItem& child : parent->children) {
      checked += child.state == Qt::Checked;
      unchecked += child.state == Qt::Unchecked;
    }
    const int count = static_cast<int>(parent->children.size());
    parent->state = checked == count     ? Qt::Checked
                    : unchecked == count ? Qt::Unchecked
                                         : Qt::PartiallyChecked;
  }
}

// Every checkable leaf is in exactly one of leaves(true) and leaves(false), since a state other
// than unchecked counts as checked.
std::vector<ParamPath> ParameterTree::leaves(bool checked) const {
  std::vector<ParamPath> out;
  QStringList texts;
  for (const ParamItem& item : top) collect(item, texts, checked, out);
  return out;
}

// Expects the full texts from the top item, four for an anisotropy leaf, and not the short form
// that leaves() and param_path() give. An empty list yields an empty path, and among siblings with
// equal texts the last one is taken.
std::optional<ItemPath> ParameterTree::find(const QStringList& texts) const {
  ItemPath path;
  const std::vector<ParamItem>* level = &top;
  for (const QString& text : texts) {
    int row = -1;
    for (int k = 0; k < static_cast<int>(level->size()); ++k)
      if ((*level)[k].text == text) row = k;
    if (row < 0) return std::nullopt;
    path.push_back(row);
    level = &(*level)[row].children;
  }
  return path;
}

// The path must lead to an existing item at each depth, because the result of item() is used
// directly; selected_parameter_paths looks the item up first for this reason.
ParamPath ParameterTree::param_path(const ItemPath& path) const {
  ParamPath texts;
  for (std::size_t depth = 1; depth <= path.size(); ++depth)
    texts << item(ItemPath(path.begin(), path.begin() + static_cast<long>(depth)))->text;
  if (texts.size() == 4 && (texts[1] == "Strain Anisotropy" || texts[1] == "Size Anisotropy"))
    texts = ParamPath{texts[0], texts[3], texts[2]};
  return texts;
}

namespace {
// A leaf becomes an empty string, any other item an object with one member per child. The key of a
// checkable child is a dumped array of its text and state: a checked Zero has the key ["Zero",2],
// Qt::Checked being 2.
Json item_json(const ParamItem& item) {
  if (item.children.empty()) return Json("");
  Json object = Json::object();
  for (const ParamItem& child : item.children) {
    std::string key = child.text.toStdString();
    if (child.checkable) key = Json::array({key, static_cast<int>(child.state)}).dump();
    object[key] = item_json(child);
  }
  return object;
}
}  // namespace

// A nameless root around a copy of the top items lets item_json treat them like any children; its
// own text and state do not show up in the result. Without top items the result is an empty
// string, not an object.
Json ParameterTree::to_json() const {
  ParamItem root{"", false, Qt::Unchecked, top};
  return item_json(root);
}

}  // namespace qxgui
