// JSON forms of the structured values a project file holds: numeric tables, pattern groups, the
// materials selection, excluded regions, the workflow editor's parameter tree and relations, and the
// results view's tree. Every form reads back equal; a value of the wrong shape throws std::exception.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <vector>

#include "qxfunctions/signals/point_table.h"
#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/workflow_tree.h"
#include "qxgui/models/custommodels_columntable.h"
#include "qxgui/models/custommodels_tree.h"
#include "qxgui/workspace/diffparamdialog_group.h"

namespace qxgui::project_codec {

/// Deepest nesting of lists and objects a project value may have; real values stay far below it.
constexpr int kMaxNesting = 200;

/// Deepest nesting of '[' and '{' in a JSON text (strings skipped), counted without parsing and
/// without recursion; stops counting once past `limit`.
int json_nesting(QByteArrayView text, int limit = kMaxNesting);
/// Parses a project value's JSON text; throws std::invalid_argument "nested deeper than N" before
/// parsing a text nested past kMaxNesting, and nlohmann's error for a malformed one.
Json parse_json(QByteArrayView text);

Json text_json(const QString& text);
QString json_text(const Json& value);
Json texts_json(const QStringList& texts);
QStringList json_texts(const Json& value);

/// [[x, y], ...]; null reads as an empty table.
Json table_json(const qx::PointTable& table);
qx::PointTable json_table(const Json& value);
/// A long list of reals, exactly: their little-endian binary64 bytes in base64 (a JSON list also reads).
Json numbers_json(const std::vector<double>& numbers);
std::vector<double> json_numbers(const Json& value);
/// A JSON table of such lists, from its text: row -> cell -> numbers (empty for null). The form that
/// saving writes (lists of base64 texts or null) is read straight from the text, any other as JSON;
/// a table or row that is no list reads as empty, and so does an empty text.
using NumberRows = std::vector<std::vector<std::vector<double>>>;
NumberRows json_number_rows(QByteArrayView text);
/// The compact JSON text of such a table (null cells for null pointers), written straight: the text
/// the JSON writer gives for the table of numbers_json values.
using NumberRowRefs = std::vector<std::vector<const std::vector<double>*>>;
QByteArray number_rows_text(const NumberRowRefs& rows);

/// One record per group with the keys of an import record.
Json groups_json(const QList<PatternGroup>& groups);
QList<PatternGroup> json_groups(const Json& value);

/// Columns, types, row labels and typed cells (text, integer, real or null).
Json column_table_json(const ColumnTable& table);
ColumnTable json_column_table(const Json& value);

/// Position -> [[low, high], ...].
Json regions_json(const ExcludeTabWidget::Regions& regions);
ExcludeTabWidget::Regions json_regions(const Json& value);

/// [text, checkable, state, [children]] per item.
Json parameter_tree_json(const ParameterTree& tree);
ParameterTree json_parameter_tree(const Json& value);

/// Field forms of the three relation kinds, in creation order.
Json constraint_fields_json(const Relations& relations);
Json restraint_fields_json(const Relations& relations);
Json limit_fields_json(const Relations& relations);
/// Relations from the three field forms (names as saved).
Relations json_relations(const Json& constraints, const Json& restraints, const Json& limits);
/// The engine codes of the relations, for readers of the file (recomputed on load).
Json constraint_codes_json(const RelationCodes& codes);
Json restraint_codes_json(const RelationCodes& codes);
Json limit_codes_json(const RelationCodes& codes);

/// A results-view tree (kinds kept: text, number, check pair, list, map).
Json tree_value_json(const TreeValue& value);
TreeValue json_tree_value(const Json& value);

}  // namespace qxgui::project_codec
