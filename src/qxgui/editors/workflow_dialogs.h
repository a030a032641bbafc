// Dialogs that read the fields of a new constraint, linear restraint or parameter limit.
#pragma once

#include <optional>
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

}  // namespace qxgui
