// View of one control file in the manual parameter editor.
#include "qxgui/editors/manualview.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "qxgui/editors/commandedits.h"
#include "qxgui/editors/manualview_tokens.h"
#include "qxgui/editors/qxmanualparams.h"

namespace qxgui {

using manual_view::words;

namespace {

/// Editor of a cell: numeric cells accept numbers only, so a mistyped value leaves the old one.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Lets the base class choose the editor and adds the number check only when that is a line edit
  // on a ListTableModel. Other editors are returned as they are.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    const auto* model = qobject_cast<const ListTableModel*>(index.model());
    if (line && model) {
      // The stored value's type decides, not the displayed text, so a text cell that happens to
      // contain digits still accepts letters.
      const QVariant value = model->value(index.row(), index.column());
      const bool numeric = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong;
      if (numeric) {
        // Accepts forms such as "5", "5.", ".5" and "-2.5e-3". Unfinished input like "1e" can be
        // typed but not committed. The expression is static to be compiled once, and the line edit
        // owns the validator.
        static const QRegularExpression number("[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?");
        line->setValidator(new QRegularExpressionValidator(number, line));
      }
    }
    return editor;
  }
};

/// Sizes a table to its contents, without scroll bars. Widths come from the font metrics of the
/// texts shown (cheaper than asking the delegate of every cell, which matters for a view of 150 tables).
void fit_table(ListTableView* view, bool titles) {
  // With the scroll bars off, a cell outside the fixed size could not be reached, so the sums
  // below must cover each row and column.
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->verticalHeader()->hide();
  QHeaderView* header = view->horizontalHeader();
  header->setVisible(titles);
  header->setMinimumSectionSize(36);
  const QAbstractItemModel* model = view->model();
  const QFontMetrics cells(view->font());
  const QFontMetrics heads(header->font());
  const int row_height = cells.height() + 8;
  // The minimum is set before the default height, otherwise a larger minimum from the style could
  // override row_height and the computed height would be too small.
  view->verticalHeader()->setMinimumSectionSize(row_height);
  view->verticalHeader()->setDefaultSectionSize(row_height);
  const int frame = 2 * view->frameWidth();
  int width = frame;
  for (int c = 0; c < model->columnCount(); ++c) {
    // A column starts from its title's width plus 16, or 36 without titles, and then grows to its
    // widest cell. A text of 40 pixels with a check box needs 40 + 14 + 24 = 78.
    int w = titles ? heads.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + 16 : 36;
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex index = model->index(r, c);
      const int check = model->data(index, Qt::CheckStateRole).isValid() ? 24 : 0;
      w = std::max(w, cells.horizontalAdvance(model->data(index, Qt::DisplayRole).toString()) + 14 + check);
    }
    // The header would widen a narrower section by itself, and then the total would no longer
    // match.
    w = std::max(w, header->minimumSectionSize());
    view->setColumnWidth(c, w);
    width += w;
  }
  // With a cell font 16 pixels high a row takes 24, so three rows without titles give 72 plus the
  // frame.
  const int height = frame + (titles ? heads.height() + 10 : 0) + row_height * model->rowCount();
  if (titles) header->setFixedHeight(heads.height() + 10);
  view->setFixedSize(width, height);
}

}  // namespace

// Reads the job of each pattern up front. A single-pattern file is asked without a pattern index,
// and an unset multipattern flag counts as single.
ManualViewBuilder::ManualViewBuilder(ManualParams& panel, qx::PcrIO& pcr) : panel_(panel), pcr_(pcr) {
  multi_ = pcr.multipattern.value_or(false);
  patterns_ = pcr.get_patt_num();
  for (int i = 0; i < patterns_; ++i) {
    try {
      jobs_.push_back(pcr.pattern_job(multi_ ? qx::PattIndex(i) : std::nullopt));
    } catch (const std::exception&) {
      // A pattern whose job cannot be read still gets an entry, so jobs_ stays indexed by pattern
      // number.
      jobs_.push_back(0);
    }
  }
}

QStringList ManualViewBuilder::wavelength_titles(bool tof) {
  return tof ? words("Bkpos Wdt Iabscor")
             : words("Lambda1 Lambda2 Ratio Bkpos Wdt Cthm muR AsyLim Rpolarz 2nd-muR");
}

QStringList ManualViewBuilder::shift_titles(bool tof) {
  return tof ? words("Zero Code Dtt1 Code Dtt2 Code Dtt_1overd Code 2ThetaBank")
             : words("Zero Code SyCos Code SySin Code Lambda Code MORE");
}

// Multi-pattern files get "patt0", "patt1" and so on, single-pattern files nothing.
std::string ManualViewBuilder::suffix(int patt) const { return multi_ ? "patt" + std::to_string(patt) : ""; }
QString ManualViewBuilder::table_suffix(int patt) const {
  return multi_ ? "_patt" + QString::number(patt) : QString();
}

qx::TokenList* ManualViewBuilder::tokens(const std::string& key) {
  return pcr_.custom_pcr.get_if<qx::TokenList>(key);
}

// ---- building blocks --------------------------------------------------------------------------------

namespace {
/// Thrown while refilling when the file needs a widget the view does not have at that place.
struct ShapeChanged {};
}  // namespace

// Returns null while building, which tells the caller to create the widget. While refilling it
// hands out the recorded widgets strictly in order, so the calls must come in the same sequence as
// in the build. A different key, a missing slot, a deleted widget or a wrong type throws
// ShapeChanged, which refill catches.
template <class W>
W* ManualViewBuilder::reused(const QString& key) {
  if (!refilling_) return nullptr;
  const std::vector<ViewSlot>& known = panel_.view_slots_;
  if (next_ >= known.size() || known[next_].key != key) throw ShapeChanged{};
  auto* widget = qobject_cast<W*>(known[next_++].widget.data());
  if (!widget) throw ShapeChanged{};
  return widget;
}

// Reached only while building, as reused either returns a widget or throws during a refill.
void ManualViewBuilder::record(const QString& key, QWidget* widget) { recorded_.push_back({key, widget}); }

// Makes the section's body the place where the following widgets go, through current_. Only the
// body is recorded, as the button needs no refilling.
void ManualViewBuilder::section(const QString& title) {
  const QString key = "section " + title;
  if (auto* body = reused<QWidget>(key)) {
    // The cast relies on the body having been given a QVBoxLayout when it was built below.
    current_ = static_cast<QVBoxLayout*>(body->layout());
    return;
  }
  auto* button = new QToolButton(root_);
  button->setObjectName("section_button");
  button->setText(title);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setCheckable(true);
  button->setAutoRaise(true);
  QFont bold = button->font();
  bold.setBold(true);
  button->setFont(bold);
  auto* body = new QWidget(root_);
  body->setObjectName("section_body");
  current_ = new QVBoxLayout(body);
  current_->setContentsMargins(12, 0, 0, 6);
  current_->setSpacing(3);
  // The folded titles are kept in the panel, not in the builder, so a section stays folded when
  // the view is built again.
  const bool folded = panel_.folded_.contains(title);
  button->setChecked(!folded);
  button->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
  body->setVisible(!folded);
  // The lambda outlives this builder's work, so it captures the panel and the widgets, never
  // `this`. With body as the context object, the connection ends when body is destroyed.
  ManualParams* panel = &panel_;
  QObject::connect(button, &QToolButton::toggled, body, [panel, button, body, title](bool open) {
    body->setVisible(open);
    button->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    if (open) {
      panel->folded_.remove(title);
    } else {
      panel->folded_.insert(title);
    }
  });
  root_layout_->addWidget(button);
  root_layout_->addWidget(body);
  record(key, body);
}

void ManualViewBuilder::label(const QString& text, bool bold) {
  // The text is not part of the key, so a refill can change the wording, but a change between
  // plain and bold forces a new view.
  const QString key = bold ? "label bold" : "label";
  if (auto* shown = reused<QLabel>(key)) {
    if (shown->text() != text) shown->setText(text);
    return;
  }
  auto* l = new QLabel(text);
  if (bold) {
    QFont font = l->font();
    font.setBold(true);
    l->setFont(font);
  }
  current_->addWidget(l);
  record(key, l);
}

QLineEdit* ManualViewBuilder::line_edit(const QString& name, const QString& text) {
  const QString key = "line " + name;
  if (auto* shown = reused<QLineEdit>(key)) {
    // setText moves the cursor to the end and clears the undo history even for equal text, so it
    // is skipped when nothing changed.
    if (shown->text() != text) shown->setText(text);
    return shown;
  }
  auto* edit = new QLineEdit(text);
  edit->setObjectName(name);
  ManualParams* panel = &panel_;
  // textEdited fires for typing but not for setText, so a refill does not send its own values back
  // to update_text.
  QObject::connect(edit, &QLineEdit::textEdited, panel,
                   [panel, edit](const QString& t) { panel->update_text(edit->objectName(), t); });
  current_->addWidget(edit);
  record(key, edit);
  return edit;
}

// The name serves both as the key in custom_pcr and as the object name. A missing entry gives an
// empty line, so the placeholder shows.
CommandLineEdit* ManualViewBuilder::command_line(const QString& keyword, const QString& name,
                                                 const QString& placeholder) {
  const auto* stored = pcr_.custom_pcr.get_if<std::string>(name.toStdString());
  const QString text = stored ? QString::fromStdString(*stored) : QString();
  const QString key = "command " + name;
  if (auto* shown = reused<CommandLineEdit>(key)) {
    if (shown->text() != text) shown->setText(text);
    return shown;
  }
  auto* line = new CommandLineEdit({keyword});
  line->setObjectName(name);
  line->setPlaceholderText(placeholder);
  line->setText(text);
  current_->addWidget(line);
  record(key, line);
  return line;
}

// Takes ownership of the model. While building, the view becomes its parent; while refilling, its
// contents move into the model already shown and the emptied one is deleted.
void ManualViewBuilder::table(ListTableModel* model, bool quiet) {
  const QString key = "table " + model->shape();
  const bool titles = model->headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid();
  if (refilling_) {
    // Owned before reused is called, because that call may throw and the model would otherwise
    // leak.
    std::unique_ptr<ListTableModel> fresh(model);
    auto* view = reused<ListTableView>(key);
    auto* shown = qobject_cast<ListTableModel*>(view->model());
    if (!shown) throw ShapeChanged{};
    shown->adopt(std::move(*fresh));
    // New contents may have other text widths, so the table is measured again. The connections
    // made in the first build stay valid, since the shown model object is kept.
    fit_table(view, titles);
    panel_.view_models.append(shown);
    return;
  }
  auto* view = new ListTableView;
  const ListTableName& name = model->get_name();
  // A name with an index becomes, for example, "name_0", so tables sharing a text but not an index
  // have distinct object names.
  view->setObjectName(name.is_pair() ? name.text + "_" + QString::number(name.index) : name.text);
  model->setParent(view);
  view->setModel(model);
  view->setItemDelegate(new CellDelegate(view));
  view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  fit_table(view, titles);
  panel_.view_models.append(model);
  // A quiet table's edits are not reported to update_data.
  if (!quiet) {
    ManualParams* panel = &panel_;
    QObject::connect(model, &QAbstractItemModel::dataChanged, panel,
                     [panel, model](const QModelIndex& top, const QModelIndex&, const QList<int>& roles) {
                       panel->update_data(model, top, roles);
                     });
  }
  current_->addWidget(view, 0, Qt::AlignLeft);
  record(key, view);
}

// Locked and checkable columns are given by title and become whole-column cells. indexOf finds the
// first match only, so for a repeated title such as "Code" in shift_titles this means just the
// first such column.
ListTableModel* ManualViewBuilder::rows_model(const QString& name, int phase,
                                              std::vector<qx::TokenList*> rows, const QStringList& titles,
                                              const QStringList& locked, const QStringList& checks,
                                              int offset) {
  TableCells locked_cells;
  for (const QString& title : locked) locked_cells.append(TableCell::whole_column(titles.indexOf(title)));
  TableCells check_cells;
  for (const QString& title : checks) check_cells.append(TableCell::whole_column(titles.indexOf(title)));
  // Callers may pass null for a row the file does not have; it is dropped here before the model
  // sees it.
  std::erase(rows, nullptr);
  auto* model = new ListTableModel(std::move(rows), titles, locked_cells, check_cells, offset);
  // A negative phase marks a table that belongs to no phase and is named by text alone.
  if (phase >= 0) {
    model->set_name(phase, name);
  } else {
    model->set_name(name);
  }
  return model;
}

// The model works on the array's own values, cut into rows of `cols`, so the array must outlive
// it.
ListTableModel* ManualViewBuilder::array_model(const QString& name, qx::PcrTable& array,
                                               const QStringList& titles) {
  auto* model = new ListTableModel(&array.values, static_cast<int>(array.cols), titles);
  model->set_name(name);
  return model;
}

// ---- the view ---------------------------------------------------------------------------------------

QWidget* ManualViewBuilder::build() {
  // The root has no parent, so the caller must take it over. The stretch added at the end keeps
  // the sections at the top when there is spare height.
  root_ = new QWidget;
  root_->setObjectName("pcr_view");
  root_layout_ = new QVBoxLayout(root_);
  root_layout_->setContentsMargins(0, 0, 0, 0);
  root_layout_->setSpacing(2);
  build_body();
  root_layout_->addStretch(1);
  // The slots are replaced only after the whole body is built, so they list this view's widgets in
  // creation order for a later refill.
  panel_.view_slots_ = std::move(recorded_);
  return root_;
}

// Walks the same building code but writes into the existing widgets. On false the caller has to
// build a new view, as some widgets may already show the new file. refilling_ stays set, so that
// build needs a new builder.
bool ManualViewBuilder::refill() {
  refilling_ = true;
  try {
    build_body();
  } catch (const ShapeChanged&) {
    return false;
  }
  // Slots left over mean that the view has more widgets than the file needs, for instance after a
  // phase was removed, so that counts as a failure too.
  return next_ == panel_.view_slots_.size();
}

// Shared by build and refill, which keeps the order of slots the same in both. The number of
// phases follows the identifiers read from the file, so a file without phases gets only the global
// part and the limits.
void ManualViewBuilder::build_body() {
  build_global();
  const std::vector<std::string> ids = pcr_.read_ids();
  for (size_t k = 0; k < ids.size(); ++k) build_phase(static_cast<int>(k), ids[k]);
  build_limits_restraints();
}
// The phase tables reuse the commands editor of a phase on refill.
template CommandsTextEdit* ManualViewBuilder::reused<CommandsTextEdit>(const QString& key);

}  // namespace qxgui
