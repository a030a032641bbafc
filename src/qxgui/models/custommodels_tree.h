// Tree model filled from one nested value of maps, lists, texts and checkable (text, state) pairs.
#pragma once

#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace qxgui {

struct TreeEntry;

/// A nested value: nothing, a text, a number, a checkable (text, check state) pair, a list of values,
/// or an ordered map whose keys are texts or checkable pairs.
struct TreeValue {
  enum class Kind { None, Text, Number, Check, List, Map };

  Kind kind = Kind::None;
  QString text;  ///< Text, and the text of a Check pair
  double number = 0.0;
  Qt::CheckState state = Qt::Unchecked;
  std::vector<TreeValue> items;    ///< List
  std::vector<TreeEntry> entries;  ///< Map, in order

  TreeValue() = default;
  TreeValue(const char* t) : kind(Kind::Text), text(t) {}
  TreeValue(QString t) : kind(Kind::Text), text(std::move(t)) {}
  TreeValue(double v) : kind(Kind::Number), number(v) {}
  TreeValue(int v) : kind(Kind::Number), number(v) {}

  static TreeValue check(QString text, Qt::CheckState state);
  static TreeValue list(std::vector<TreeValue> items);
  static TreeValue map(std::vector<TreeEntry> entries);

  /// The text a leaf or a plain key shows.
  QString display() const;
  /// Empty text, zero or nothing: a leaf that adds no item.
  bool is_empty_or_zero() const;
};

struct TreeEntry {
  TreeValue key;
  TreeValue value;
};

/// Standard item model built at construction from one nested value, which it keeps.
///  - without values: map keys become items (checkable for pair keys) with their values below; list
///    elements become siblings; pairs become checkable leaves; other values leaves unless empty or zero;
///  - with values: map-valued keys become items with the map below, list-valued keys become one row of
///    the key and the list's texts; other keys add nothing.
class TreeModel : public QStandardItemModel {
  Q_OBJECT

 public:
  TreeModel(const QStringList& header, TreeValue value, bool with_values = false, QObject* parent = nullptr);
  TreeModel(const QString& header, TreeValue value, bool with_values = false, QObject* parent = nullptr);

  const TreeValue& tree_value() const { return value_; }

 private:
  void fill(QStandardItem* parent, const TreeValue& value);
  void fill_with_values(QStandardItem* parent, const TreeValue& value);

  TreeValue value_;
};

}  // namespace qxgui
