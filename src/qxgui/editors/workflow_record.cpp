// Relations and their refinement codes, workflow steps and the check of a loaded workflow.
#include <algorithm>
#include <set>

#include "qxgui/editors/workflow_tree.h"

namespace qxgui {

namespace {

// Turns the parameters checked in the tree, and the constraints, restraints and limits set on
// them, into JSON workflow steps, and tests a loaded workflow against the open patterns.
// Workflow::add_step first calls generate_codes, then looks up the code of each checked leaf by
// its path and writes VARY rows, FIX rows and relation blocks. Workflow::check reads such rows
// back and compares phases, then sites, then parameters, stopping at the first group that does not
// fit. Both directions rely on one row layout: top item, parameter, phase, site and the command
// given by parameter_command.
QString fixed(const QString& text, int decimals) { return QString::number(text.toDouble(), 'f', decimals); }

// Linear search by path in which the first match wins. The result points into the list, so it is
// valid only while that list stays unchanged. Null means the relation does not touch the path,
// which is how add_step tests for membership.
template <class V>
const V* lookup(const std::vector<std::pair<ParamPath, V>>& list, const ParamPath& path) {
  for (const auto& [p, v] : list)
    if (p == path) return &v;
  return nullptr;
}

Json texts_json(const QStringList& texts) {
  Json array = Json::array();
  for (const QString& text : texts) array.push_back(text.toStdString());
  return array;
}

// With the default of six blanks the text lands in the seventh column, which holds the coefficient
// in a VARY row, so both kinds of row have the same width.
Json tail_row(const QString& last, int blanks = 6) {
  QStringList texts;
  for (int k = 0; k < blanks; ++k) texts << "";
  texts << last;
  return texts_json(texts);
}

}  // namespace

// Names follow from position alone, counted from 1, so they have to be assigned again after an
// erase. The restraint and limit names also serve as block keys in the step that add_step writes.
void Relations::renumber() {
  for (std::size_t k = 0; k < constraint_fields.size(); ++k)
    constraint_fields[k].first = "Constraint " + QString::number(k + 1);
  for (std::size_t k = 0; k < restraint_fields.size(); ++k)
    restraint_fields[k].first = "Linear Restraint " + QString::number(k + 1);
  for (std::size_t k = 0; k < limit_fields.size(); ++k)
    limit_fields[k].first = "Parameter Limit " + QString::number(k + 1);
}

// A relation goes as a whole as soon as one of its parameters is unchecked. If Constraint 1 ties A
// to B and Constraint 2 ties C to D, unchecking A drops the first and the second becomes
// Constraint 1. The result is true only if at least one relation was removed.
bool Relations::remove_unchecked(const std::vector<ParamPath>& unchecked) {
  const std::set<ParamPath> gone(unchecked.begin(), unchecked.end());
  auto names_gone = [&](const auto& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& entry) { return gone.count(entry.first) > 0; });
  };
  const std::size_t before = constraint_fields.size() + restraint_fields.size() + limit_fields.size();
  std::erase_if(constraint_fields, [&](const auto& r) { return names_gone(r.second); });
  std::erase_if(restraint_fields, [&](const auto& r) { return names_gone(r.second.coefficients); });
  std::erase_if(limit_fields, [&](const auto& r) { return names_gone(r.second); });
  renumber();
  return before != constraint_fields.size() + restraint_fields.size() + limit_fields.size();
}

// One set is filled across all constraints, so a parameter counts as an overlap whether it occurs
// in two constraints or twice in one. PEQU entries take part as well.
bool Relations::constraint_overlap() const {
  std::set<ParamPath> seen;
  for (const auto& [name, fields] : constraint_fields)
    for (const auto& [path, value] : fields)
      if (!seen.insert(path).second) return true;
  return false;
}

// Looks at limits alone: a parameter that has both a constraint and a limit is no overlap here.
bool Relations::limit_overlap() const {
  std::set<ParamPath> seen;
  for (const auto& [name, fields] : limit_fields)
    for (const auto& [path, value] : fields)
      if (!seen.insert(path).second) return true;
  return false;
}

// Hands out falling numbers from 299: a constraint shares one code among its parameters, while
// restraints and limits number each parameter and reuse a code it already has. With constraints on
// A, B and on C, D the codes are 299 and 298; a restraint on A and E then uses 299 for A and 297
// for E. The output keeps one entry per relation in input order, which add_step needs when it
// pairs limits by index.
RelationCodes generate_codes(const Relations& relations) {
  RelationCodes codes;
  int counter = 299;
  std::optional<int> lowest_constraint;
  std::map<ParamPath, int> constraint_code;
  for (const auto& [name, fields] : relations.constraint_fields) {
    std::vector<std::pair<ParamPath, std::pair<QString, QString>>> entry;
    for (const auto& [path, coefficient] : fields) {
      if (coefficient == "PEQU") {
        // A PEQU entry keeps the word instead of a number and is left out of constraint_code, so a
        // restraint or limit on the same parameter takes a number from its own pass.
        entry.push_back({path, {"PEQU", "PEQU"}});
      } else {
        entry.push_back({path, {QString::number(counter), fixed(coefficient, 4)}});
        constraint_code[path] = counter;
        // The counter only falls, so the latest number stored is also the lowest. A constraint
        // made of PEQU entries alone does not change it.
        lowest_constraint = counter;
      }
    }
    codes.constraint_codes.emplace_back(name, std::move(entry));
    --counter;
  }

  // New codes below are taken by decrementing first, so with no numeric constraint the first
  // restraint code is 298, not 299.
  counter = lowest_constraint.value_or(299);
  std::map<ParamPath, int> restraint_code;
  std::optional<int> lowest_restraint;
  for (const auto& [name, fields] : relations.restraint_fields) {
    RelationCodes::Restraint restraint{fixed(fields.value, 5), fixed(fields.sigma, 5), {}};
    for (const auto& [path, coefficient] : fields.coefficients) {
      int code;
      // The constraint code comes first so that a parameter in both relations keeps one number.
      // Failing that, a parameter met in an earlier restraint keeps the number it got there.
      if (auto c = constraint_code.find(path); c != constraint_code.end()) {
        code = c->second;
      } else if (auto r = restraint_code.find(path); r != restraint_code.end()) {
        code = r->second;
      } else {
        code = --counter;
        restraint_code[path] = code;
      }
      lowest_restraint = std::min(lowest_restraint.value_or(code), code);
      restraint.codes.push_back({path, {code, fixed(coefficient, 4)}});
    }
    codes.restraint_codes.emplace_back(name, std::move(restraint));
  }

  counter = lowest_restraint ? *lowest_restraint : lowest_constraint.value_or(299);
  std::map<ParamPath, int> limit_code;
  for (const auto& [name, fields] : relations.limit_fields) {
    std::vector<std::pair<ParamPath, std::pair<int, QString>>> entry;
    for (const auto& [path, limit] : fields) {
      int code;
      // The order of the first two lookups does not affect the result: restraint_code only
      // receives paths that constraint_code lacks.
      if (auto r = restraint_code.find(path); r != restraint_code.end()) {
        code = r->second;
      } else if (auto c = constraint_code.find(path); c != constraint_code.end()) {
        code = c->second;
      } else if (auto l = limit_code.find(path); l != limit_code.end()) {
        code = l->second;
      } else {
        code = --counter;
        limit_code[path] = code;
      }
      entry.push_back({path, {code, fixed(limit.coefficient, 4)}});
    }
    codes.limit_codes.emplace_back(name, std::move(entry));
  }
  return codes;
}

// A VARY row has seven entries, the five of base plus code and coefficient; a FIX row has just the
// five. For the code a constraint outranks a restraint, which outranks a limit, and a parameter
// without any relation keeps two empty texts.
void Workflow::add_step(const ParameterTree& tree, const Relations& relations) {
  const RelationCodes codes = generate_codes(relations);
  Json step = Json::object();
  Json vary = Json::object();
  Json fix = Json::object();

  // Needs a path of at least two texts, which leaves() delivers because build gives each top item
  // children. The phase is third for anisotropy parameters too, since collect reorders their
  // paths, so one set of indices serves all kinds.
  auto base = [](const ParamPath& path) {
    QString phase = path.size() > 2 ? path[2] : QString();
    QString site = path.size() > 3 ? path[3] : QString();
    return QStringList{path[0], path[1], phase, site, parameter_command(path[1])};
  };
  const std::vector<ParamPath> checked = tree.leaves(true);
  int index = 0;
  for (const ParamPath& path : checked) {
    // The number advances before the skip below, so it is the position in the leaf list and
    // skipped leaves leave gaps.
    const QString number = "No. " + QString::number(index++);
    // A phase without site labels, or a site group without phases, is itself a leaf of three or
    // two texts. It names no site, so it gets no row.
    if (path[0] == "Sites" && path.size() < 4) continue;
    QStringList row = base(path);
    QString code, coefficient;
    bool constrained = false, restrained = false;
    // The loop runs on after a match, so for a parameter in several constraints the last one
    // supplies code and coefficient, just as the last one wins in constraint_code.
    for (const auto& [name, entry] : codes.constraint_codes) {
      if (const auto* c = lookup(entry, path)) {
        constrained = true;
        code = c->first;
        coefficient = c->first == "PEQU" ? QString() : c->second;
      }
    }
    // Constraint codes stay text because they can be PEQU, while restraint and limit codes are
    // stored as integers. row_texts accepts both when the rows are read back.
    Json code_json(code.toStdString());
    if (!constrained) {
      for (const auto& [name, restraint] : codes.restraint_codes) {
        if (const auto* r = lookup(restraint.codes, path)) {
          restrained = true;
          code_json = Json(r->first);
          // The coefficient inside the restraint belongs to its own block, written further down,
          // so the VARY row carries a plain 1.0000.
          coefficient = "1.0000";
        }
      }
      if (!restrained) {
        for (const auto& [name, entry] : codes.limit_codes) {
          if (const auto* l = lookup(entry, path)) {
            code_json = Json(l->first);
            coefficient = l->second;
          }
        }
      }
    }
    Json json = texts_json(row);
    json.push_back(code_json);
    json.push_back(Json(coefficient.toStdString()));
    vary[number.toStdString()] = json;
  }
  step["VARY"] = vary;
  // Value and sigma sit in the last column; each parameter has a row keyed by its joined path,
  // such as "Sites > X > PhaseA > Fe1", with the code sixth and the coefficient seventh.
  // Constraints get no block, as their VARY rows already carry the code and coefficient.
  for (const auto& [name, restraint] : codes.restraint_codes) {
    Json block = Json::object();
    block["value"] = tail_row(restraint.value);
    block["sigma"] = tail_row(restraint.sigma);
    for (const auto& [path, code] : restraint.codes) {
      QStringList texts{"", "", "", "", "", QString::number(code.first), code.second};
      block[path.join(" > ").toStdString()] = texts_json(texts);
    }
    step[name.toStdString()] = block;
  }
  for (std::size_t k = 0; k < codes.limit_codes.size(); ++k) {
    const auto& [name, entry] = codes.limit_codes[k];
    // The codes hold no bounds, so low, high and boundary come from the relation at the same
    // index. This works because generate_codes keeps the order of both the limits and their
    // parameters.
    const auto& fields = relations.limit_fields[k].second;
    Json block = Json::object();
    for (std::size_t j = 0; j < entry.size(); ++j) {
      const auto& [path, code] = entry[j];
      block[path.join(" > ").toStdString()] =
          texts_json({"", "", "", "", "", QString::number(code.first), ""});
      block["Low Limit"] = tail_row(fixed(fields[j].second.low, 4));
      block["High Limit"] = tail_row(fixed(fields[j].second.high, 4));
      block["Boundary"] = tail_row(fields[j].second.boundary);
    }
    step[name.toStdString()] = block;
  }
  // Numbering starts again at zero for the unchecked leaves, so the same "No." key can occur in
  // VARY and in FIX.
  index = 0;
  for (const ParamPath& path : tree.leaves(false)) {
    const QString number = "No. " + QString::number(index++);
    if (path[0] == "Sites" && path.size() < 4) continue;
    fix[number.toStdString()] = texts_json(base(path));
  }
  step["FIX"] = fix;
  // Record order: VARY, FIX, then the relation blocks.
  Json ordered = Json::object();
  ordered["VARY"] = step.at("VARY");
  ordered["FIX"] = step.at("FIX");
  for (const auto& [key, value] : step.items())
    if (key != "VARY" && key != "FIX") ordered[key] = value;
  record["Step " + std::to_string(step_count())] = ordered;
}

// Indices are positions in the record's iteration order; repeated or out-of-range ones have no
// effect. The remaining steps are renumbered from 0, so removing index 1 of three turns Step 2
// into Step 1.
void Workflow::remove_steps(std::vector<int> indices) {
  Json kept = Json::object();
  int k = 0, index = 0;
  for (const auto& [name, step] : record.items()) {
    if (std::find(indices.begin(), indices.end(), index++) == indices.end())
      kept["Step " + std::to_string(k++)] = step;
  }
  record = std::move(kept);
}

// Integers are tested before numbers in general, because is_number also holds for them; a code 298
// thus becomes "298". Other numbers get the six significant digits that QString::number uses by
// default. Null, booleans and nested values throw.
QStringList row_texts(const Json& row) {
  QStringList texts;
  if (!row.is_array()) throw WorkflowError("a workflow row is not a list");
  for (const Json& value : row) {
    if (value.is_string())
      texts << QString::fromStdString(value.get<std::string>());
    else if (value.is_number_integer())
      texts << QString::number(value.get<std::int64_t>());
    else if (value.is_number())
      texts << QString::number(value.get<double>());
    else
      throw WorkflowError("a workflow row holds a value that is neither text nor number");
  }
  return texts;
}

namespace {
/// The refusal of a workflow file: what does not fit, one "- " line per item.
template <class Items, class Line>
QString refusal_text(const QString& intro, const Items& items, Line line) {
  QString text = intro + "\n\n";
  for (const auto& item : items) text += "- " + line(item) + "\n";
  return text + " \nCannot load the workflow file.";
}
}  // namespace

// Malformed structure throws WorkflowError, while a well-formed workflow that does not fit gets a
// refusal, and one that covers too little gets a warning. The function returns once either text is
// set, so a result never carries both.
Workflow::Check Workflow::check(const Json& record, const std::map<QString, QStringList>& pattern_phase,
                                const std::map<QString, qx::PcrIO>& pcrs, const ParameterTree& tree) {
  Check result;
  std::set<QString> loaded;
  for (const auto& [job, phases] : pattern_phase) loaded.insert(phases.begin(), phases.end());

  if (!record.is_object() || record.empty()) {
    result.refusal = "The workflow file holds no steps.\n \nCannot load the workflow file.";
    return result;
  }
  std::vector<QStringList> rows;
  for (const auto& [name, step] : record.items()) {
    // rfind limited to position 0 can only match at the start, which makes it a prefix test.
    if (name.rfind("Step ", 0) != 0 || !step.is_object() || !step.contains("VARY") || !step.contains("FIX"))
      throw WorkflowError("'" + name + "' is not a workflow step with VARY and FIX rows");
    for (const auto& [block_name, block] : step.items()) {
      if (!block.is_object())
        throw WorkflowError("block '" + block_name + "' of '" + name + "' is not a map");
      const bool parameters = block_name == "VARY" || block_name == "FIX";
      for (const auto& [key, row] : block.items()) {
        // Rows of relation blocks are converted too, so that an odd value in them throws, but they
        // are not collected: their first five columns are blank.
        QStringList texts = row_texts(row);
        // The checks below index up to row[4] without looking at the size and depend on this test.
        if (parameters && texts.size() < 5)
          throw WorkflowError("row '" + key + "' of '" + name + "' has fewer than five texts");
        if (parameters) rows.push_back(texts);
      }
    }
  }

  std::set<QString> unknown_phases, workflow_phases;
  for (const QStringList& row : rows) {
    // Pattern-wide parameters such as Zero have no phase, so their third text is empty.
    if (row[2].isEmpty()) continue;
    workflow_phases.insert(row[2]);
    if (!loaded.count(row[2])) unknown_phases.insert(row[2]);
  }
  if (!unknown_phases.empty()) {
    result.refusal = refusal_text(
        "The following phases appearing on the workflow file do not coincide with any of the phases "
        "that are currently loaded:",
        unknown_phases, [](const QString& phase) { return phase; });
    return result;
  }

  std::set<std::pair<QString, QString>> missing_sites, named_sites;
  for (const QStringList& row : rows) {
    if (row[0] != "Sites" || row[3].isEmpty()) continue;
    named_sites.insert({row[2], row[3]});
    // A label has to exist in each file that holds the phase; lacking it in one such file is
    // enough to report it. Files without the phase are passed over.
    for (const auto& [job, pcr] : pcrs) {
      const std::string id = row[2].toStdString();
      if (!pcr.check_phase_exists(id)) continue;
      const auto labels = pcr.read_site_labels(id);
      if (std::find(labels.begin(), labels.end(), row[3].toStdString()) == labels.end())
        missing_sites.insert({row[2], row[3]});
    }
  }
  if (!missing_sites.empty()) {
    result.refusal = refusal_text(
        "The following commands in the workflow file target crystal site labels that do not coincide "
        "with any of the site labels that are currently loaded:",
        missing_sites, [](const auto& site) { return site.first + " -> " + site.second; });
    return result;
  }

  // Parameters the tree does not offer (another radiation, a pattern that is not loaded, a
  // misspelt name or command).
  std::set<QString> unknown_parameters;
  for (const QStringList& row : rows) {
    QStringList texts{row[0]};
    if (row[0] == "Sites") {
      texts << row[1] << row[2];
      if (!row[3].isEmpty()) texts << row[3];
    } else if (tree.find({row[0], row[1]})) {
      texts << row[1];
      if (!row[2].isEmpty()) texts << row[2];
    } else {
      // With an empty class strain_leaves returns just "Lorentzian Strain", the one strain leaf
      // without the S_ prefix. Whatever else arrives here is tried as a size leaf, and the find
      // below decides whether it exists.
      const QString group = strain_leaves("").contains(row[1]) || row[1].startsWith("S_")
                                ? "Strain Anisotropy"
                                : "Size Anisotropy";
      texts << group << row[2] << row[1];
    }
    // The stored command must agree with the name as well, so a row for Zero that carries
    // "scalecode" is refused.
    if (!tree.find(texts) || parameter_command(row[1]) != row[4])
      unknown_parameters.insert(row[0] + " > " + row[1] + (row[2].isEmpty() ? "" : " > " + row[2]) +
                                (row[3].isEmpty() ? "" : " > " + row[3]) + " (" + row[4] + ")");
  }
  if (!unknown_parameters.empty()) {
    result.refusal = refusal_text(
        "The following parameters of the workflow file do not exist in the loaded patterns and phases:",
        unknown_parameters, [](const QString& name) { return name; });
    return result;
  }

  // Unknown phases were refused above, so the workflow's phases are a subset of the loaded ones
  // and a smaller count is enough to show that one is absent.
  if (workflow_phases.size() < loaded.size()) {
    QString text =
        "There are more phases loaded than phases included in the workflow. These are the loaded "
        "phases:\n\n";
    for (const QString& phase : loaded) text += "- " + phase + "\n";
    text += " \nAnd these are the phases included in the workflow:\n\n";
    for (const QString& phase : workflow_phases) text += "- " + phase + "\n";
    result.warning =
        text +
        " \nThe refinement of any parameter that is not included in the workflow will happen according "
        "what is originally set in the underlying PCR files.\n\nThis is risky, do you want to load "
        "the workflow?";
    return result;
  }
  // Reached only when the workflow names all loaded phases. A site counts as named if a VARY or a
  // FIX row mentions it, so fixed sites do not raise the warning.
  std::set<std::pair<QString, QString>> unnamed;
  for (const auto& [job, pcr] : pcrs)
    for (const QString& phase : loaded) {
      if (!pcr.check_phase_exists(phase.toStdString())) continue;
      for (const std::string& label : pcr.read_site_labels(phase.toStdString()))
        if (!named_sites.count({phase, QString::fromStdString(label)}))
          unnamed.insert({phase, QString::fromStdString(label)});
    }
  if (!unnamed.empty()) {
    QString text = "These sites appear in the loaded PCR files but not in the workflow.\n\n";
    for (const auto& [phase, label] : unnamed) text += "- " + phase + " -> " + label + "\n";
    result.warning =
        text +
        " \nThe refinement of any parameter that is not included in the workflow will happen according "
        "what is originally set in the underlying PCR files.\n\nThis is risky, do you want to load "
        "the workflow?";
  }
  return result;
}

}  // namespace qxgui
