// Dialogs that read the fields of a new constraint, linear restraint or parameter limit, and of the
// sites to duplicate. They run through the form seam (exec_form).
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "qxgui/editors/workflow_tree.h"

class QWidget;

namespace qxgui {

/// Texts of a path from the leaf up to the top item, joined by " > " (how the dialogs announce it).
QString announced_path(const ParamPath& path);

std::optional<std::vector<std::pair<ParamPath, QString>>> run_constraint_dialog(
    QWidget* parent, const std::vector<ParamPath>& paths);
std::optional<RestraintFields> run_restraint_dialog(QWidget* parent, const std::vector<ParamPath>& paths);
std::optional<std::vector<std::pair<ParamPath, LimitFields>>> run_limits_dialog(
    QWidget* parent, const std::vector<ParamPath>& paths);

/// (phase, site) -> [new label, new element].
using SiteCopies = std::vector<std::pair<std::pair<QString, QString>, std::pair<QString, QString>>>;
/// "Duplicate Sites": a new label and element for every (phase, site) pair.
std::optional<SiteCopies> run_duplicate_dialog(QWidget* parent,
                                               const std::vector<std::pair<QString, QString>>& sites);

}  // namespace qxgui
