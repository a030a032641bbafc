// The manual view's tables of one phase: atoms, profiles, and the phase's own commands.
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "qxgui/editors/commandedits.h"
#include "qxgui/editors/manualview.h"
#include "qxgui/editors/manualview_tokens.h"
#include "qxgui/editors/qxmanualparams.h"

namespace qxgui {

using manual_view::flag;
using manual_view::words;

// Builds the section of one phase straight from its record, so that the tables point at the token
// lists held there. `build_phase` adds the command editor, flag lines, bond-valence data and
// atoms, then calls `build_phase_profiles` once per pattern for the profile, shift, size and
// strain tables. Which tables appear depends partly on which keys the record has and partly on
// flags and model numbers read by column, so the title lists and those column numbers must change
// together. The token lists must stay in place while the tables use them.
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
    // Trailing newlines are reduced to exactly one: "a\n\n\n" becomes "a\n", and a stored but
    // empty text becomes "\n". A phase without a `commands` entry keeps `typed` empty, which lets
    // the placeholder show in a new editor.
    typed = QString::fromStdString(*text);
    while (typed.endsWith('\n')) typed.chop(1);
    typed += "\n";
  }
  const QString name = "commands" + QString::number(k);
  if (auto* shown = reused<CommandsTextEdit>("editor " + name)) {
    // Setting the text resets the cursor and the undo history in Qt, so an editor that already
    // shows the right text is left alone.
    if (shown->toPlainText() != typed) shown->setPlainText(typed);
    // Both branches append to `phase_editors`, so the list follows the order in which phases are
    // built, whether the editor is reused or new.
    panel_.phase_editors.append(shown);
  } else {
    auto* commands = new CommandsTextEdit;
    commands->setObjectName(name);
    commands->setPlaceholderText("# Add COMMANDS here");
    if (!typed.isEmpty()) commands->setPlainText(typed);
    commands->setFixedHeight(commands->fontMetrics().lineSpacing() * 5 + 12);
    panel_.phase_editors.append(commands);
    current_->addWidget(commands);
    // The key has to equal the one passed to `reused` above, or a later refill would not find this
    // editor.
    record("editor " + name, commands);
  }

  // This key is looked up in the phase's own record; it is a different line from the file-wide one
  // of the same name.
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
  // The second flag line appears when the record holds it; the More checkbox is not consulted
  // here.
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
    // The ion table needs atoms in the phase and "BVS" as the last token of the line. The test for
    // an empty list must come before `back()`, which is undefined on an empty container.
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
    // In, Fin and Spc are locked in every row; the loop below adds single locked cells for the
    // code rows.
    TableCells locked = {TableCell::whole_column(7), TableCell::whole_column(8), TableCell::whole_column(10)};
    TableCells checks;
    for (auto& [key, value] : phase) {
      auto* site = std::get_if<qx::SiteRecord>(&value);
      // `rfind` with position 0 tests for a prefix, so the key must start with "atom" as well as
      // hold a site record.
      if (!site || key.rfind("atom", 0) != 0) continue;
      // The row number is taken before the push, when `rows.size()` is still the index of the row
      // about to be added. The same holds for the code and anisotropy rows.
      checks.append(TableCell::at(static_cast<int>(rows.size()), 9));
      rows.push_back(&site->params);
      const int code_row = static_cast<int>(rows.size());
      rows.push_back(&site->code);
      for (int c : {0, 1, 9}) locked.append(TableCell::at(code_row, c));
      // An atom takes two rows, or four when both anisotropy lists are present. If the first atom
      // has them, it fills rows 0 to 3 and the second atom's values and codes land in rows 4 and
      // 5, so cells cannot be addressed by atom number alone.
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

// Adds the tables of one phase for one pattern. Record keys get the pattern suffix, and missing
// records are skipped, so a pattern shows just the tables it has data for.
void ManualViewBuilder::build_phase_profiles(int k, qx::PhaseRecord& phase, int patt) {
  const std::string s = suffix(patt);
  const QString ts = table_suffix(patt);
  const bool t = tof(patt);
  if (multi_) label("Pattern " + QString::number(patt + 1), true);
  // Gives the values as row 0 and the refinement codes as row 1, or no rows at all when the record
  // is missing.
  auto pair_rows = [&](const std::string& key) -> std::vector<qx::TokenList*> {
    auto* pc = phase.get_if<qx::ParamsCode>(key + s);
    if (!pc) return {};
    return {&pc->params, &pc->code};
  };
  // With `model_column` set, the last title is a model number: a checkbox cell in the value row
  // and a locked cell in the code row. For `profile2` with eight titles these are cells (0, 7) and
  // (1, 7).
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
  // The cell parameters sit in `profile3` for ordinary patterns but in `profile4` for TOF, where
  // Pref1 and Pref2 move on to `profile5`.
  profile_table(
      "table_phprof3", "profile3",
      t ? words("Gamma-2 Gamma-1 Gamma-0 Iso-LorStrain Iso-LorSize") : words("a b c alpha beta gamma"), 0,
      false);
  profile_table("table_phprof4", "profile4",
                t ? words("a b c alpha beta gamma") : words("Pref1 Pref2 Asy1 Asy2 Asy3 Asy4 S_L D_L"), 0,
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
  // The fallback of -999 keeps a missing record or an unreadable token from being taken for model
  // 0, which the default fallback of `flag` would give.
  auto model_number = [&](const std::string& key, int column) {
    auto* pc = phase.get_if<qx::ParamsCode>(key + s);
    return pc ? flag(&pc->params, column, -999) : -999;
  };
  // Column 7 is Size-Model, the last title of `profile2`; the strain model is likewise column 6 of
  // `profile1`.
  const auto size_names = qx::PcrIO::size_model_names(model_number("profile2", 7));
  for (size_t j = 0; j < size_names.size(); ++j) {
    // `j` selects both the group of names and the record holding its values, so the numbering must
    // agree; a group without a record is passed over.
    auto* pc = phase.get_if<qx::ParamsCode>("sizeharmonics" + std::to_string(j) + s);
    if (!pc) continue;
    QStringList titles;
    for (const auto& n : size_names[j]) titles << QString::fromStdString(n);
    auto* model = rows_model("table_size_" + QString::number(j) + ts, k, {&pc->params, &pc->code}, titles);
    table(model, true);
  }
  const auto* flags = phase.get_if<qx::TokenList>(multi_ ? "params1global" : "params1");
  // Str is column 5 or 9 of the phase's flag line. Unless it is 1, no strain tables are built,
  // even if their records exist.
  if (flag(flags, multi_ ? 5 : 9) != 1) return;
  const auto strain_names = qx::PcrIO::strain_model_names(model_number("profile1", 6));
  bool shown = false;
  for (size_t j = 0; j < strain_names.size(); ++j) {
    auto* pc = phase.get_if<qx::ParamsCode>("strainaniso" + std::to_string(j) + s);
    if (!pc) continue;
    QStringList titles;
    for (const auto& n : strain_names[j]) titles << QString::fromStdString(n);
    table(rows_model("table_strain_" + QString::number(j) + ts, k, {&pc->params, &pc->code}, titles), true);
    shown = true;
  }
  // The Lorentzian strain line is tied to the strain tables: it is left out when none of them was
  // shown.
  if (shown) {
    if (auto* lorentz = phase.get_if<qx::TokenList>("lorentzstrain" + s))
      table(rows_model("table_lorentzstrain" + ts, k, {lorentz},
                       {"Lorentz-Strain(Coeff.)", "Lorentz-Strain(Code)"}),
            true);
  }
}

}  // namespace qxgui
