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
#include "qxgui/editors/qxmanualparams.h"

namespace qxgui {
namespace {

QStringList words(const char* text) { return QString(text).split(' ', Qt::SkipEmptyParts); }

int flag(const qx::TokenList* tokens, int column, int fallback = 0) {
  if (!tokens || column >= static_cast<int>(tokens->size())) return fallback;
  try {
    return qx::token_int((*tokens)[static_cast<size_t>(column)]);
  } catch (const std::exception&) {
    return fallback;
  }
}

/// Editor of a cell: numeric cells accept numbers only, so a mistyped value leaves the old one.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    const auto* model = qobject_cast<const ListTableModel*>(index.model());
    if (line && model) {
      const QVariant value = model->value(index.row(), index.column());
      const bool numeric = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong;
      if (numeric) {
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
  view->verticalHeader()->setMinimumSectionSize(row_height);
  view->verticalHeader()->setDefaultSectionSize(row_height);
  const int frame = 2 * view->frameWidth();
  int width = frame;
  for (int c = 0; c < model->columnCount(); ++c) {
    int w = titles ? heads.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + 16 : 36;
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex index = model->index(r, c);
      const int check = model->data(index, Qt::CheckStateRole).isValid() ? 24 : 0;
      w = std::max(w, cells.horizontalAdvance(model->data(index, Qt::DisplayRole).toString()) + 14 + check);
    }
    w = std::max(w, header->minimumSectionSize());
    view->setColumnWidth(c, w);
    width += w;
  }
  const int height = frame + (titles ? heads.height() + 10 : 0) + row_height * model->rowCount();
  if (titles) header->setFixedHeight(heads.height() + 10);
  view->setFixedSize(width, height);
}

}  // namespace

ManualViewBuilder::ManualViewBuilder(ManualParams& panel, qx::PcrIO& pcr) : panel_(panel), pcr_(pcr) {
  multi_ = pcr.multipattern.value_or(false);
  patterns_ = pcr.get_patt_num();
  for (int i = 0; i < patterns_; ++i) {
    try {
      jobs_.push_back(pcr.pattern_job(multi_ ? qx::PattIndex(i) : std::nullopt));
    } catch (const std::exception&) {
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

template <class W>
W* ManualViewBuilder::reused(const QString& key) {
  if (!refilling_) return nullptr;
  const std::vector<ViewSlot>& known = panel_.view_slots_;
  if (next_ >= known.size() || known[next_].key != key) throw ShapeChanged{};
  auto* widget = qobject_cast<W*>(known[next_++].widget.data());
  if (!widget) throw ShapeChanged{};
  return widget;
}

void ManualViewBuilder::record(const QString& key, QWidget* widget) { recorded_.push_back({key, widget}); }

void ManualViewBuilder::section(const QString& title) {
  const QString key = "section " + title;
  if (auto* body = reused<QWidget>(key)) {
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
  const bool folded = panel_.folded_.contains(title);
  button->setChecked(!folded);
  button->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
  body->setVisible(!folded);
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
    if (shown->text() != text) shown->setText(text);
    return shown;
  }
  auto* edit = new QLineEdit(text);
  edit->setObjectName(name);
  ManualParams* panel = &panel_;
  QObject::connect(edit, &QLineEdit::textEdited, panel,
                   [panel, edit](const QString& t) { panel->update_text(edit->objectName(), t); });
  current_->addWidget(edit);
  record(key, edit);
  return edit;
}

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

void ManualViewBuilder::table(ListTableModel* model, bool quiet) {
  const QString key = "table " + model->shape();
  const bool titles = model->headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid();
  if (refilling_) {
    std::unique_ptr<ListTableModel> fresh(model);
    auto* view = reused<ListTableView>(key);
    auto* shown = qobject_cast<ListTableModel*>(view->model());
    if (!shown) throw ShapeChanged{};
    shown->adopt(std::move(*fresh));
    fit_table(view, titles);
    panel_.view_models.append(shown);
    return;
  }
  auto* view = new ListTableView;
  const ListTableName& name = model->get_name();
  view->setObjectName(name.is_pair() ? name.text + "_" + QString::number(name.index) : name.text);
  model->setParent(view);
  view->setModel(model);
  view->setItemDelegate(new CellDelegate(view));
  view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  fit_table(view, titles);
  panel_.view_models.append(model);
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

ListTableModel* ManualViewBuilder::rows_model(const QString& name, int phase,
                                              std::vector<qx::TokenList*> rows, const QStringList& titles,
                                              const QStringList& locked, const QStringList& checks,
                                              int offset) {
  TableCells locked_cells;
  for (const QString& title : locked) locked_cells.append(TableCell::whole_column(titles.indexOf(title)));
  TableCells check_cells;
  for (const QString& title : checks) check_cells.append(TableCell::whole_column(titles.indexOf(title)));
  std::erase(rows, nullptr);
  auto* model = new ListTableModel(std::move(rows), titles, locked_cells, check_cells, offset);
  if (phase >= 0) {
    model->set_name(phase, name);
  } else {
    model->set_name(name);
  }
  return model;
}

ListTableModel* ManualViewBuilder::array_model(const QString& name, qx::PcrTable& array,
                                               const QStringList& titles) {
  auto* model = new ListTableModel(&array.values, static_cast<int>(array.cols), titles);
  model->set_name(name);
  return model;
}

// ---- the view ---------------------------------------------------------------------------------------

QWidget* ManualViewBuilder::build() {
  root_ = new QWidget;
  root_->setObjectName("pcr_view");
  root_layout_ = new QVBoxLayout(root_);
  root_layout_->setContentsMargins(0, 0, 0, 0);
  root_layout_->setSpacing(2);
  build_body();
  root_layout_->addStretch(1);
  panel_.view_slots_ = std::move(recorded_);
  return root_;
}

bool ManualViewBuilder::refill() {
  refilling_ = true;
  try {
    build_body();
  } catch (const ShapeChanged&) {
    return false;
  }
  return next_ == panel_.view_slots_.size();
}

void ManualViewBuilder::build_body() {
  build_global();
  const std::vector<std::string> ids = pcr_.read_ids();
  for (size_t k = 0; k < ids.size(); ++k) build_phase(static_cast<int>(k), ids[k]);
  build_limits_restraints();
}

void ManualViewBuilder::build_global() {
  auto& sections = pcr_.custom_pcr;
  section("Flags and files");
  if (const auto* comment = sections.get_if<std::string>("comment")) label(QString::fromStdString(*comment));
  if (multi_) {
    for (const auto& [key, title] : {std::pair{"npatt", "NPATT"}, std::pair{"wpatt", "W_PAT"}}) {
      ListTableModel::Row row{title};
      if (const qx::TokenList* values = tokens(key)) row.insert(row.end(), values->begin(), values->end());
      auto* model = new ListTableModel(std::vector<ListTableModel::Row>{row}, {}, {TableCell::at(0, 0)});
      model->set_name(QString("table_") + key);
      table(model);
    }
    table(rows_model("table_params1_global", -1, {tokens("params1global")},
                     words("Nph Dum Ias Nre Cry Opt Aut"), words("Nph Opt Aut")));
    std::vector<qx::TokenList*> rows;
    for (int i = 0; i < patterns_; ++i) rows.push_back(tokens("params1" + suffix(i)));
    table(rows_model("table_params1_pattern", -1, rows,
                     words("Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int"),
                     words("Npr Nsc Nor Iwg Cor Anm")));
    label("!File names of data(patterns) files");
    for (int i = 0; i < patterns_; ++i) {
      const QString key = "namepatt" + QString::number(i);
      const auto* name = sections.get_if<std::string>(key.toStdString());
      line_edit(key, name ? QString::fromStdString(*name) : QString());
    }
    for (int i = 0; i < patterns_; ++i) {
      if (flag(tokens("params1" + suffix(i)), 8) == 0) continue;
      label("!  Resolution file for Pattern#   " + QString::number(i + 1));  // as the "Pattern n" headings
      line_edit("irfpatt" + QString::number(i), QString::fromStdString(pcr_.get_irf(i)));
    }
    table(rows_model("table_params2_global", -1, {tokens("params2global")}, words("Mat Pcr NLI Rpa Sym Sho"),
                     words("Sym Sho")));
    rows.clear();
    for (int i = 0; i < patterns_; ++i) rows.push_back(tokens("params2" + suffix(i)));
    table(
        rows_model("table_params2_pattern", -1, rows, words("Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins Hkl Fou Ana")));
  } else {
    table(rows_model("table_params1", -1, {tokens("params1")},
                     words("Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut"),
                     words("Npr Nph Nsc Nor Iwg Cor Opt Aut")));
    if (flag(tokens("params1"), 11) != 0) {
      label("!  Resolution file for Pattern#   1");
      line_edit("irf", QString::fromStdString(pcr_.get_irf()));
    }
    table(rows_model("table_params2", -1, {tokens("params2")},
                     words("Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana"),
                     words("Sym Sho")));
  }

  section("Instrument, commands and refinement control");
  for (int i = 0; i < patterns_; ++i) {
    const QString s = table_suffix(i);
    if (multi_) label("Pattern " + QString::number(i + 1), true);
    table(rows_model("table_params3" + s, -1, {tokens("params3" + suffix(i))}, wavelength_titles(tof(i))));
    const QString key_suffix = QString::fromStdString(suffix(i));
    for (const bool vary : {true, false}) {
      const QString keyword = vary ? "VARY" : "FIX";
      CommandLineEdit* line = command_line(
          keyword, (vary ? "varyglobal" : "fixglobal") + key_suffix,
          multi_ ? "# Add global " + keyword + " COMMANDS for Pattern " + QString::number(i + 1) + " here"
                 : "# Add global " + keyword + " COMMANDS here");
      (vary ? panel_.vary_lines : panel_.fix_lines).append(line);
    }
  }
  if (multi_) {
    table(rows_model("table_params4_global", -1, {tokens("params4global")},
                     words("NCY Eps R_at R_an R_pr R_gl")));
    for (int i = 0; i < patterns_; ++i) {
      table(rows_model("table_params4_patt" + QString::number(i), -1, {tokens("params4" + suffix(i))},
                       tof(i) ? words("TOF-min <Step> TOF-max") : words("Thmin Step Thmax PSD Sent0")));
    }
  } else {
    table(rows_model("table_params4", -1, {tokens("params4")},
                     tof(0) ? words("NCY Eps R_at R_an R_pr R_gl TOF-min <Step> TOF-max")
                            : words("NCY Eps R_at R_an R_pr R_gl Thmin Step Thmax PSD Sent0")));
  }

  section("Background and excluded regions");
  for (int i = 0; i < patterns_; ++i) {
    const QString s = table_suffix(i);
    const qx::TokenList* p1 = tokens("params1" + suffix(i));
    const int nba = flag(p1, multi_ ? 2 : 3);
    const int nex = flag(p1, multi_ ? 3 : 4);
    auto* background = sections.get_if<qx::PcrTable>("background" + suffix(i));
    if (multi_ && (nba > 2 || nex > 0)) label("Pattern " + QString::number(i + 1), true);
    if (nba > 2 && background && background->cols == 3)
      table(array_model("table_background" + s, *background, {"!2Theta/TOF/E(Kev)", "Background", "Code"}));
    if (nex > 0) {
      if (auto* excluded = sections.get_if<qx::PcrTable>("exclude" + suffix(i)))
        table(array_model("table_excluded" + s, *excluded,
                          {"Excluded Regions (Low)", "Excluded Regions (High)"}));
    }
  }

  section("Shifts and background coefficients");
  if (const auto* number = sections.get_if<std::string>("number"))
    label("    " + QString::fromStdString(*number) + "  !Number of refined parameters");
  for (int i = 0; i < patterns_; ++i) {
    const QString s = table_suffix(i);
    if (multi_) label("Pattern " + QString::number(i + 1), true);
    qx::TokenList* p5 = tokens("params5" + suffix(i));
    table(rows_model("table_params5" + s, -1, {p5}, shift_titles(tof(i)), {},
                     tof(i) ? QStringList() : QStringList{"MORE"}));
    if (!tof(i) && flag(p5, 8) > 0) {
      if (qx::TokenList* more = tokens("params5more" + suffix(i)))
        table(rows_model("table_params5more" + s, -1, {more}, words("P0 Cod_P0 Cp Cod_Cp Tau Cod_Tau")));
    }
    const int nba = flag(tokens("params1" + suffix(i)), multi_ ? 2 : 3);
    auto* background = sections.get_if<qx::PcrTable>("background" + suffix(i));
    if (nba == -5 && background) {
      label("!   Background coefficients/codes");
      table(array_model("table_chebyshev" + s, *background, {}));
    } else if (nba == -2 && background) {
      table(array_model("table_fourier" + s, *background, {"Window", "Cycles"}));
    }
  }
}

void ManualViewBuilder::build_phase(int k, const std::string& id) {
  qx::PhaseRecord& phase = pcr_.get_phase(id);
  const QString qid = QString::fromStdString(id);
  section("Phase " + QString::number(k + 1) + ": " + qid);
  const QString dashes = "!" + QString(78, '-');
  label(dashes);
  label("!" + QString(33, ' ') + "PHASE: " + QString::number(k + 1));
  label(dashes);
  label(qid);

  QString typed;
  if (const auto* text = phase.get_if<std::string>("commands")) {
    typed = QString::fromStdString(*text);
    while (typed.endsWith('\n')) typed.chop(1);
    typed += "\n";
  }
  const QString name = "commands" + QString::number(k);
  if (auto* shown = reused<CommandsTextEdit>("editor " + name)) {
    if (shown->toPlainText() != typed) shown->setPlainText(typed);
    panel_.phase_editors.append(shown);
  } else {
    auto* commands = new CommandsTextEdit;
    commands->setObjectName(name);
    commands->setPlaceholderText("# Add COMMANDS here");
    if (!typed.isEmpty()) commands->setPlainText(typed);
    commands->setFixedHeight(commands->fontMetrics().lineSpacing() * 5 + 12);
    panel_.phase_editors.append(commands);
    current_->addWidget(commands);
    record("editor " + name, commands);
  }

  auto* flags = phase.get_if<qx::TokenList>(multi_ ? "params1global" : "params1");
  if (multi_) {
    table(rows_model("table_phparams1global_multi", k, {flags},
                     words("Nat Dis Ang Jbt Isy Str Furth ATZ Nvk More"), words("Dis Ang Str Furth ATZ Nvk"),
                     {"More"}));
  } else {
    table(rows_model("table_phparams1global_single", k, {flags},
                     words("Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk Npr More"),
                     words("Dis Ang Str Furth ATZ Nvk Npr"), {"More"}));
  }
  if (auto* more = phase.get_if<qx::TokenList>("params1more")) {
    if (multi_) {
      table(rows_model("table_phparams1more", k, {more}, words("Jvi Jdi Hel Sol Mom Ter N_Domains"),
                       words("Hel Sol Mom Ter N_Domains"), {"Jdi"}));
    } else {
      table(rows_model("table_phparams1more", k, {more},
                       words("Jvi Jdi Hel Sol Mom Ter Brind RMua RMub RMuc Jtyp Nsp_Ref Ph_Shift N_Domains"),
                       words("Hel Sol Mom Ter Nsp_Ref N_Domains"), {"Jdi", "Ph_Shift"}));
    }
  }
  if (multi_) {
    if (auto* contributions = phase.get_if<qx::TokenList>("contributions"))
      table(rows_model("table_phcontributions", k, {contributions}, {}));
    for (int i = 0; i < patterns_; ++i) {
      const std::string n = std::to_string(i);
      table(rows_model("table_phparams1_1_patt" + QString::number(i), k,
                       {phase.get_if<qx::TokenList>("params1-1patt" + n)},
                       words("Irf Npr Jtyp Nsp_Ref Ph_Shift"), words("Npr Nsp_Ref"), {"Ph_Shift"}));
      table(rows_model("table_phparams1_2_patt" + QString::number(i), k,
                       {phase.get_if<qx::TokenList>("params1-2patt" + n)},
                       words("Pr1 Pr2 Pr3 Brind. Rmua Rmub Rmuc")));
    }
  }
  const bool has_sites = pcr_.count_site_phase(id) > 0;
  if (auto* bvs = phase.get_if<qx::TokenList>("bvs")) {
    table(rows_model("table_phbvs", k, {bvs}, {"Max_dst", "Max_angle", "Bond-Valence-Calc."}, {},
                     {"Bond-Valence-Calc."}));
    auto* ions = phase.get_if<qx::BvsIons>("bvs_ions");
    if (ions && has_sites && !bvs->empty() && bvs->back() == "BVS") {
      table(rows_model("table_phbvsions", k, {&ions->nions}, {"N_cations", "N_anions", "Tolerance(%)"},
                       {"N_cations", "N_anions"}));
      line_edit("cations" + QString::number(k), QString::fromStdString(ions->cations));
      line_edit("anions" + QString::number(k), QString::fromStdString(ions->anions));
    }
  }
  if (const auto* group = phase.get_if<std::string>("spacegroup")) label(QString::fromStdString(*group));
  if (has_sites) {
    const QStringList titles = words("Atom Typ X Y Z Biso Occ In Fin N_t Spc");
    std::vector<qx::TokenList*> rows;
    TableCells locked = {TableCell::whole_column(7), TableCell::whole_column(8), TableCell::whole_column(10)};
    TableCells checks;
    for (auto& [key, value] : phase) {
      auto* site = std::get_if<qx::SiteRecord>(&value);
      if (!site || key.rfind("atom", 0) != 0) continue;
      checks.append(TableCell::at(static_cast<int>(rows.size()), 9));
      rows.push_back(&site->params);
      const int code_row = static_cast<int>(rows.size());
      rows.push_back(&site->code);
      for (int c : {0, 1, 9}) locked.append(TableCell::at(code_row, c));
      if (site->anisotropy && site->codeaniso) {
        for (qx::TokenList* aniso : {&*site->anisotropy, &*site->codeaniso}) {
          for (int c : {0, 9}) locked.append(TableCell::at(static_cast<int>(rows.size()), c));
          rows.push_back(aniso);
        }
      }
    }
    auto* model = new ListTableModel(std::move(rows), titles, locked, checks, 4);
    model->set_name(k, "table_phatoms");
    table(model);
  }
  for (int i = 0; i < patterns_; ++i) build_phase_profiles(k, phase, i);
}

void ManualViewBuilder::build_phase_profiles(int k, qx::PhaseRecord& phase, int patt) {
  const std::string s = suffix(patt);
  const QString ts = table_suffix(patt);
  const bool t = tof(patt);
  if (multi_) label("Pattern " + QString::number(patt + 1), true);
  auto pair_rows = [&](const std::string& key) -> std::vector<qx::TokenList*> {
    auto* pc = phase.get_if<qx::ParamsCode>(key + s);
    if (!pc) return {};
    return {&pc->params, &pc->code};
  };
  auto profile_table = [&](const QString& name, const std::string& key, const QStringList& titles, int offset,
                           bool model_column) {
    std::vector<qx::TokenList*> rows = pair_rows(key);
    if (rows.empty()) return;
    auto* model = new ListTableModel(
        std::move(rows), titles,
        model_column ? TableCells{TableCell::at(1, static_cast<int>(titles.size()) - 1)} : TableCells{},
        model_column ? TableCells{TableCell::at(0, static_cast<int>(titles.size()) - 1)} : TableCells{},
        offset);
    model->set_name(k, name + ts);
    table(model);
  };
  profile_table("table_phprof1", "profile1",
                t ? words("Scale Extinc Bov Str1 Str2 Str3 Strain-Mode")
                  : words("Scale Shape1 Bov Str1 Str2 Str3 Strain-Model"),
                1, true);
  profile_table("table_phprof2", "profile2",
                t ? words("Sigma-2 Sigma-1 Sigma-0 Sigma-Q Iso-GStrain Iso-GSize Ani-LSize Size-Model")
                  : words("U V W X Y GauSiz LorSiz Size-Model"),
                1, true);
  profile_table(
      "table_phprof3", "profile3",
      t ? words("Gamma-2 Gamma-1 Gamma-0 Iso-LorStrain Iso-LorSize") : words("a b c alpha beta gamma"), 0,
      false);
  // Line 4 holds up to eight values but six codes (Pref1 … Asy4): the codes stand under the first six.
  profile_table("table_phprof4", "profile4",
                t ? words("a b c alpha beta gamma") : words("Pref1 Pref2 Asy1 Asy2 Asy3 Asy4 S_L D_L"), 2,
                false);
  if (t) {
    profile_table("table_phprof5", "profile5", words("Pref1 Pref2 alph0 beta0 alph1 beta1 alphQ betaQ"), 0,
                  false);
    if (auto* abscorr = phase.get_if<qx::TokenList>("abscorr" + s))
      table(rows_model(multi_ ? "table_phabscor_multi" : "table_phabscor_single", k, {abscorr},
                       words("ABSCOR1 Code ABSCOR2 Code")));
  }
  if (auto* shifts = phase.get_if<qx::ParamsCode>("shifts" + s)) {
    table(rows_model(multi_ ? "table_phshifts_multi" : "table_phshifts_single", k,
                     {&shifts->params, &shifts->code}, words("Zero_ph SyCos_ph SySin_ph")));
  }
  auto model_number = [&](const std::string& key, int column) {
    auto* pc = phase.get_if<qx::ParamsCode>(key + s);
    return pc ? flag(&pc->params, column, -999) : -999;
  };
  const auto size_names = qx::PcrIO::size_model_names(model_number("profile2", 7));
  for (size_t j = 0; j < size_names.size(); ++j) {
    auto* pc = phase.get_if<qx::ParamsCode>("sizeharmonics" + std::to_string(j) + s);
    if (!pc) continue;
    QStringList titles;  // the forms' names, which carry the column help: "Y00", "K41"
    for (const auto& n : size_names[j]) {
      QString title = QString::fromStdString(n);
      if (!title.isEmpty()) title[0] = title[0].toUpper();
      titles << title;
    }
    auto* model = rows_model("table_size_" + QString::number(j) + ts, k, {&pc->params, &pc->code}, titles);
    table(model, true);
  }
  const auto* flags = phase.get_if<qx::TokenList>(multi_ ? "params1global" : "params1");
  if (flag(flags, multi_ ? 5 : 9) != 1) return;
  const auto strain_names = qx::PcrIO::strain_model_names(model_number("profile1", 6));
  bool shown = false;
  for (size_t j = 0; j < strain_names.size(); ++j) {
    auto* pc = phase.get_if<qx::ParamsCode>("strainaniso" + std::to_string(j) + s);
    if (!pc) continue;
    QStringList titles;  // "s400" is "s_400" in the forms and their column help
    for (const auto& n : strain_names[j]) titles << QString::fromStdString(n).insert(1, '_');
    table(rows_model("table_strain_" + QString::number(j) + ts, k, {&pc->params, &pc->code}, titles), true);
    shown = true;
  }
  if (shown) {
    if (auto* lorentz = phase.get_if<qx::TokenList>("lorentzstrain" + s))
      table(rows_model("table_lorentzstrain" + ts, k, {lorentz},
                       {"Lorentz-Strain(Coeff.)", "Lorentz-Strain(Code)"}),
            true);
  }
}

void ManualViewBuilder::build_limits_restraints() {
  const int nre = flag(tokens(multi_ ? "params1global" : "params1"), multi_ ? 3 : 13);
  const int nli = flag(tokens(multi_ ? "params2global" : "params2"), multi_ ? 2 : 8);
  if (nre <= 0 && nli <= 0) return;
  section("Limits and restraints");
  auto joined = [](const qx::TokenList& list) {
    QStringList out;
    for (const auto& w : list) out << QString::fromStdString(w);
    return out.join(' ');
  };
  if (nre > 0) {
    label("! Limits for selected parameters:");
    for (int i = 0; i < nre; ++i) {
      const auto* limits = tokens("limits" + std::to_string(i));
      line_edit("limval" + QString::number(i), limits ? joined(*limits) : QString());
    }
  }
  if (nli > 0) {
    label("! Set of " + QString::number(nli) + " linear restraints");
    for (int i = 0; i < nli; ++i) {
      const auto* r = pcr_.custom_pcr.get_if<qx::Restraint>("restraint" + std::to_string(i));
      line_edit("resval" + QString::number(i), r ? joined(r->values) : QString());
      line_edit("rescoeff" + QString::number(i), r ? joined(r->coeff) : QString());
    }
  }
}

}  // namespace qxgui
