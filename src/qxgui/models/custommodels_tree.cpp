// Filling of the tree model from nested values.
#include "qxgui/models/custommodels_tree.h"

namespace qxgui {
namespace {

// Turns one nested TreeValue into the rows of a standard item model. The factories check(), list()
// and map() build the value, and the constructor stores it and walks it once, with fill() for a
// plain tree or fill_with_values() for rows with columns. Later changes to the items do not flow
// back into the stored value.
QStandardItem* checkable_item(const TreeValue& pair) {
  auto* item = new QStandardItem(pair.text);
  item->setCheckable(true);
  item->setCheckState(pair.state);
  item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsDropEnabled);
  return item;
}

}  // namespace

TreeValue TreeValue::check(QString text, Qt::CheckState state) {
  TreeValue v;
  v.kind = Kind::Check;
  v.text = std::move(text);
  v.state = state;
  return v;
}

TreeValue TreeValue::list(std::vector<TreeValue> items) {
  TreeValue v;
  v.kind = Kind::List;
  v.items = std::move(items);
  return v;
}

TreeValue TreeValue::map(std::vector<TreeEntry> entries) {
  TreeValue v;
  v.kind = Kind::Map;
  v.entries = std::move(entries);
  return v;
}

QString TreeValue::display() const {
  switch (kind) {
    case Kind::Text:
    case Kind::Check:
      return text;
    case Kind::Number:
      // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 shows as 0.3.
      return QString::number(number, 'g', 15);
    default:
      return {};
  }
}

bool TreeValue::is_empty_or_zero() const {
  switch (kind) {
    case Kind::None:
      return true;
    case Kind::Text:
      return text.isEmpty();
    case Kind::Number:
      return number == 0.0;
    case Kind::List:
      return items.empty();
    case Kind::Map:
      return entries.empty();
    case Kind::Check:
      // A pair counts as filled even with an empty text, because its check state is information
      // too.
      return false;
  }
  return true;
}

TreeModel::TreeModel(const QStringList& header, TreeValue value, bool with_values, QObject* parent)
    : QStandardItemModel(parent), value_(std::move(value)) {
  setHorizontalHeaderLabels(header);
  if (with_values) {
    fill_with_values(invisibleRootItem(), value_);
  } else {
    fill(invisibleRootItem(), value_);
  }
}

TreeModel::TreeModel(const QString& header, TreeValue value, bool with_values, QObject* parent)
    : TreeModel(QStringList{header}, std::move(value), with_values, parent) {}

void TreeModel::fill(QStandardItem* parent, const TreeValue& value) {
  switch (value.kind) {
    case TreeValue::Kind::Map:
      for (const TreeEntry& entry : value.entries) {
        QStandardItem* child = entry.key.kind == TreeValue::Kind::Check
                                   ? checkable_item(entry.key)
                                   : new QStandardItem(entry.key.display());
        parent->appendRow(child);
        fill(child, entry.value);
      }
      break;
    case TreeValue::Kind::List:
      // Elements go to the same parent, so nested lists flatten: a key holding {"x", {"y", "z"}}
      // gets the three children x, y and z.
      for (const TreeValue& item : value.items) fill(parent, item);
      break;
    case TreeValue::Kind::Check:
      parent->appendRow(checkable_item(value));
      break;
    default:
      // Empty texts and zeros are dropped here, while a map key with an empty text still gets its
      // item in the branch above.
      if (!value.is_empty_or_zero()) parent->appendRow(new QStandardItem(value.display()));
      break;
  }
}

void TreeModel::fill_with_values(QStandardItem* parent, const TreeValue& value) {
  if (value.kind != TreeValue::Kind::Map) return;
  for (const TreeEntry& entry : value.entries) {
    if (entry.value.kind == TreeValue::Kind::Map) {
      auto* child = new QStandardItem(entry.key.display());
      parent->appendRow(child);
      fill_with_values(child, entry.value);
    } else if (entry.value.kind == TreeValue::Kind::List) {
      QList<QStandardItem*> row{new QStandardItem(entry.key.display())};
      // Empty elements keep a blank item here, unlike in fill(), so later texts stay in their
      // columns: {"a", "", "b"} puts b in column 3, after the key in column 0.
      for (const TreeValue& item : entry.value.items) row.append(new QStandardItem(item.display()));
      parent->appendRow(row);
    }
  }
}

}  // namespace qxgui
