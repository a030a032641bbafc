// The refinable-parameter tree of the automatic editor, its check propagation, the relations between
// parameters with their refinement codes, and the workflow record built from snapshots of the tree.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"

namespace qxgui {

/// Workflow records keep their steps and rows in the order they were made.
using Json = nlohmann::ordered_json;

/// A workflow record whose shape is not that of a workflow.
class WorkflowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One item of the parameter tree; checkable items carry a check state.
struct ParamItem {
  QString text;
  bool checkable = false;
  Qt::CheckState state = Qt::Unchecked;
  std::vector<ParamItem> children;
};

/// Texts from a top-level item down to a leaf (anisotropy leaves reordered to scope, coefficient, phase).
using ParamPath = QStringList;

/// Index path from a top-level item down to an item (row numbers).
using ItemPath = std::vector<int>;

/// Ordered map of relations: name -> (path -> value).
template <class V>
using RelationMap = std::vector<std::pair<QString, std::vector<std::pair<ParamPath, V>>>>;

/// Restraint fields: value, sigma and the coefficient of every parameter.
struct RestraintFields {
  QString value;
  QString sigma;
  std::vector<std::pair<ParamPath, QString>> coefficients;
};

/// Limit fields of one parameter.
struct LimitFields {
  QString low, high, boundary, coefficient;
};

/// Constraints, linear restraints and limits, in creation order (names "Constraint k", ...).
struct Relations {
  RelationMap<QString> constraint_fields;  ///< path -> coefficient, or a single path -> "PEQU"
  std::vector<std::pair<QString, RestraintFields>> restraint_fields;
  RelationMap<LimitFields> limit_fields;

  bool empty() const { return constraint_fields.empty() && restraint_fields.empty() && limit_fields.empty(); }
  void clear() { *this = {}; }
  /// Names every kind "Constraint k", "Linear Restraint k", "Parameter Limit k" again, k from 1.
  void renumber();
  /// Drops every relation that names one of `unchecked`; true when something was dropped.
  bool remove_unchecked(const std::vector<ParamPath>& unchecked);
  /// True when some parameter occurs in two constraints (or in two limits).
  bool constraint_overlap() const;
  bool limit_overlap() const;
};

/// Codes of one step: counted down from 299 (constraints, then restraints, then limits).
struct RelationCodes {
  /// name -> path -> (code, coefficient with 4 decimals); code "PEQU" for cell equality.
  RelationMap<std::pair<QString, QString>> constraint_codes;
  /// name -> (value, sigma with 5 decimals, path -> (code, coefficient))
  struct Restraint {
    QString value, sigma;
    std::vector<std::pair<ParamPath, std::pair<int, QString>>> codes;
  };
  std::vector<std::pair<QString, Restraint>> restraint_codes;
  RelationMap<std::pair<int, QString>> limit_codes;
};

RelationCodes generate_codes(const Relations& relations);

/// The engine command word of a parameter text (group or coefficient), empty when unknown.
QString parameter_command(const QString& parameter);

/// Strain and size coefficient leaves of a Laue class.
QStringList strain_leaves(const QString& laue);
QStringList size_leaves(const QString& laue);

class ParameterTree {
 public:
  std::vector<ParamItem> top;

  /// Builds the tree (all unchecked) from the control files, their phases and the radiation kinds.
  /// Jobs are taken in `order` (entry order), then any others by name: phases appear in that order,
  /// the first file holding a phase gives its Laue class and the last its site labels.
  static ParameterTree build(const std::map<QString, qx::PcrIO>& pcrs,
                             const std::map<QString, QStringList>& pattern_phase,
                             const QStringList& radiation, const QStringList& order = {});

  ParamItem* item(const ItemPath& path);
  const ParamItem* item(const ItemPath& path) const;
  /// Sets the state of an item and propagates it down to the leaves and up to the top.
  void set_state(const ItemPath& path, Qt::CheckState state);
  /// Leaf paths in tree order, checked (partially checked items entered) or unchecked.
  std::vector<ParamPath> leaves(bool checked) const;
  /// Item path of the item whose texts are `texts` (top first), or nothing.
  std::optional<ItemPath> find(const QStringList& texts) const;
  /// The display path of an item (top first), anisotropy leaves reordered.
  ParamPath param_path(const ItemPath& path) const;

  /// As a JSON value: [text, state] pairs as keys for checkable items, leaves map to "".
  Json to_json() const;
};

/// The workflow record: "Step n" -> {"VARY", "FIX", relation blocks}.
class Workflow {
 public:
  Json record = Json::object();

  int step_count() const { return static_cast<int>(record.size()); }
  /// Appends a step from the current tree and relations.
  void add_step(const ParameterTree& tree, const Relations& relations);
  /// Removes the steps of these indices and renumbers the rest from 0.
  void remove_steps(std::vector<int> indices);
  /// Two-space indented JSON text.
  std::string to_text() const { return record.dump(2); }

  /// Checks a parsed record against the loaded phases and sites (and the parameter tree); the
  /// refusal message when it does not fit. Phases missing from the record only warn (`warning`).
  struct Check {
    QString refusal;
    QString warning;
  };
  static Check check(const Json& record, const std::map<QString, QStringList>& pattern_phase,
                     const std::map<QString, qx::PcrIO>& pcrs, const ParameterTree& tree);
};

/// A parameter row of a step record (VARY: seven texts, FIX: five); codes may be JSON numbers.
QStringList row_texts(const Json& row);

}  // namespace qxgui
