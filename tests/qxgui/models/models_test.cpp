// Item models: column table and filter proxy, list table and its view, tree model, folder dialog.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

#include "qt_app.h"
#include "qxgui/models/custommodels.h"
#include "qxgui/widgets/dialogs.h"

namespace {

using namespace qxgui;
// One of the two forms a missing number takes in these tests; the other is an invalid QVariant.
// NaN compares false with every number, itself included, so sorting needs a rule of its own for
// it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns a fresh table on each call, so one test's edits never reach another. The tests use
// positions in it directly: column 1 holds the identifier, column 3 is the only real column, and
// rows 2 and 3 lack a length in two different ways (NaN and an invalid value). A row added or
// moved here shifts those positions.
ColumnTable materials() {
  ColumnTable t;
  t.columns = {"provider", "identifier", "formula", "_cell_length_a"};
  t.dtypes = {"text", "text", "text", "real"};
  t.row_labels = {"0", "1", "2", "3"};
  t.rows = {{"cod", "9008460", "Fe2 O3", 5.0356},
            {"cod", "1011267", "Fe", 2.8665},
            {"custom", "quartz", "Si O2", kNaN},
            {"mp", "mp-1", "Al2 O3", QVariant()}};
  return t;
}

// ---------------------------------------------------------------------------------------------------

TEST(ColumnTableModel, ShowsRealsWithFourDecimalsAndKeepsRawValues) {
  qxgui_test::app();
  ColumnTable table = materials();
  ColumnTableModel model(&table);
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.columnCount(), 4);
  EXPECT_EQ(model.data(model.index(0, 3)).toString(), "5.0356");
  EXPECT_EQ(model.data(model.index(1, 3)).toString(), "2.8665");
  // ValueRole hands out the stored number itself, so the comparison is exact; the display role
  // above gives text rounded to four decimals.
  EXPECT_EQ(model.data(model.index(1, 3), ColumnTableModel::ValueRole).toDouble(), 2.8665);
  EXPECT_EQ(model.data(model.index(1, 3), ColumnTableModel::DtypeRole).toString(), "real");
  EXPECT_EQ(model.data(model.index(0, 2)).toString(), "Fe2 O3");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "identifier");
  EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), "2");
  EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
  // Editing depends on the column: the identifier in column 1 can be edited, the formula in column
  // 2 can only be selected.
  EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsSelectable);
}

TEST(ColumnTableModel, IdentifierEditsRememberTheOldNameAndWriteTheCallersTable) {
  qxgui_test::app();
  ColumnTable table = materials();
  ColumnTableModel model(&table);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  EXPECT_EQ(model.oldid.toString(), "");
  // An edit under any role but the default Qt::EditRole is refused here. The refusal emits nothing
  // either, since the signal count further down is 1 after both calls.
  EXPECT_FALSE(model.setData(model.index(2, 1), "x", Qt::DisplayRole));
  EXPECT_TRUE(model.setData(model.index(2, 1), "alpha-quartz"));
  EXPECT_EQ(model.oldid.toString(), "quartz");
  // The model works on the table it was given a pointer to, so the edit lands in the caller's
  // rows. The table therefore has to outlive the model, which the order of the two declarations
  // ensures.
  EXPECT_EQ(table.rows[2][1].toString(), "alpha-quartz");
  EXPECT_EQ(changed.count(), 1);

  model.change_data("1011267", "1011267");  // same name: nothing
  EXPECT_EQ(changed.count(), 1);
  // change_data() finds the row by its present identifier, not by a position: "1011267" is row 1.
  // It then leaves the same traces as an edit in place: oldid holds the former name and one more
  // dataChanged is sent.
  model.change_data("1011267", "iron");
  EXPECT_EQ(table.rows[1][1].toString(), "iron");
  EXPECT_EQ(model.oldid.toString(), "1011267");
  EXPECT_EQ(changed.count(), 2);

  // The row is again found by identifier, under the name it was just given. With row 1 gone, the
  // former row 2 moves up, which is why index 1 holds "alpha-quartz" afterwards. The row count is
  // read once reset() has run.
  model.remove_row("iron");
  model.reset();
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(table.rows[1][1].toString(), "alpha-quartz");
}

TEST(ColumnSortFilterProxyModel, EveryTermMustMatchSomeColumn) {
  qxgui_test::app();
  ColumnTable table = materials();
  ColumnTableModel model(&table);
  ColumnSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  // Reads the identifiers through the proxy, so the list shows which rows pass and also the order
  // they come in.
  auto shown = [&] {
    QStringList ids;
    for (int r = 0; r < proxy.rowCount(); ++r) ids << proxy.data(proxy.index(r, 1)).toString();
    return ids;
  };
  struct Case {
    const char* filter;
    QStringList ids;
  };
  // Blanks split the filter into terms, and a row stays when each term matches one of its cells.
  // For "cod O", row 0 has "cod" as provider and an "O" in "Fe2 O3"; row 1 has "cod" but no
  // capital O and drops out. For "O3 [", rows 0 and 3 contain "O3", yet no cell contains "[", so
  // nothing is left.
  const Case cases[] = {
      {"Fe O", {"9008460"}},   // both terms, in the same column
      {"cod O", {"9008460"}},  // terms found in different columns
      {"", {"9008460", "1011267", "quartz", "mp-1"}},
      {"   ", {"9008460", "1011267", "quartz", "mp-1"}},
      {"^Fe$", {"1011267"}},    // regular expressions, whole-cell anchors
      {"fe", {}},               // case-sensitive
      {"2\\.86", {"1011267"}},  // matched against the shown text
      {"O3 [", {}},             // an invalid expression is matched as plain text
      {"Si(", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // One proxy serves all cases, so each call has to replace the former filter completely: the
    // empty filter must bring back the rows that "cod O" has hidden.
    proxy.setFilterByColumn(c.filter);
    EXPECT_EQ(shown(), c.ids);
  }
}

TEST(ColumnSortFilterProxyModel, MissingValuesSortFirst) {
  qxgui_test::app();
  ColumnTable table = materials();
  ColumnTableModel model(&table);
  ColumnSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  // The source has quartz (NaN) before mp-1 (invalid value), but the sorted list has them the
  // other way round. So an invalid value ranks below NaN, and NaN below every number: invalid,
  // NaN, 2.8665, 5.0356.
  proxy.sort(3, Qt::AscendingOrder);
  QStringList ids;
  for (int r = 0; r < proxy.rowCount(); ++r) ids << proxy.data(proxy.index(r, 1)).toString();
  EXPECT_EQ(ids, (QStringList{"mp-1", "quartz", "1011267", "9008460"}));
  // A later sort replaces the earlier one. Identifiers are compared as text, where "1" comes
  // before "9" and digits before letters, so "1011267" leads.
  proxy.sort(1, Qt::AscendingOrder);
  EXPECT_EQ(proxy.data(proxy.index(0, 1)).toString(), "1011267");
}

// ---------------------------------------------------------------------------------------------------

TEST(ListTableModel, ShortRowsArePlacedAgainstTheRightEdgeLessTheOffset) {
  qxgui_test::app();
  std::vector<ListTableModel::Row> rows = {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"},
                                           {"1", "2", "3", "4", "5"}};
  // The last argument is the offset from the right edge. The longest row sets 11 columns, so the
  // row of 5 starts at column 11 - 5 - 4 = 2: its cells fill columns 2 to 6, and columns 0, 1 and
  // 7 to 10 show empty text.
  ListTableModel model(std::move(rows), {}, {}, {}, 4);
  ASSERT_EQ(model.columnCount(), 11);
  QStringList second;
  for (int c = 0; c < 11; ++c) second << model.data(model.index(1, c)).toString();
  EXPECT_EQ(second, (QStringList{"", "", "1", "2", "3", "4", "5", "", "", "", ""}));

  // A true result does not prove that a value was stored: column 0 lies left of the short row's
  // span, the call still succeeds, and the cell stays empty.
  EXPECT_TRUE(model.setData(model.index(1, 0), "9"));  // outside the span: stored nowhere
  // Column 6 is the last one in the span and maps to element 6 - 2 = 4 of the row.
  EXPECT_TRUE(model.setData(model.index(1, 6), "9"));
  EXPECT_EQ(model.data(model.index(1, 0)).toString(), "");
  EXPECT_EQ(model.data(model.index(1, 6)).toString(), "9");
}

TEST(ListTableModel, ValuesReadAsNumbersShowAndStoreInTheirForms) {
  qxgui_test::app();
  ListTableModel::Row params = {"1.50", "007", "Fe",  "1.0", "-2.5e-3",
                                "+3",   ".5",  "1e2", "inf", "0.000123456"};
  // Given pointers, the model edits the caller's rows in place, so they must outlive it; the
  // constructor that takes the rows by value keeps its own.
  ListTableModel model(std::vector<ListTableModel::Row*>{&params});
  QStringList shown;
  for (int c = 0; c < model.columnCount(); ++c) shown << model.data(model.index(0, c)).toString();
  // The written form decides how a number is shown. Whole numbers lose leading zeros and the plus
  // sign ("007" gives "7", "+3" gives "3"). Text with a point or exponent gets four decimals, so
  // "1e2" becomes "100.0000" and "0.000123456" is cut to "0.0001". "Fe" and "inf" pass through
  // unchanged.
  EXPECT_EQ(shown, (QStringList{"1.5000", "7", "Fe", "1.0000", "-0.0025", "3", "0.5000", "100.0000", "inf",
                                "0.0001"}));

  struct Edit {
    int column;
    const char* typed;
    const char* stored;
  };
  // Stored text has its own form, neither the typed nor the shown one: "1.50" is kept as "1.5",
  // not "1.5000", and "1e-7" as "1e-07". The typed text decides the kind: "2" goes in as a whole
  // number although the cell held "1.0", while "2.0" keeps its decimal.
  const Edit edits[] = {{0, "1.50", "1.5"}, {1, "007", "7"},   {2, "Cu", "Cu"},
                        {3, "2", "2"},      {4, "2.0", "2.0"}, {5, "1e-7", "1e-07"}};
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.typed);
    EXPECT_TRUE(model.setData(model.index(0, e.column), e.typed));
    EXPECT_EQ(params[static_cast<size_t>(e.column)], e.stored);  // the caller's row changes in place
  }
}

TEST(ListTableModel, ScaleCellOfProfileTableShowsExponentForm) {
  qxgui_test::app();
  ListTableModel::Row values = {"0.00123456", "0.5"};
  ListTableModel model(std::vector<ListTableModel::Row*>{&values});
  // Under this name cell (0, 0) changes to exponent form, because four decimals would leave only
  // "0.0012" of 0.00123456. The neighbouring cell keeps the ordinary form.
  model.set_name(0, "table_phprof1_patt1");
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "1.2346e-03");
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), "0.5000");
  // The form is chosen when the cell is read, so renaming the table changes what is shown without
  // touching the values. The overload without a number records -1 in its place.
  model.set_name("table_phprof1");  // a plain name keeps four decimals
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "0.0012");
  EXPECT_EQ(model.get_name(), (ListTableName{-1, "table_phprof1"}));
}

TEST(ListTableModel, CheckCellsStartFromTheirValueAndRememberUserStates) {
  qxgui_test::app();
  ListTableModel::Row row = {"0", "1", "BVS", "abc", "0.0", "2"};
  // The third argument lists the locked cells, the fourth the check cells. Cell (0, 5) is in both
  // lists on purpose, to show which one takes precedence.
  ListTableModel model(std::vector<ListTableModel::Row*>{&row}, {}, {TableCell::at(0, 5)},
                       {TableCell::whole_column(0), TableCell::whole_column(1), TableCell::whole_column(2),
                        TableCell::whole_column(3), TableCell::at(0, 4), TableCell::at(0, 5)});
  // The starting state comes from the text of the cell: "1" and "BVS" are checked, "0" and "abc"
  // are not. "0.0" counts as checked, so the text is not simply tested for being numerically zero.
  const Qt::CheckState expected[] = {Qt::Unchecked, Qt::Checked, Qt::Checked, Qt::Unchecked, Qt::Checked};
  for (int c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(model.data(model.index(0, c), Qt::CheckStateRole).toInt(), expected[c]);
    EXPECT_FALSE(model.data(model.index(0, c)).isValid());  // no display text
    EXPECT_EQ(model.flags(model.index(0, c)),
              Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  }
  // Locked wins over check.
  EXPECT_EQ(model.flags(model.index(0, 5)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The user's choice is kept apart from the row. From here on the check state comes from that
  // choice and no longer from the text "1", which would still give Checked.
  EXPECT_TRUE(model.setData(model.index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(model.data(model.index(0, 1), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(row[1], "1");  // the value itself stays
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(model.setData(model.index(0, 1), "x", Qt::ToolTipRole));
}

TEST(ListTableModel, ArrayDataHoldsNumbersOnly) {
  qxgui_test::app();
  // A flat array laid out row by row. With a width of 3 its six numbers make two rows, and cell
  // (1, 1) is element 1 * 3 + 1 = 4.
  std::vector<double> background = {10.0, 200.5, 0.0, 20.0, 180.25, 0.0};
  ListTableModel model(&background, 3, {"!2Theta/TOF/E(Kev)", "Background", "Code"});
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(1, 1)).toString(), "180.2500");
  EXPECT_TRUE(model.setData(model.index(1, 1), "175.5"));
  EXPECT_EQ(background[4], 175.5);
  // Text that is no number has no place in an array of doubles, so the edit is refused and the
  // earlier 175.5 stays. A table of text rows accepts such input.
  EXPECT_FALSE(model.setData(model.index(1, 1), "abc"));
  EXPECT_EQ(background[4], 175.5);
}

TEST(ListTableModel, RowColoursAndHeaders) {
  qxgui_test::app();
  std::vector<ListTableModel::Row> rows = {{"Fe2O3", "Fe2 O3"}, {"SiO2", "Si O2"}};
  ListTableModel model(std::move(rows), {"Identifier", "Formula"});
  EXPECT_EQ(model.data(model.index(1, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 255, 255));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The second argument lists row numbers, and the brush covers the whole row: column 1 of row 1
  // turns green, while row 0 keeps the default white.
  model.change_color(QBrush(QColor(0, 204, 0)), {1});
  EXPECT_EQ(model.data(model.index(1, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 204, 0));
  EXPECT_EQ(model.data(model.index(0, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 255, 255));
  ASSERT_EQ(changed.count(), 1);
  // The signal names the background as the only role changed, so views need not treat the cell
  // texts as new.
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Qt::BackgroundRole});
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Formula");
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
  EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());  // no documentation
}

TEST(ColumnDocs, EveryControlFileColumnTitleIsDocumented) {
  qxgui_test::app();
  // The long string is split at blanks, so titles that contain a blank themselves cannot go into
  // it and are appended as a separate list.
  const QStringList titles =
      QString(
          "Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut Anm Int "
          "Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana "
          "Bkpos Wdt Iabscor Lambda1 Lambda2 Ratio Cthm muR AsyLim Rpolarz 2nd-muR "
          "NCY Eps R_at R_an R_pr R_gl TOF-min <Step> TOF-max Thmin Step Thmax PSD Sent0 "
          "!2Theta/TOF/E(Kev) Background Code Zero Dtt1 Dtt2 Dtt_1overd 2ThetaBank SyCos SySin Lambda MORE "
          "P0 Cod_P0 Cp Cod_Cp Tau Cod_Tau Window Cycles "
          "Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk More Jvi Jdi Hel Sol Mom Ter Brind RMua "
          "RMub RMuc "
          "Jtyp Nsp_Ref Ph_Shift N_Domains Brind. Rmua Rmub Rmuc Max_dst Max_angle Bond-Valence-Calc. "
          "N_cations N_anions Tolerance(%) Atom Typ X Y Z Biso Occ In Fin N_t Spc "
          "Scale Shape1 Bov Str1 Str2 Str3 Strain-Model Extinc Strain-Mode "
          "U V W GauSiz LorSiz Size-Model Sigma-2 Sigma-1 Sigma-0 Sigma-Q Iso-GStrain Iso-GSize Ani-LSize "
          "a b c alpha beta gamma Gamma-2 Gamma-1 Gamma-0 Iso-LorStrain Iso-LorSize "
          "Pref1 Pref2 Asy1 Asy2 Asy3 Asy4 S_L D_L alph0 beta0 alph1 beta1 alphQ betaQ "
          "ABSCOR1 ABSCOR2 Zero_ph SyCos_ph SySin_ph "
          "Y00 Y22+ Y22- Y20 Y44+ Y44- Y42+ Y42- Y40 Y43- Y60 Y63- Y66+ Y66- Y43+ Y64+ Y64- Y21+ Y21- "
          "K00 K41 K61 K62 K81 "
          "s_400 s_040 s_004 s_220 s_202 s_022 s_211 s_121 s_112 s_310 s_301 s_130 s_103 s_013 s_031")
          .split(' ', Qt::SkipEmptyParts) +
      QStringList{"Excluded Regions (Low)", "Excluded Regions (High)", "Lorentz-Strain(Coeff.)",
                  "Lorentz-Strain(Code)"};
  const auto& docs = column_docs();
  QStringList missing;
  for (const QString& t : titles) {
    // value() gives an empty string for an unknown key, so a title without an entry and one with a
    // blank entry are caught by the same check. They are collected first so that one failure names
    // them all.
    if (docs.value(t).trimmed().isEmpty()) missing << t;
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();

  std::vector<ListTableModel::Row> rows = {{"0", "5"}};
  ListTableModel model(std::move(rows), {"Job", "Npr"});
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), docs.value("Job"));
  // A file that cannot be read gives an empty map instead of an exception.
  EXPECT_TRUE(read_column_docs("/nonexistent/pcr_docs.json").isEmpty());
}

// ---------------------------------------------------------------------------------------------------

TEST(ListTableView, CommitWritesTheEditedTextIntoEverySelectedEditableCell) {
  qxgui_test::app();
  ListTableModel::Row row = {"1.0", "2.0", "3.0", "4.0"};
  ListTableModel model(std::vector<ListTableModel::Row*>{&row}, {}, {TableCell::whole_column(3)});
  ListTableView view;
  view.setModel(&model);
  view.show();
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  for (int c : {0, 1, 2, 3}) view.selectionModel()->select(model.index(0, c), QItemSelectionModel::Select);
  view.setCurrentIndex(model.index(0, 1));
  // Making a cell current can replace the selection with that cell alone, so the four cells are
  // selected again before editing starts.
  for (int c : {0, 1, 2, 3}) view.selectionModel()->select(model.index(0, c), QItemSelectionModel::Select);
  view.edit(model.index(0, 1));
  auto* editor = view.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("2.5");
  // Sends the signal a delegate emits when an edit is finished, which makes the view commit
  // without simulated key presses. Column 3 is selected too but locked, so the text must not reach
  // it.
  emit view.itemDelegate()->commitData(editor);

  EXPECT_EQ(row, (ListTableModel::Row{"2.5", "2.5", "2.5", "4.0"}));  // the locked cell keeps its value
  // Three cells change but only two signals are sent: the first for the edited cell itself, the
  // second for the other cells filled from it, with EditRole as its only role.
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[0][0].value<QModelIndex>(), model.index(0, 1));
  EXPECT_EQ(changed[1][2].value<QList<int>>(), QList<int>{Qt::EditRole});
}

// ---------------------------------------------------------------------------------------------------

QStringList dump(const QStandardItemModel& model) {
  QStringList lines;
  // The lambda calls itself through the captured reference, so it needs a declared type; with auto
  // it could not be named in its own body.
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
      const QModelIndex index = model.index(r, 0, parent);
      QString line = QString(depth * 2, ' ') + index.data().toString();
      // Empty cells are left out, so a line shows the order of the filled columns but not their
      // numbers. Check marks are taken from column 0 alone.
      for (int c = 1; c < model.columnCount(parent); ++c) {
        const QString cell = model.index(r, c, parent).data().toString();
        if (!cell.isEmpty()) line += " | " + cell;
      }
      const QStandardItem* item = model.itemFromIndex(index);
      if (item->isCheckable()) line += item->checkState() == Qt::Checked ? " [x]" : " [ ]";
      lines << line;
      walk(index, depth + 1);
    }
  };
  // The invalid index stands for the root, so the walk starts with the top-level rows.
  walk({}, 0);
  return lines;
}

TEST(TreeModel, FillsFromMapsListsAndCheckablePairs) {
  qxgui_test::app();
  // A check pair can serve as a key or as a value. The inner list adds no level: "O2" comes out
  // beside "Fe1" and "O1". The empty text and the 0 give no row although 2.5 does, and an entry
  // without a value still gets its own row.
  const TreeValue nested =
      TreeValue::map({{TreeValue::check("Phase 1", Qt::Checked),
                       TreeValue::map({{"Scale", TreeValue::check("Scale", Qt::Unchecked)}})},
                      {"Sites", TreeValue::list({"Fe1", "O1", TreeValue::list({"O2"}), "", 0, 2.5})},
                      {"Empty", TreeValue()}});
  TreeModel model("Refinement Parameters", nested);
  EXPECT_EQ(dump(model), (QStringList{"Phase 1 [x]", "  Scale", "    Scale [ ]", "Sites", "  Fe1", "  O1",
                                      "  O2", "  2.5", "Empty"}));
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Refinement Parameters");
  const QStandardItem* phase = model.item(0);
  EXPECT_TRUE(phase->flags() & Qt::ItemIsUserCheckable);
  // A checkable row can be dragged but takes no drops; the plain "Sites" row below accepts them.
  EXPECT_FALSE(phase->flags() & Qt::ItemIsDropEnabled);
  EXPECT_TRUE(phase->flags() & Qt::ItemIsDragEnabled);
  EXPECT_TRUE(model.item(1)->flags() & Qt::ItemIsDropEnabled);
  EXPECT_EQ(model.tree_value().entries.size(), 3u);
}

TEST(TreeModel, WithValuesListsFillTheFollowingColumns) {
  qxgui_test::app();
  // With the last constructor argument true, a list fills the columns after its key instead of
  // adding rows. Element 4, "scalecode", lands in column 5, and the empty texts leave their
  // columns blank. Entries whose value is neither a map nor a list are skipped, but the empty map
  // under "FIX" still gets a row.
  const TreeValue workflow = TreeValue::map(
      {{"Step 0",
        TreeValue::map(
            {{"VARY", TreeValue::map({{"No. 0", TreeValue::list({"Pattern 0", "Scale Factors", "Fe2O3", "",
                                                                 "scalecode", "", ""})}})},
             {"FIX", TreeValue::map({})},
             {"ignored", "text value"}})},
       {"ignored too", 3}});
  TreeModel model(QStringList{"Refinement Steps", "Scope", "Parameter", "Phase", "Site Label", "Command",
                              "Code", "Coefficient"},
                  workflow, true);
  EXPECT_EQ(model.columnCount(), 8);
  EXPECT_EQ(dump(model), (QStringList{"Step 0", "  VARY",
                                      "    No. 0 | Pattern 0 | Scale Factors | Fe2O3 | scalecode", "  FIX"}));
}

// ---------------------------------------------------------------------------------------------------

TEST(SystemDialog, ChosenFoldersReplaceTheListAndOkGivesThem) {
  qxgui_test::app();
  ScopedScriptedDialogs script;
  SystemDialog dialog;
  EXPECT_FALSE(dialog.get_output().has_value());

  // The answer has to be set before the click, because click() runs the chooser to its end before
  // it returns.
  script->answer_paths({"/runs/QXAUTO000", "/runs/QXAUTO001"});
  dialog.button_choose->click();
  script->answer_paths({});  // cancelled chooser keeps the list
  dialog.button_choose->click();
  ASSERT_EQ(dialog.list_folders->count(), 2);
  ASSERT_FALSE(script->shown().empty());
  EXPECT_EQ(script->shown().front().title, "Choose Directories");
  EXPECT_EQ(script->shown().front().kind, DialogKind::Directories);

  dialog.buttons->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(dialog.get_output().has_value());
  EXPECT_EQ(*dialog.get_output(), (QStringList{"/runs/QXAUTO000", "/runs/QXAUTO001"}));

  // A second dialog shows that the folders chosen do not count by themselves: after Cancel there
  // is no output, although the list was filled.
  SystemDialog cancelled;
  script->answer_paths({"/runs/a"});
  cancelled.button_choose->click();
  cancelled.buttons->button(QDialogButtonBox::Cancel)->click();
  EXPECT_FALSE(cancelled.get_output().has_value());
}

}  // namespace
