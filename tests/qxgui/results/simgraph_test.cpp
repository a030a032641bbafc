// Simulation window: slider scales, cell ties, reflections, curves, CIF files with adjusted cells.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <set>

#include "engine_jobs.h"
#include "qt_app.h"
#include "qxfunctions/cif/cifreaderwriter.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/results/cellvary.h"
#include "qxgui/results/simgraph.h"
#include "qxgui/results/simulation_model.h"
#include "qxgui/widgets/dialogs.h"

using namespace qxgui;

namespace {

// Tests the simulation window from its number helpers up to the CIF files it writes. The first
// tests need no engine: they check how slider positions map to values, how the background is
// interpolated, and how a crystal system ties the cell sliders. The fixture then simulates one job
// with two phases for the whole suite, and inputs() combines its folder with a made-up measured
// pattern and the phases' CIF data. Each window test builds its own SimGraph from that, moves
// sliders or presses buttons, and compares curves, reflections, labels or files with values worked
// out separately.
SimPhase silicon() { return {"Silicon", "F d -3 m", {5.4309, 5.4309, 5.4309, 90, 90, 90}, "Cubic", "Cubic"}; }
SimPhase zinc_oxide() {
  return {"ZnO", "P 63 m c", {3.2498, 3.2498, 5.2066, 90, 90, 120}, "Hexagonal", "Hexagonal"};
}

// Starts far below real data, so a graph without points gives -1e300 and not a believable height.
double max_y(const QCPGraph* g) {
  double m = -1e300;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) m = std::max(m, it->value);
  return m;
}

// The strict comparison keeps the first of several equal maxima. A graph without points gives 0.
double key_of_max(const QCPGraph* g) {
  double m = -1e300, at = 0;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
    if (it->value > m) m = it->value, at = it->key;
  }
  return at;
}

}  // namespace

TEST(SimulationSliders, PositionsAndValuesMapBothWays) {
  EXPECT_DOUBLE_EQ(sim::zero_from_position(500), 0.0);
  // The zero slider runs from -0.3 to 0.3 over 1000 steps, 0.0006 each, with 500 in the middle.
  EXPECT_DOUBLE_EQ(sim::zero_from_position(1000), 0.3);
  EXPECT_DOUBLE_EQ(sim::zero_from_position(0), -0.3);
  // 0.1 / 0.0006 is 166.67, which lies at 666.67 on the slider; the expected 666 shows that the
  // fraction is dropped, not rounded.
  EXPECT_EQ(sim::position_from_zero(0.1), 666);
  // The scale slider is logarithmic over seven decades: position 0 gives 1e-07, 1000 gives 1, and
  // the middle gives 10^-3.5, about 3.162e-04.
  EXPECT_NEAR(sim::multiplier_from_position(0) * sim::kScaleUnit, 1e-07, 1e-20);
  EXPECT_NEAR(sim::multiplier_from_position(1000) * sim::kScaleUnit, 1.0, 1e-12);
  EXPECT_NEAR(sim::multiplier_from_position(500) * sim::kScaleUnit, 3.162e-04, 1e-07);
  // A value made from a position goes back to that position.
  for (int p : {0, 1, 250, 700, 733, 999})
    EXPECT_EQ(sim::position_from_multiplier(sim::multiplier_from_position(p)), p);
  // Because the fraction is dropped, a value that floating-point error leaves just under a whole
  // position would come back one step low. These positions guard against that.
  for (int p : {0, 1, 333, 500, 666, 1000}) EXPECT_EQ(sim::position_from_zero(sim::zero_from_position(p)), p);
  // Cell sliders have their neutral point at 50000 and reach 10 % at the end, so 75000 means +5 %
  // and 60000 means +2 %, the positions used in the tests below.
  EXPECT_DOUBLE_EQ(sim::cell_factor(50000), 0.0);
  EXPECT_DOUBLE_EQ(sim::cell_factor(100000), 0.1);
}

TEST(SimulationSliders, BackgroundIsHeldBeyondTheMeasuredRange) {
  const std::vector<double> xm{10, 20, 30}, ym{1, 3, 5};
  // 0 and 40 lie outside the measured points and must take the end values 1 and 5. Inside, 15 is
  // halfway between 10 and 20 and gives 2, and 25 gives 4.
  const double x[] = {0, 10, 15, 25, 30, 40};
  double out[6];
  sim::interpolate_held(xm, ym, x, 6, 0.0, out);
  EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{1, 1, 2, 4, 5, 5}));
}

TEST(CellVary, CrystalSystemsEnableAndTieTheirSliders) {
  qxgui_test::app();
  CellVary cubic(silicon());
  // Only the a slider is moved; a cubic cell must carry b and c along, sliders and values alike.
  cubic.slider(0)->setValue(75000);
  const CellParams p = cubic.parameters();
  for (int i : {0, 1, 2}) EXPECT_NEAR(p[i], 1.05 * 5.4309, 1e-4);
  EXPECT_EQ(cubic.slider(1)->value(), 75000);
  EXPECT_EQ(cubic.slider(2)->value(), 75000);
  EXPECT_FALSE(cubic.slider(1)->isEnabled());
  EXPECT_TRUE(cubic.label(1)->text().startsWith("b: "));
  // The number is padded to ten characters with four decimals, so 5.702445 appears as 5.7024
  // behind four extra spaces.
  EXPECT_EQ(cubic.label(0)->text(), QString("a: ") + QString("%1").arg(1.05 * 5.4309, 10, 'f', 4));

  const struct {
    const char* system;
    // In the order a, b, c, alpha, beta, gamma. Monoclinic therefore frees index 4, beta, and a
    // system that is not recognised frees nothing.
    std::array<bool, 6> enabled;
  } cases[] = {{"Triclinic", {1, 1, 1, 1, 1, 1}},    {"Monoclinic", {1, 1, 1, 0, 1, 0}},
               {"Orthorhombic", {1, 1, 1, 0, 0, 0}}, {"Tetragonal", {1, 0, 1, 0, 0, 0}},
               {"Hexagonal", {1, 0, 1, 0, 0, 0}},    {"Unknown", {0, 0, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    // The cell stays silicon's in every case, so any difference between the cases comes from the
    // system name alone.
    SimPhase ph = silicon();
    ph.system = c.system;
    CellVary v(ph);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v.slider(i)->isEnabled(), c.enabled[i]) << c.system << " " << i;
  }
}

TEST(CellVary, RhombohedralCellsShowTheHexagonalSetting) {
  qxgui_test::app();
  // In hexagonal axes a becomes 2 · 5.128 · sin(55.28° / 2), about 4.758, and gamma becomes 120,
  // which the checks below expect.
  SimPhase rh{"Corundum", "R -3 c", {5.128, 5.128, 5.128, 55.28, 55.28, 55.28}, "Trigonal", "Trigonal"};
  CellVary converted(rh);
  EXPECT_TRUE(
      converted.header()->text().endsWith("(Cell parameters are transformed to an Hexagonal setting)"));
  EXPECT_NEAR(converted.parameters()[0], 4.758, 0.01);
  EXPECT_NEAR(converted.parameters()[5], 120.0, 1e-3);

  // The same structure already given in hexagonal axes must pass through unchanged and without the
  // note in the header.
  SimPhase hex{"Corundum", "R -3 c", {4.7589, 4.7589, 12.991, 90, 90, 120}, "Trigonal", "Hexagonal"};
  CellVary kept(hex);
  EXPECT_FALSE(kept.header()->text().contains("Hexagonal setting"));
  EXPECT_NEAR(kept.parameters()[2], 12.991, 1e-4);
  EXPECT_EQ(kept.header()->text(), "Corundum (R -3 c) Crystal System: Trigonal Lattice Type: Hexagonal");
}

class SimulationWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qxgui_test::app();
    dir_ = new QTemporaryDir;
    folder_ = dir_->filePath("SIMULATE1/pattern");
    QString log;
    ok_ = qxgui_test::simulate_job(folder_, "pattern", {"Silicon", "ZnO"}, &log);
    if (!ok_) log_ = log;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << log_.toStdString(); }

  /// The phase scale the engine simulated with.
  static double job_scale(const char* id) {
    qx::PcrIO pcr(folder_.toStdString(), "pattern");
    if (!pcr.read_custom_pcr()) return 0.0;
    return pcr.get_profile_phase(id, "scale").number();
  }
  static QString scale_text(double scale) { return "Scale: " + QString::number(scale, 'E', 3); }

  /// A measured pattern on 15..80 degrees with a sloping background.
  SimInputs inputs() const {
    SimInputs in;
    in.folder = folder_;
    in.jobid = "pattern";
    // 3251 points in steps of 0.02 run from 15 to exactly 80. The background is 10 at every point,
    // which is why tests subtract 10.0 to get a curve's own height.
    for (int i = 0; i <= 3250; ++i) {
      const double x = 15 + 0.02 * i;
      in.x.push_back(x);
      in.background.push_back(10.0);
      in.y.push_back(10.0 + 0.1 * x);
    }
    in.wavelength = 1.54059;
    // The order matters: reflections carry the phase number counted from 1, so Silicon is 1 and
    // ZnO is 2.
    in.phases = {silicon(), zinc_oxide()};
    in.cif_folder = dir_->filePath("cifs");
    QDir().mkpath(in.cif_folder);
    for (const char* id : {"Silicon", "ZnO"}) {
      // The folder is shared by the suite, and QFile::copy does not overwrite, so later calls keep
      // the files that are already there.
      QFile::copy(qxgui_test::fixture(QString("cif/") + id + ".cif"), in.cif_folder + "/" + id + ".cif");
      in.cif_data[id] = qx::read_cif_file((in.cif_folder + "/" + id + ".cif").toStdString());
    }
    return in;
  }

  static QTemporaryDir* dir_;
  static QString folder_;
  static QString log_;
  static bool ok_;
};
QTemporaryDir* SimulationWindow::dir_ = nullptr;
QString SimulationWindow::folder_;
QString SimulationWindow::log_;
bool SimulationWindow::ok_ = false;

TEST_F(SimulationWindow, ShowsOneCurveAndTicksPerPhaseAndScalesThem) {
  SimGraph window(inputs());
  ASSERT_NE(window.curve("Silicon"), nullptr);
  ASSERT_NE(window.curve("ZnO"), nullptr);
  EXPECT_TRUE(window.problems_label()->isHidden());
  // The scales start where the engine simulated, so the curves show as computed.
  EXPECT_EQ(window.scale_label("Silicon")->text(), scale_text(job_scale("Silicon")));
  EXPECT_EQ(window.scale_slider("Silicon")->value(),
            sim::position_from_multiplier(job_scale("Silicon") / sim::kScaleUnit));
  EXPECT_EQ(window.zero_label()->text(), "Zero Correction:     0.0000");
  // Curves are cut to the measured range and sit on the background.
  const QCPGraph* si = window.curve("Silicon");
  EXPECT_GE(si->data()->constBegin()->key, 15.0);
  EXPECT_LE((si->data()->constEnd() - 1)->key, 80.0);
  // Silicon's strongest line is 111: d is 5.4309 / √3, about 3.1355, which puts it at 28.44
  // degrees for this wavelength.
  EXPECT_NEAR(key_of_max(si), 28.44, 0.05);
  std::set<int> phases;
  for (const Reflection& r : window.reflections()) {
    phases.insert(r.ph);
    EXPECT_GE(r.x, 15.0);
    EXPECT_LE(r.x, 80.0);
  }
  EXPECT_EQ(phases, (std::set<int>{1, 2}));

  const double before = max_y(si) - 10.0;
  window.scale_slider("Silicon")->setValue(600);
  // The curve's height above the background must grow by the ratio of the new scale to the
  // simulated one. Position 600 stands for 10^-2.8, about 1.585e-03.
  const double factor = sim::multiplier_from_position(600) * sim::kScaleUnit / job_scale("Silicon");
  EXPECT_NEAR((max_y(si) - 10.0) / (before * factor), 1.0, 1e-6);
  EXPECT_EQ(window.scale_label("ZnO")->text(), scale_text(job_scale("ZnO")));
}

TEST_F(SimulationWindow, ZeroSliderShiftsTicksAndCurvesAndBack) {
  SimGraph window(inputs());
  const std::vector<Reflection> start = window.reflections();
  const double peak = key_of_max(window.curve("Silicon"));
  window.zero_slider()->setValue(sim::position_from_zero(0.1) + 1);  // 667 -> +0.1002
  const double z = sim::zero_from_position(window.zero_slider()->value());
  ASSERT_EQ(window.reflections().size(), start.size());
  for (std::size_t i = 0; i < start.size(); ++i) EXPECT_NEAR(window.reflections()[i].x, start[i].x + z, 1e-9);
  // Looser than the check on the reflections, because the maximum can only fall on one of the
  // curve's sampled points.
  EXPECT_NEAR(key_of_max(window.curve("Silicon")), peak + z, 0.03);
  EXPECT_EQ(window.zero_label()->text(), "Zero Correction: " + QString("%1").arg(z, 10, 'f', 4));
  // Going back to the middle must restore the starting positions, so a shift has to be counted
  // from the unshifted ones and must not add up over moves.
  window.zero_slider()->setValue(500);
  for (std::size_t i = 0; i < start.size(); ++i) EXPECT_NEAR(window.reflections()[i].x, start[i].x, 1e-9);
}

TEST_F(SimulationWindow, CellSlidersRegenerateOnlyTheirPhaseAndMoveItsCurve) {
  SimGraph window(inputs());
  auto rows_of = [&window](int ph) {
    std::vector<double> xs;
    for (const Reflection& r : window.reflections())
      if (r.ph == ph) xs.push_back(r.x);
    return xs;
  };
  const std::vector<double> zno = rows_of(2);
  const double peak = key_of_max(window.curve("Silicon"));
  window.hkl_button("Silicon")->click();
  EXPECT_TRUE(window.cell_vary("Silicon")->isVisible());
  window.cell_vary("Silicon")->slider(0)->setValue(60000);  // a + 2 %
  // Compared exactly, not within a tolerance: a change to silicon's cell must leave the ZnO
  // reflections untouched.
  EXPECT_EQ(rows_of(2), zno);
  const double a = 5.4309 * 1.02;
  const double d111 = a / std::sqrt(3.0);
  // Bragg's law for the 111 line of the enlarged cell: a is 5.5395 and d is 3.1983, so the line
  // moves from 28.44 down to about 27.87 degrees.
  const double expected = 2 * std::asin(1.54059 / (2 * d111)) * 180 / std::numbers::pi;
  const std::vector<double> si = rows_of(1);
  ASSERT_FALSE(si.empty());
  EXPECT_NEAR(*std::min_element(si.begin(), si.end()), expected, 1e-3);
  EXPECT_NEAR(key_of_max(window.curve("Silicon")), expected, 0.03);
  EXPECT_LT(key_of_max(window.curve("Silicon")), peak - 0.4);
  // The values a rerun carries.
  const QVariantMap values = window.current_values();
  EXPECT_NEAR(values["Silicon-params"].toList()[0].toDouble(), a, 1e-4);
  // Index 2 is the c slider, which was never moved directly; it holds 60000 because the cubic cell
  // ties it to a.
  EXPECT_EQ(values["Silicon-positions"].toList()[2].toInt(), 60000);
  EXPECT_TRUE(values.contains("zero"));
  // A phase whose slider was not moved reruns with the scale it was simulated with.
  EXPECT_DOUBLE_EQ(values["ZnO-scale"].toDouble(), job_scale("ZnO"));
}

TEST_F(SimulationWindow, RestoredValuesMoveTheSlidersWithoutTheEngine) {
  SimInputs in = inputs();
  in.rerun = true;
  // Values are given for the zero and for Silicon only; ZnO has no entry here.
  in.previous = {{"zero", 0.05},
                 {"Silicon-scale", 2e-05},
                 {"Silicon-positions", QVariantList{60000, 60000, 60000, 50000, 50000, 50000}}};
  SimGraph window(std::move(in));
  EXPECT_EQ(window.zero_slider()->value(), sim::position_from_zero(0.05));
  // The label has to show the restored value itself. 2e-05 falls between positions 328 and 329,
  // and a scale worked out again from either one would read differently.
  EXPECT_EQ(window.scale_label("Silicon")->text(), "Scale: 2.000E-05");
  EXPECT_NEAR(window.cell_vary("Silicon")->parameters()[1], 5.4309 * 1.02, 1e-4);
}

TEST_F(SimulationWindow, GeneratedCifFilesCarryTheAdjustedCellAndReadBack) {
  SimInputs in = inputs();
  const QString cifs = in.cif_folder;
  SimGraph window(std::move(in));
  window.cell_vary("Silicon")->slider(0)->setValue(75000);
  QSignalSpy spy(&window, &SimGraph::save_cif);
  // Takes the message that follows the button press, so the test can read its text and is not held
  // up by an open dialog.
  qxgui::ScopedScriptedDialogs dialogs;
  window.cif_button()->click();
  ASSERT_EQ(spy.count(), 1);
  // The user is told where the files went and their names.
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  const QString told = dialogs->message_texts()[0];
  EXPECT_TRUE(told.contains(QDir::toNativeSeparators(QDir(cifs).absolutePath()))) << told.toStdString();
  // Numbering starts at 2 beside the original files, and ZnO gets a file too although its cell was
  // not changed.
  EXPECT_TRUE(told.contains("Silicon-2.cif\nZnO-2.cif")) << told.toStdString();
  ASSERT_TRUE(QFile::exists(cifs + "/Silicon-2.cif"));
  ASSERT_TRUE(QFile::exists(cifs + "/ZnO-2.cif"));
  qx::CifReaderWriter reader;
  reader.read_from_dir(cifs.toStdString());
  ASSERT_TRUE(reader.data.count("Silicon-2"));
  const qx::Table& table = reader.summary.first;
  // Without this flag the test would pass with nothing compared if no row had the new identifier.
  bool found = false;
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    if (table.text(r, "identifier") != std::optional<std::string>("Silicon-2")) continue;
    found = true;
    EXPECT_NEAR(*table.real(r, "_cell_length_a"), 5.4309 * 1.05, 1e-4);
    EXPECT_NEAR(*table.real(r, "_cell_length_c"), 5.4309 * 1.05, 1e-4);
  }
  EXPECT_TRUE(found);
  // A second press numbers the next files on.
  window.cif_button()->click();
  EXPECT_TRUE(QFile::exists(cifs + "/Silicon-3.cif"));
}

TEST_F(SimulationWindow, AMissingPhaseCurveIsNamedAndTheOthersStillShow) {
  // A file is removed below, so the test works on a copy and leaves the suite's shared job whole.
  QTemporaryDir copy;
  const QString folder = copy.filePath("SIMULATE2/pattern");
  QDir().mkpath(folder);
  for (const QString& f : QDir(folder_).entryList(QDir::Files))
    QFile::copy(folder_ + "/" + f, folder + "/" + f);
  // The second phase's curve file, so ZnO is the one that loses its data.
  QFile::remove(folder + "/pattern2.sub");
  SimInputs in = inputs();
  in.folder = folder;
  SimGraph window(std::move(in));
  EXPECT_FALSE(window.problems_label()->isHidden());
  EXPECT_TRUE(window.problems_label()->text().contains("pattern2.sub"))
      << window.problems_label()->text().toStdString();
  EXPECT_GT(window.curve("Silicon")->dataCount(), 100);
  // The curve object still exists for the phase without data; it just holds no points.
  EXPECT_EQ(window.curve("ZnO")->dataCount(), 0);
}
