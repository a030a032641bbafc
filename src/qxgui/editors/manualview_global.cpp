// The manual view's tables of the whole file: global parameters, limits and restraints.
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

// Lays out the file-wide tables, taking values by string key from the shared `custom_pcr` record.
// `build_global` shows the flag lines first, then uses their counts and switches to decide which
// resolution-file lines, background tables and excluded regions follow; `build_limits_restraints`
// reads two more counts from the same flags. Files with several patterns split a flag line into a
// global part and one part per pattern, so the same flag sits at a different column in each
// layout. The order and names of the widgets matter, because a refill walks through them in the
// same sequence.
void ManualViewBuilder::build_global() {
  auto& sections = pcr_.custom_pcr;
  section("Flags and files");
  if (const auto* comment = sections.get_if<std::string>("comment")) label(QString::fromStdString(*comment));
  if (multi_) {
    for (const auto& [key, title] : {std::pair{"npatt", "NPATT"}, std::pair{"wpatt", "W_PAT"}}) {
      ListTableModel::Row row{title};
      // The locked title takes column 0, so value n of the list shows at column n + 1. The row
      // holds copies of the tokens, and a missing list leaves the title alone in it.
      if (const qx::TokenList* values = tokens(key)) row.insert(row.end(), values->begin(), values->end());
      auto* model = new ListTableModel(std::vector<ListTableModel::Row>{row}, {}, {TableCell::at(0, 0)});
      model->set_name(QString("table_") + key);
      table(model);
    }
    table(rows_model("table_params1_global", -1, {tokens("params1global")},
                     words("Nph Dum Ias Nre Cry Opt Aut"), words("Nph Opt Aut")));
    // Row i of this table belongs to pattern i, so the loop adds one entry per pattern and skips
    // none.
    std::vector<qx::TokenList*> rows;
    for (int i = 0; i < patterns_; ++i) rows.push_back(tokens("params1" + suffix(i)));
    // These titles fix the column numbers used further down: Nba is 2, Nex 3 and Res 8 here,
    // against 3, 4 and 11 in the single-pattern line, where Nph, Dum and Ias come in between.
    table(rows_model("table_params1_pattern", -1, rows,
                     words("Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int"),
                     words("Npr Nsc Nor Iwg Cor Anm")));
    label("!File names of data(patterns) files");
    for (int i = 0; i < patterns_; ++i) {
      const QString key = "namepatt" + QString::number(i);
      // A pattern without a stored name still gets its line edit, left empty, so there is one edit
      // per pattern.
      const auto* name = sections.get_if<std::string>(key.toStdString());
      line_edit(key, name ? QString::fromStdString(*name) : QString());
    }
    for (int i = 0; i < patterns_; ++i) {
      // Column 8 is Res. A missing line or a non-number also comes back from `flag` as 0, so such
      // a pattern gets no resolution-file line.
      if (flag(tokens("params1" + suffix(i)), 8) == 0) continue;
      label("!  Resolution file for Pattern#   " + QString::number(i));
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
      // Each pass adds one line to each of the two panel lists, which keeps both in pattern order
      // and in step with each other.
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
    // The heading depends on the same flags as the two tables below, so a pattern whose flags call
    // for neither gets no heading.
    if (multi_ && (nba > 2 || nex > 0)) label("Pattern " + QString::number(i + 1), true);
    // The array must have three columns to fit the three titles. With Nba = 30 it is shown here;
    // with -5 or -2 the same `background` entry appears in the next section as coefficients
    // instead.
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
    // The extra line needs three things: a pattern that is not TOF, a number above 0 at column 8,
    // and a stored `params5more` list.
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

// Shows the limits as one text line each and the linear restraints as two, with the tokens joined
// by single blanks. The number of lines comes from the flags, not from how many entries are
// stored.
void ManualViewBuilder::build_limits_restraints() {
  // Nre and NLI are looked up by position: columns 3 and 2 of the two global lines, or 13 and 8
  // when each flag line is undivided.
  const int nre = flag(tokens(multi_ ? "params1global" : "params1"), multi_ ? 3 : 13);
  const int nli = flag(tokens(multi_ ? "params2global" : "params2"), multi_ ? 2 : 8);
  // Leaving before `section` is called avoids an empty folding section.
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
      // With Nre = 3 and only `limits0` and `limits1` stored, the third edit, `limval2`, is still
      // created and stays empty.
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
