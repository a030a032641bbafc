// The fields of the protocol panels that a project file carries: the named keys of the search and
// automatic panels, and every other named field of a panel by object name, so that fields added to a
// panel later are saved too.
#pragma once

#include <QList>
#include <QString>
#include <utility>
#include <vector>

#include "qxgui/editors/workflow_tree.h"

class QLineEdit;
class QWidget;

namespace qxgui {

class AutoRietveld;
class SearchParams;

using FieldKeys = std::vector<std::pair<QString, QLineEdit*>>;

/// "cheborder", "scanr0", ... -> the search panel's line edits (key without "qxsearch/").
FieldKeys search_field_keys(const SearchParams& panel);
/// "cheborder", "ncy", "fixspc", ... -> the automatic panel's line edits (key without "qxauto/").
FieldKeys auto_field_keys(const AutoRietveld& panel);

/// The named, editable fields of a panel (line edits, choosers, check boxes, spin boxes) outside the
/// `skip` widgets, as objectName -> text, index, check state or value (first widget of each name).
Json panel_fields(const QWidget* panel, const QList<const QWidget*>& skip = {});
/// Sets the fields of `fields` that the panel has; unknown names and out-of-range indexes are left.
void set_panel_fields(QWidget* panel, const Json& fields, const QList<const QWidget*>& skip = {});

}  // namespace qxgui
