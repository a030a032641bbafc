// Result tables, fitted profiles and the results view, on job folders the engine suite writes.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <set>

#include "engine_jobs.h"
#include "qt_app.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/errors.h"
#include "qxgui/results/phase_ticks.h"
#include "qxgui/results/profile_data.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/results_collection.h"
#include "qxgui/results/results_tree.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/widgets/dialogs.h"

using namespace qxgui;
using qxgui_test::read_text;
using qxgui_test::write_text;

namespace {

// Checks how finished job folders become result tables, profile curves and plots in the results
// view, also when files are missing or cut. One refinement and one simulation are made by the real
// engine per suite, and tests that damage files do so on copies made with this helper. Control
// files decide which quantities the tree offers, summary files supply their values, and the
// checked items choose the curves and exported columns. A view therefore needs its tree first,
// then its values, then the clicks.
void copy_folder(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QString& f : QDir(from).entryList(QDir::Files)) QFile::copy(from + "/" + f, to + "/" + f);
}

/// Cuts a file in the middle of a line, about `share` of the way in.
void truncate_file(const QString& path, double share) {
  QString text = read_text(path);
  // Starts at the given share, moves on to the end of that line and cuts three characters before
  // it. With 1000 characters, a share of 0.4 and the next line end at 430, the first 427 remain,
  // so the last line is incomplete and has no line end.
  int at = static_cast<int>(text.size() * share);
  while (at < text.size() && text[at] != '\n') ++at;
  write_text(path, text.left(at - 3));
}

/// Drops the reflection list of a profile file.
void drop_reflections(const QString& path) {
  QStringList lines = read_text(path).split('\n');
  QStringList kept;
  for (int i = 0; i < lines.size(); ++i) {
    // A line with both kinds of bracket is taken as a reflection and left out; the other lines
    // keep their order.
    if (lines[i].contains('(') && lines[i].contains(')')) continue;
    kept << lines[i];
  }
  // The index counts the kept lines, so this has to come after the filter, and at least three
  // lines must be left.
  kept[2] = "     0     0     0";
  write_text(path, kept.join('\n'));
}

// Names come in drawing order, so comparing the list checks the order of the curves as well as
// their presence.
QStringList graph_names(QCustomPlot* plot) {
  QStringList names;
  for (int i = 0; i < plot->graphCount(); ++i) names << plot->graph(i)->name();
  return names;
}

}  // namespace

/// Refined job folders, made once: RUN/J0, RUN/J1, RUN/J2 (Silicon + ZnO) and a simulation.
class EngineResults : public ::testing::Test {
 protected:
  // Runs once per suite and not once per test, because a refinement is slow. The derived
  // ResultsViewRun is a suite of its own, so the folders are made anew for it after the teardown
  // has removed the earlier ones.
  static void SetUpTestSuite() {
    qxgui_test::app();
    dir_ = new QTemporaryDir;
    run_ = dir_->filePath("MANUAL1");
    QString log;
    // The && skips the simulation when the refinement fails, so the log ends with the output of
    // the step that went wrong.
    ok_ = qxgui_test::refine_job(run_ + "/J0", "J0", {"Silicon", "ZnO"}, &log) &&
          qxgui_test::simulate_job(dir_->filePath("SIMULATE1/pattern"), "pattern", {"Silicon", "ZnO"}, &log);
    if (ok_) {
      // J1 and J2 are copies of J0 with the job id exchanged in the file names: J0.sum becomes
      // J1.sum, and J01.sub, phase 1, becomes J11.sub. Their numbers are therefore the same as
      // those of J0. Files that don't start with the id, such as the CIF files, keep their names.
      for (const char* job : {"J1", "J2"}) {
        copy_folder(run_ + "/J0", run_ + "/" + job);
        for (const QString& f : QDir(run_ + "/" + job).entryList(QDir::Files)) {
          if (f.startsWith("J0"))
            QFile::rename(run_ + "/" + job + "/" + f, run_ + "/" + job + "/" + QString(job) + f.mid(2));
        }
      }
    }
    log_ = log;
  }
  static void TearDownTestSuite() {
    // Deleting the object also removes the folder on disk.
    delete dir_;
    dir_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, so a failed engine run shows up as its
  // log in each test and not as a row of misleading errors.
  void SetUp() override { ASSERT_TRUE(ok_) << log_.toStdString(); }

  QString job(int k) const { return run_ + "/J" + QString::number(k); }
  QString scratch(const QString& name) const { return scratch_.filePath(name); }

  static QTemporaryDir* dir_;
  static QString run_;
  static QString log_;
  static bool ok_;
  // Not static: each test has its own fixture object and so its own scratch folder, which
  // disappears with it.
  QTemporaryDir scratch_;
};
QTemporaryDir* EngineResults::dir_ = nullptr;
QString EngineResults::run_;
QString EngineResults::log_;
bool EngineResults::ok_ = false;

// ---- result tables ----

TEST_F(EngineResults, ResultTableHoldsOneRowPerPhaseInControlFileOrder) {
  const PatternResults tables = build_results_dataframe(job(0), "J0");
  // Tables are kept by pattern number, and this job has one pattern, number 0.
  ASSERT_EQ(tables.size(), 1u);
  const ColumnTable& t = tables.at(0);
  EXPECT_EQ(t.columns.mid(0, 10),
            (QStringList{"identifier", "spacegroup", "weight_fraction", "r_bragg", "cell_a", "cell_b",
                         "cell_c", "cell_alpha", "cell_beta", "cell_gamma"}));
  ASSERT_EQ(t.row_count(), 2);
  EXPECT_EQ(t.rows[0][0].toString(), "Silicon");
  EXPECT_EQ(t.rows[1][0].toString(), "ZnO");
  EXPECT_EQ(t.rows[0][1].toString().simplified(), "F d -3 m");
  // Weight fractions are percentages of the whole, so the two rows have to add up to 100; the
  // tolerance leaves room for rounded numbers.
  EXPECT_NEAR(
      t.rows[0][t.column("weight_fraction")].toDouble() + t.rows[1][t.column("weight_fraction")].toDouble(),
      100.0, 0.05);
  EXPECT_NEAR(t.rows[0][t.column("cell_a")].toDouble(), 5.4309, 1e-3);
  EXPECT_NEAR(t.rows[1][t.column("cell_gamma")].toDouble(), 120.0, 1e-6);
  EXPECT_GT(t.rows[1][t.column("r_bragg")].toDouble(), 0.0);
  EXPECT_TRUE(t.rows[0][t.column("weight_fraction_std")].isValid());
  // Rwp belongs to the pattern and not to a phase, so both rows repeat the same number and no
  // tolerance is allowed.
  EXPECT_NEAR(t.rows[0][t.column("Rwp")].toDouble(), t.rows[1][t.column("Rwp")].toDouble(), 0.0);
}

TEST_F(EngineResults, DamagedOutputsNameTheFileThatCouldNotBeRead) {
  // Each case pairs one kind of damage with the file the error has to name. A new case needs only
  // a new row.
  const struct {
    const char* name;
    std::function<void(const QString&)> damage;
    const char* file;
  } cases[] = {
      {"no summary", [](const QString& f) { QFile::remove(f + "/J0.sum"); }, "J0.sum"},
      {"summary cut mid-line", [](const QString& f) { truncate_file(f + "/J0.sum", 0.4); }, "J0.sum"},
      {"no control file", [](const QString& f) { QFile::remove(f + "/J0.pcr"); }, "J0.pcr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a run folder of its own, such as RUN_no_summary, while the last part stays J0
    // to match the file names inside.
    const QString folder = scratch(QString("RUN_%1/J0").arg(c.name).replace(' ', '_'));
    copy_folder(job(0), folder);
    c.damage(folder);
    try {
      // Getting past this call means that nothing was thrown. The failure is recorded without
      // leaving the loop, so the remaining cases still run.
      build_results_dataframe(folder, "J0");
      ADD_FAILURE() << "no error";
    } catch (const qx::KalvenorOutputReadError& e) {
      EXPECT_TRUE(QString(e.what()).contains(c.file)) << e.what();
    }
  }
}

TEST_F(EngineResults, CollectionStoresTablesByEntryAndSkipsUnreadableJobs) {
  const QString run = scratch("RUN");
  copy_folder(job(0), run + "/J0");
  copy_folder(job(1), run + "/J1");
  QFile::remove(run + "/J1/J1.sum");
  ResultsCollection collection;
  // The position in this list is the entry number, and it is the reverse of the folder order on
  // purpose: J0 is entry 1 here, so its table has to be found at (1, 0). J1, entry 0, has no
  // summary and gives no table.
  collection.job_identifiers = [] { return QStringList{"J1", "J0"}; };
  const QStringList problems = collection.obtain_all_results(run);
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].contains("J1.sum"));
  EXPECT_EQ(collection.results_by_entry.size(), 1u);
  ASSERT_NE(collection.table(1, 0), nullptr);
  EXPECT_EQ(collection.table(0, 0), nullptr);
  // An existing entry asked for a pattern it doesn't have gives null, not an error.
  EXPECT_EQ(collection.table(1, 1), nullptr);
}

TEST_F(EngineResults, ALongRunIsReadWholeWithItsProblemsInFolderOrder) {
  // Enough folders to be read on two threads; every third one has no summary.
  const QString run = scratch("LONG");
  QStringList ids;
  for (int k = 0; k < 24; ++k) {
    // Two digits with a leading zero keep the order by name equal to the order by number: S02
    // comes before S10.
    const QString id = QString("S%1").arg(k, 2, 10, QChar('0'));
    const QString folder = run + "/" + id;
    copy_folder(job(0), folder);
    for (const QString& f : QDir(folder).entryList(QDir::Files))
      if (f.startsWith("J0")) QFile::rename(folder + "/" + f, folder + "/" + id + f.mid(2));
    // Removes the summaries of S01, S04 and so on up to S22, which makes 8 of 24 and leaves 16
    // readable jobs.
    if (k % 3 == 1) QFile::remove(folder + "/" + id + ".sum");
    ids.prepend(id);  // entries in the reverse order of the folders
  }
  ResultsCollection collection;
  collection.job_identifiers = [ids] { return ids; };
  const QStringList problems = collection.obtain_all_results(run);
  ASSERT_EQ(problems.size(), 8);
  // Problem i belongs to folder 3i + 1: the first names S01.sum and the eighth S22.sum. If the
  // problems came in the order in which the reading finished, this would fail.
  for (int i = 0; i < problems.size(); ++i)
    EXPECT_TRUE(problems[i].contains(QString("S%1.sum").arg(3 * i + 1, 2, 10, QChar('0'))))
        << problems[i].toStdString();
  EXPECT_EQ(collection.results_by_entry.size(), 16u);
  for (int k = 0; k < 24; ++k) {
    // Prepending put S23 at entry 0 and S00 at entry 23, so folder k is found at entry 23 - k.
    const ColumnTable* table = collection.table(23 - k, 0);
    ASSERT_EQ(table != nullptr, k % 3 != 1) << k;
    if (table) {
      EXPECT_EQ(table->rows.size(), 2) << k;
    }
  }
}

// ---- profiles ----

TEST(ProfileData, PointsAtAnExcludedRegionsStartAreDroppedAndAtItsEndKept) {
  // Regions are half open. For 10 to 12, the point at 10.0 is dropped and the one at 12.0 is drawn
  // again.
  const std::vector<std::pair<double, double>> regions{{10.0, 12.0}, {50.0, 60.0}};
  EXPECT_FALSE(in_excluded(9.99, regions));
  EXPECT_TRUE(in_excluded(10.0, regions));
  EXPECT_TRUE(in_excluded(11.0, regions));
  EXPECT_FALSE(in_excluded(12.0, regions));
  EXPECT_TRUE(in_excluded(59.999, regions));
  EXPECT_FALSE(in_excluded(60.0, regions));
}

TEST_F(EngineResults, ProfileShowsFitPhaseCurvesAndColouredTicksPerPhase) {
  const ProfileCurves curves = read_profile(job(0), 1);
  EXPECT_TRUE(curves.problems.isEmpty()) << curves.problems.join('\n').toStdString();
  EXPECT_EQ(curves.phase_ids, (QStringList{"Silicon", "ZnO"}));
  EXPECT_GT(curves.x.size(), 5000);
  ASSERT_EQ(curves.phases.size(), 2u);  // ".sub" files of a refinement are read as "xys"
  EXPECT_EQ(curves.phases[0].x.size(), curves.x.size());
  // Phase numbers in the reflections start at 1, not at 0, and the set shows that both phases have
  // some.
  std::set<int> phases;
  for (const Reflection& r : curves.reflections) phases.insert(r.ph);
  EXPECT_EQ(phases, (std::set<int>{1, 2}));

  DiffGraph graph;
  auto* ticks = new PhaseTicks(&graph);
  draw_profile(&graph, ticks, curves);
  // The four curves of the fit come first, so phase curves start at index 4. The colour checks
  // below rely on this order.
  EXPECT_EQ(graph_names(graph.plot()),
            (QStringList{"Yobs", "Ycalc", "Yobs-Ycalc", "Ybckgr", "Silicon", "ZnO"}));
  ASSERT_EQ(graph.strip()->graphCount(), 2);
  EXPECT_NE(graph.strip()->graph(0)->scatterStyle().pen().color(),
            graph.strip()->graph(1)->scatterStyle().pen().color());
  // Curve index 4 is phase 1: the curve takes the colour of its phase number, not of its place in
  // the plot.
  EXPECT_EQ(graph.plot()->graph(4)->pen().color(), phase_colour(1));
  // Every phase colour stands apart from the observed, calculated, difference and background pens.
  for (int ph = 1; ph <= 12; ++ph) {
    for (int g = 0; g < 4; ++g) {
      const QColor a = phase_colour(ph);
      const QColor b = graph.plot()->graph(g)->pen().color();
      // The distance is the sum of the differences in red, green and blue, from 0 to 765. For
      // example (0, 85, 255) against (255, 51, 51) gives 255 + 34 + 204 = 493.
      const int distance =
          std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
      EXPECT_GT(distance, 120) << "phase " << ph << " against "
                               << graph.plot()->graph(g)->name().toStdString();
    }
  }
  // Hovering over the strip turns the reflections near x red and lists them.
  const double x = curves.reflections.front().x;
  // The position is that of a real reflection, so at least one is near enough to be marked. The
  // marked ones form a third graph beside the two of the phases.
  ticks->draw(x);
  EXPECT_EQ(graph.strip()->graphCount(), 3);
  EXPECT_TRUE(graph.toolTip().contains("--> ph:"));
}

TEST_F(EngineResults, SimulationFoldersReadPhaseCurvesAsFreeFiles) {
  const ProfileCurves sim = read_profile(dir_->filePath("SIMULATE1/pattern"), 1);
  ASSERT_EQ(sim.phases.size(), 2u);
  EXPECT_DOUBLE_EQ(sim.phases[0].x.front(), 5.0);
  EXPECT_EQ(sim.phases[0].x.size(), sim.x.size());
  // The same files outside a simulation folder are not "xys" files: named, not drawn.
  const QString elsewhere = scratch("MANUAL9/pattern");
  // Only the folder names differ between the two readings, so the difference expected below comes
  // from the path and not from the data.
  copy_folder(dir_->filePath("SIMULATE1/pattern"), elsewhere);
  const ProfileCurves other = read_profile(elsewhere, 1);
  // Passes when either the number of curves or the length of the first one differs; it fails only
  // if both match the simulation.
  EXPECT_NE(other.phases.size() == 2u && other.phases[0].x.size() == sim.phases[0].x.size(), true);
}

TEST_F(EngineResults, DamagedProfilesSayWhatIsMissingAndShowTheRest) {
  const QString folder = scratch("RUN/J0");
  copy_folder(job(0), folder);
  // The phase curves come from the .sub files, so damage to the .prf file is reported but leaves
  // both of them.
  drop_reflections(folder + "/J0.prf");
  ProfileCurves curves = read_profile(folder, 1);
  EXPECT_TRUE(curves.problems.join('\n').contains("J0.prf")) << curves.problems.join('\n').toStdString();
  EXPECT_EQ(curves.phases.size(), 2u);

  QFile::remove(folder + "/J0.prf");
  // J02.sub is phase 2 of J0, so the curve of ZnO goes and the one of Silicon stays.
  QFile::remove(folder + "/J02.sub");
  curves = read_profile(folder, 1);
  EXPECT_FALSE(curves.has_profile());
  EXPECT_EQ(curves.phases.size(), 1u);
  DiffGraph graph;
  draw_profile(&graph, new PhaseTicks(&graph), curves);
  show_profile_problems(&graph, curves.problems);
  // The only item on the plot is the note about the problems.
  EXPECT_EQ(graph.plot()->itemCount(), 1);
  EXPECT_EQ(graph_names(graph.plot()), (QStringList{"Silicon", "ZnO"}));  // ZnO: a legend tick only
}

// ---- results view ----

TEST(ResultsTree, RadiationAndMicrostructureDecideTheQuantities) {
  qxgui_test::app();
  // This control file mixes radiations: its first pattern offers "sycos" and its last one "ddt1",
  // and neither offers the other's quantity.
  qx::PcrIO multi(QString(KALVENOR_FIXTURES "/pcr").toStdString(), "multi_tof");
  ASSERT_TRUE(multi.read_custom_pcr());
  std::map<QString, qx::PcrIO> files{{"multi", multi}};
  ResultsView view;
  view.initialize_tree_dict(files);
  EXPECT_NE(view.item_at({"Pattern 0", "sycos"}), nullptr);
  EXPECT_EQ(view.item_at({"Pattern 0", "ddt1"}), nullptr);
  // Patterns are counted from 0 in the tree, so the last one is the number of patterns less one.
  const int last = multi.get_patt_num() - 1;
  const QString tof = "Pattern " + QString::number(last);
  EXPECT_NE(view.item_at({tof, "ddt1"}), nullptr);
  EXPECT_EQ(view.item_at({tof, "sycos"}), nullptr);
  EXPECT_NE(view.item_at({"Sites"}), nullptr);
  const std::string phase = multi.read_ids().front();
  EXPECT_NE(view.item_at({"Pattern 0", "cell_a", QString::fromStdString(phase)}), nullptr);
}

TEST_F(EngineResults, StrainModelsOfACubicPhaseAddTheirCoefficients) {
  qx::PcrIO pcr(job(0).toStdString(), "J0");
  ASSERT_TRUE(pcr.read_custom_pcr());
  // The model is added to Silicon alone, so ZnO must not gain any strain quantity.
  pcr.add_strain_model("Silicon");
  const TreeValue tree = build_quantity_tree({{"J0", pcr}});
  const std::vector<QStringList> keys = tree_result_keys(tree);
  auto has = [&keys](const QStringList& k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
  for (const char* q : {"s400", "s220", "lorentzstr"}) EXPECT_TRUE(has({"Pattern 0", q, "Silicon"})) << q;
  EXPECT_FALSE(has({"Pattern 0", "s400", "ZnO"}));
  // In a cubic phase the coefficients along the three axes are equal by symmetry, so s400 stands
  // for s004 as well and only the first is listed.
  EXPECT_FALSE(has({"Pattern 0", "s004", "Silicon"}));
  // The site label depends on the structure file, so either spelling is accepted.
  EXPECT_TRUE(has({"Sites", "pos_x", "Silicon", "Si"}) || has({"Sites", "pos_x", "Silicon", "Si1"}));
}

class ResultsViewRun : public EngineResults {
 protected:
  // Copies the three jobs and takes the summary from the middle one, so each test starts with a
  // gap between two complete jobs.
  void SetUp() override {
    EngineResults::SetUp();
    run = scratch("RUN3");
    for (int k = 0; k < 3; ++k) copy_folder(job(k), run + "/J" + QString::number(k));
    QFile::remove(run + "/J1/J1.sum");
    folders = QStringList{run + "/J0", run + "/J1", run + "/J2"};
    // The tree comes from the control files, which J1 still has. Values are filled in later by
    // each test, after any further damage it does to the folders.
    view.initialize_tree_dict(read_control_files(folders));
  }
  QString run;
  QStringList folders;
  ResultsView view;
};

TEST_F(ResultsViewRun, JobsWithoutSummaryKeepTheirPlaceAndEmptyCells) {
  ScopedScriptedDialogs dialogs;
  view.fill_results_database(folders);
  EXPECT_EQ(view.store().jobs, (QStringList{"J0", "J1", "J2"}));
  // A summary that doesn't exist is no reason for a box; one that exists but can't be read is, as
  // a later test shows.
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
  ASSERT_TRUE(view.click_path({"Pattern 0", "Rwp"}, Qt::Checked));
  QCustomPlot* plot = view.graph()->plot();
  ASSERT_EQ(plot->graphCount(), 1);
  EXPECT_EQ(plot->graph(0)->name(), "Pattern 0 Rwp");
  ASSERT_EQ(plot->graph(0)->dataCount(), 2);
  // The x value is the place of the job in the list. J0 sits at 0 and J2 at 2, so the missing J1
  // leaves a gap and the later job does not move up.
  EXPECT_EQ(plot->graph(0)->dataMainKey(0), 0.0);
  EXPECT_EQ(plot->graph(0)->dataMainKey(1), 2.0);

  ASSERT_TRUE(view.export_all(run + "/"));
  const QStringList lines = read_text(run + "/out.csv").split('\n');
  const QStringList header = lines[0].split(',');
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(header.mid(0, 2), (QStringList{"number", "jobid"}));
  // A column name is the path in the tree joined by two underscores, with spaces turned into
  // hyphens: "Pattern 0" and "Rwp" give Pattern-0__Rwp. A missing column gives -1, and the next
  // check stops the test before that is used as an index.
  const int rwp = static_cast<int>(header.indexOf("Pattern-0__Rwp"));
  ASSERT_GT(rwp, 1);
  EXPECT_EQ(header[rwp + 1], "Pattern-0__Rwpstd");
  EXPECT_TRUE(header.contains("Pattern-0__cell_a__Silicon"));
  EXPECT_FALSE(lines[1].split(',')[rwp].isEmpty());
  // Row 0 is the header, so row 2 is J1: the job is listed but its cell stays empty.
  EXPECT_TRUE(lines[2].split(',')[rwp].isEmpty());
  EXPECT_EQ(lines[2].split(',')[1], "J1");
}

TEST_F(ResultsViewRun, ChecksSpreadDownAndSummariseUp) {
  view.fill_results_database(folders);
  // Checking a quantity checks both of its phases, and each phase is a curve.
  ASSERT_TRUE(view.click_path({"Pattern 0", "cell_a"}, Qt::Checked));
  EXPECT_EQ(view.item_at({"Pattern 0", "cell_a", "Silicon"})->checkState(), Qt::Checked);
  EXPECT_EQ(view.graph()->plot()->graphCount(), 2);
  // With one phase left the quantity is half checked, and only the phase still checked counts as a
  // key and keeps its curve.
  ASSERT_TRUE(view.click_path({"Pattern 0", "cell_a", "ZnO"}, Qt::Unchecked));
  EXPECT_EQ(view.item_at({"Pattern 0", "cell_a"})->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(view.checked_keys(), (std::vector<QStringList>{{"Pattern 0", "cell_a", "Silicon"}}));
  EXPECT_EQ(view.graph()->plot()->graphCount(), 1);
  // Error bars ride on every curve.
  int bars = 0;
  // Error bars are plottables but not graphs, so graphCount doesn't include them and they have to
  // be found by type.
  for (int i = 0; i < view.graph()->plot()->plottableCount(); ++i)
    bars += qobject_cast<QCPErrorBars*>(view.graph()->plot()->plottable(i)) != nullptr;
  EXPECT_EQ(bars, 1);
  view.check_all_button()->setChecked(true);
  EXPECT_EQ(view.item_at({"Pattern 0", "cell_a"})->checkState(), Qt::Checked);
  view.check_all_button()->setChecked(false);
  EXPECT_TRUE(view.checked_keys().empty());
  // The tree round-trips through the project form.
  view.click_path({"Pattern 0", "Rwp"}, Qt::Checked);
  // The saved tree carries the check marks too: a fresh view that loads it reports the same keys
  // without reading any job.
  const std::optional<TreeValue> saved = view.get_dict_all();
  ASSERT_TRUE(saved);
  ResultsView other;
  other.load_tree_dict(*saved);
  EXPECT_EQ(other.checked_keys(), view.checked_keys());
}

TEST_F(ResultsViewRun, EachQuantityGetsItsOwnAxisWithItsUnitAndNoPointTouchesTheFrame) {
  view.fill_results_database(folders);
  ASSERT_TRUE(view.click_path({"Pattern 0", "cell_a"}, Qt::Checked));  // two phases, one quantity
  ASSERT_TRUE(view.click_path({"Pattern 0", "Rwp"}, Qt::Checked));
  QCustomPlot* plot = view.graph()->plot();
  // Collected in a map so that an axis can be looked up by the name of its quantity.
  std::map<QString, QCPAxis*> axes;
  for (const auto& [quantity, axis] : view.value_axes()) axes[quantity] = axis;
  // Three curves share two axes, because the two phases of cell_a belong to one quantity.
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_EQ(axes["cell_a"]->label(), "cell_a (Å)");
  EXPECT_EQ(axes["Rwp"]->label(), "Rwp (%)");
  for (int i = 0; i < plot->graphCount(); ++i) {
    QCPGraph* g = plot->graph(i);
    const bool rwp = g->name().endsWith("Rwp");
    EXPECT_EQ(g->valueAxis(), rwp ? axes["Rwp"] : axes["cell_a"]) << g->name().toStdString();
    // Every value with its error bar lies inside the axis range, off the frame.
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
      EXPECT_GT(it->value, g->valueAxis()->range().lower);
      EXPECT_LT(it->value, g->valueAxis()->range().upper);
    }
  }
  // The button's text names what the next press does, so it changes with each switch. After
  // unchecking, no value axis may remain.
  view.check_all_button()->setChecked(true);
  EXPECT_EQ(view.check_all_button()->text(), "Uncheck All");
  view.check_all_button()->setChecked(false);
  EXPECT_EQ(view.check_all_button()->text(), "Check All");
  EXPECT_TRUE(view.value_axes().empty());
  EXPECT_EQ(qxgui::quantity_axis_label("cell_vol"), "cell_vol (Å³)");
}

TEST_F(ResultsViewRun, HoverNamesTheJobAndSortingFollowsTheEntries) {
  view.fill_results_database(folders);
  // The position is rounded to the nearest job: 1.6 gives 2, which is J2, and 0.2 gives 0. 2.7
  // would be job 3, which is beyond the last one, so the hint is empty.
  EXPECT_EQ(view.hint_at(1.6), "J2");
  EXPECT_EQ(view.hint_at(2.7), "");
  EXPECT_EQ(view.hint_at(0.2), "J0");
  // Sorting also filters: J1 is not in the new order and is dropped, and J9 is unknown and adds
  // nothing.
  view.sort_results({"J2", "J0", "J9"});
  EXPECT_EQ(view.store().jobs, (QStringList{"J2", "J0"}));
  // Each list of values has to shrink along with the jobs, or values would be drawn under the
  // wrong job.
  for (const auto& [key, list] : view.store().values) ASSERT_EQ(list.size(), 2u);
  // The first value now belongs to J2, which has a summary; the empty one of J1 is gone.
  EXPECT_FALSE(view.store().values.at({"Pattern 0", "Rwp"})[0] == std::nullopt);
}

TEST_F(ResultsViewRun, UnreadableSummariesAreNamedAndTheRestStillPlots) {
  // The cut has to come before the values are filled, because that is when the summaries are read.
  truncate_file(run + "/J2/J2.sum", 0.3);
  ScopedScriptedDialogs dialogs;
  view.fill_results_database(folders);
  // Two jobs lack values, but there is one box: it is for the cut J2, while the absent summary of
  // J1 is passed over.
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(
      dialogs->message_texts()[0].startsWith("Failed at reading .sum file, no outputs will be plotted."));
  EXPECT_TRUE(view.problems_label()->text().contains("J2.sum"));
  // The box names the file and the line the reading stopped at.
  EXPECT_TRUE(
      dialogs->message_texts()[0].contains(QRegularExpression("J2\\.sum could not be read: line \\d+")))
      << dialogs->message_texts()[0].toStdString();
  EXPECT_EQ(view.store().jobs.size(), 3);
  view.click_path({"Pattern 0", "Rwp"}, Qt::Checked);
  // Only J0 is left with a value, although all three jobs keep their place.
  EXPECT_EQ(view.graph()->plot()->graph(0)->dataCount(), 1);
}

TEST_F(ResultsViewRun, ExportDataWritesTheCheckedQuantitiesAsCsvOrFixedWidthText) {
  view.fill_results_database(folders);
  // Rwp is checked before Rp, yet the file lists Rp first: columns follow the tree and not the
  // order of the clicks.
  view.click_path({"Pattern 0", "Rwp"}, Qt::Checked);
  view.click_path({"Pattern 0", "Rp"}, Qt::Checked);
  ScopedScriptedDialogs dialogs;
  const QString path = run + "/export.txt";
  // Sets the path the file dialog will return, so it has to come before the click.
  dialogs->answer_path(path);
  view.export_button()->click();
  const QStringList lines = read_text(path).split('\n', Qt::SkipEmptyParts);
  // One header line and one line for each of the three jobs.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0].split(' ', Qt::SkipEmptyParts),
            (QStringList{"number", "jobid", "Pattern-0__Rp", "Pattern-0__Rpstd", "Pattern-0__Rwp",
                         "Pattern-0__Rwpstd"}));
  EXPECT_EQ(lines[2].split(' ', Qt::SkipEmptyParts).mid(2), (QStringList{"NaN", "NaN", "NaN", "NaN"}));
  // Equal length in every line is what makes the text fixed width.
  for (const QString& line : lines) EXPECT_EQ(line.size(), lines[0].size());
  // Without a path the export must write nothing. The earlier file is removed first, since it
  // would otherwise make the check fail.
  dialogs->answer_path({});
  QFile::remove(path);
  view.export_button()->click();
  EXPECT_FALSE(QFile::exists(path));

  // Any other name is written as comma-separated values (a name without suffix gets ".csv").
  for (const QString& name : {QString("export.csv"), QString("export")}) {
    SCOPED_TRACE(name.toStdString());
    dialogs->answer_path(run + "/" + name);
    view.export_button()->click();
    // Both names have to lead to export.csv, so the same file is read in both rounds.
    const QStringList rows = read_text(run + "/export.csv").split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], "number,jobid,Pattern-0__Rp,Pattern-0__Rpstd,Pattern-0__Rwp,Pattern-0__Rwpstd");
    // In comma-separated form the missing values of J1 stay empty instead of being written as NaN.
    EXPECT_EQ(rows[2].split(',').mid(2), (QStringList{"", "", "", ""}));
    // Removed so that the second round can't pass by reading the file of the first.
    QFile::remove(run + "/export.csv");
  }
}
