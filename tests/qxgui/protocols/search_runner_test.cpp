// The phase search driven by a real scheduler and the real converter and engine on a two-phase
// pattern, with the figure of merit, the cleaning rule and the settings labels checked on their own.
#include "qxgui/protocols/search_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include "qt_app.h"

#include "fake_run_host.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_view.h"
#include "qxgui/widgets/dialogs.h"

namespace {

// Tests the phase search at two levels. The figure of merit, the cleaning rule and the settings
// labels are called on their own, with no process. The SearchRun fixture then drives a
// SearchRunner: it queues jobs through RunBookkeeping, the reports of the scheduler come back the
// same way, and the runner moves on until it calls search_finished, which the fixture counts.
// Results are read from outcomes(), the host's terminal, the job folder and a RecordingView.
// Reports need a running event loop, which search() provides while it waits.
const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES "/search");
const QString kSeries = QStringLiteral(KALVENOR_FIXTURES "/../../examples/series");
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux");

// The weights c and d bring in penalties that divide the merit, a adds to R, and b adds to the
// merit itself. Size 20 with c = 5 gives 0.1 / 1.25 = 0.08. A volume going from 100 to 125 with a
// = 2 gives 1 / 10.4. A fraction of 40 with b = 0.01 adds 0.01 * 60 = 0.6.
TEST(SearchFom, FollowsTheWeightsAndThresholds) {
  const double nan = std::nan("");
  struct Case {
    double a, b, c, d, R, V0, Vf, f;
    std::optional<double> D, eps;
    double expected;
  };
  // A D of 1e8 lies far above the size threshold of 20, and an eps of 0 is below the strain limit,
  // so each row brings in at most one term. The strain limit is compared with eps times 1e-4: 300
  // becomes 0.03 and is over it, 200 becomes 0.02 and is not.
  const Case cases[] = {
      {0, 0, 0, 0, 12.5, 100, 101, 40, 1e8, 0.0, 1.0 / 12.5},           // plain 1/R
      {0, 0, 5, 0, 10, 100, 100, 40, 20.0, 0.0, 0.1 / (1 + 5 / 20.0)},  // size at the threshold is penalised
      {0, 0, 5, 0, 10, 100, 100, 40, 20.01, 0.0, 0.1},                  // just above it is not
      {0, 0, 5, 0, 10, 100, 100, 40, std::nullopt, 0.0, 0.1},           // no size, no penalty
      {0, 0, 0, 2, 10, 100, 100, 40, 1e8, 300.0, 0.1 / (1 + 2 * 300.0)},  // strain above the limit
      {0, 0, 0, 2, 10, 100, 100, 40, 1e8, 200.0, 0.1},                    // 200e-4 < 0.02507: no penalty
      {2, 0, 0, 0, 10, 100, 125, 40, 1e8, 0.0, 1.0 / (10 + 2 * 100 * (1.0 / 100 - 1.0 / 125))},
      {0, 0.01, 0, 0, 10, 100, 100, 40, 1e8, 0.0, 0.1 + 0.01 * 60},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(qxgui::lute_fom(c.a, c.b, c.c, c.d, c.R, c.V0, c.Vf, c.f, c.D, c.eps), c.expected, 1e-12)
        << c.a << " " << c.b << " " << c.c << " " << c.d << " D=" << c.D.value_or(nan);
}

// The phase number is read after the whole job name, which itself ends in a digit: scan_073.mic is
// phase 3 of scan_07 and goes, as only 2 phases are final, while scan_071.mic stays. The kind of
// file counts too: scan_079.mvk stays in spite of its 9.
TEST(SearchCleanup, DeletesOnlyFilesOfPhasesBeyondTheFinalOnes) {
  struct Case {
    const char* name;
    bool deleted;
  };
  const Case cases[] = {{"scan_071.mic", false}, {"scan_073.mic", true},  {"scan_073_1.mic", true},
                        {"scan_07.pcr", false},  {"scan_07.mvk", false},  {"Silicon.cif", false},
                        {"scan_072.hkl", false}, {"scan_079.mvk", false}, {"mp-2657.cif", true}};
  for (const Case& c : cases) EXPECT_EQ(qxgui::search_leftover(c.name, "scan_07", 2), c.deleted) << c.name;
}

TEST(SearchSettingsLabels, SetChecksNamesAndRanges) {
  qxgui::SearchSettings s;
  QString error;
  EXPECT_TRUE(s.set("scan.NCY", "5", &error));
  EXPECT_EQ(s.scan.ncy, 5);
  EXPECT_TRUE(s.set("quan.f_S0", "4.5"));
  EXPECT_DOUBLE_EQ(s.s0, 4.5);
  EXPECT_TRUE(s.set("Similarity", "95"));
  EXPECT_DOUBLE_EQ(s.similarity, 95.0);
  // A refused value leaves the field as it was, which the last check shows: 5 survives both 0 and
  // 2.5. The error pointer may be left out.
  EXPECT_FALSE(s.set("scan.NCY", "0", &error));
  EXPECT_FALSE(s.set("scan.NCY", "2.5"));
  EXPECT_FALSE(s.set("Similarity", "100.5"));
  EXPECT_FALSE(s.set("nonsense", "1", &error));
  EXPECT_TRUE(error.contains("unknown search parameter"));
  EXPECT_EQ(s.scan.ncy, 5);
}

/// Records what the window would show.
struct RecordingView : qxgui::SearchView {
  QStringList texts;
  std::vector<std::vector<double>> fom_graphs, rwp_graphs;
  QList<QPair<QColor, int>> scan_colours;
  QList<int> detect_green;
  qxgui::SearchRows last_s1, last_s2;
  void set_pattern_text(const QString& j) override { texts << j; }
  void setup_window(const qxgui::SearchRows& a, const qxgui::SearchRows& b, bool) override {
    if (!a.isEmpty()) last_s1 = a;
    if (!b.isEmpty()) last_s2 = b;
  }
  void update_fom_graph(const std::vector<double>& v) override { fom_graphs.push_back(v); }
  void update_rwp_graph(const std::vector<double>& v) override { rwp_graphs.push_back(v); }
  void set_scan_background(const QColor& c, const QList<int>& rows) override {
    for (int r : rows) scan_colours.append({c, r});
  }
  // Rows pile up over all calls, so their count equals the number of detected phases only if each
  // is marked once.
  void set_detect_background(const QColor&, const QList<int>& rows) override { detect_green += rows; }
  void show_alternatives(const std::map<QString, QList<qxgui::SearchAlternative>>& a) override { shown = a; }
  void show_message(const QString& text) override { messages << text; }
  std::map<QString, QList<qxgui::SearchAlternative>> shown;
  QStringList messages;
};

class SearchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    qxgui_test::app();
    ASSERT_TRUE(QFile::exists(kSuite + "/Morvik"));
    ASSERT_TRUE(QFile::exists(kSuite + "/qx2k"));
    // Built only now, once the application exists, and in this order, since runs and runner take
    // the objects made before them.
    host = std::make_unique<qxgui_test::FakeRunHost>(work.path());
    scheduler =
        std::make_unique<qxgui::KalvenorProcessScheduler>(qxgui::KalvenorProcess::default_error_texts(), 2);
    runs = std::make_unique<qxgui::RunBookkeeping>(*host, *scheduler);
    QDir().mkpath(work.filePath("cifs"));
    // The search works on copies in the temporary directory, so its cleaning cannot touch the
    // fixtures.
    for (const QString& name : QDir(kFixtures).entryList({"*.cif"}))
      QFile::copy(kFixtures + "/" + name, work.filePath("cifs/" + name));
    QFile::copy(kSeries + "/lab.irf", work.filePath("lab.irf"));
    QFile::copy(kSeries + "/scan_07.xye", work.filePath("scan_07.xye"));
    qx::DiffractionSignal p =
        qx::DiffractionSignal::from_file(work.filePath("scan_07.xye").toStdString(), "xys");
    p.irf = work.filePath("lab.irf").toStdString();
    p.irf_res = "4";
    p.wavelength = {1.54056, 1.54439, 0.5};
    p.radiation = "xrd";
    p.geometry = "brag";
    p.get_background_asls(-3.0, 6.0);
    p.get_anchor_points(30);
    host->entries = {{p}};
    host->jobs = {"scan_07"};

    qxgui::SearchSources sources;
    sources.converter = kSuite + "/Morvik";
    sources.engine = kSuite + "/qx2k";
    // These callbacks read the fixture's members when called, not now, so a test can still change
    // candidates or settings before it starts the search.
    sources.candidates = [this] { return candidates; };
    sources.formula = [](const QString& id) { return id + " formula"; };
    sources.cif_folder = [this] { return work.filePath("cifs"); };
    sources.entry_index = [](const QString&) { return 0; };
    sources.settings = [this] { return settings; };
    sources.view = [this] { return &view; };
    sources.search_finished = [this] { ++finished; };
    runner = std::make_unique<qxgui::SearchRunner>(*runs, sources);
    // Reports find the runner by this word; unregistered, the first job's end would lead to no
    // next step.
    runs->register_runner("SEARCH", runner.get());
  }

  /// Starts the search and waits until it has gone through every entry.
  bool search() {
    runner->init_qx_search();
    // qWait runs the event loop, without which no process report would arrive. 600 rounds of 100
    // ms allow about 60 s.
    for (int i = 0; i < 600 && finished == 0; ++i) QTest::qWait(100);
    return finished > 0;
  }

  QTemporaryDir work;
  std::unique_ptr<qxgui_test::FakeRunHost> host;
  std::unique_ptr<qxgui::KalvenorProcessScheduler> scheduler;
  std::unique_ptr<qxgui::RunBookkeeping> runs;
  std::unique_ptr<qxgui::SearchRunner> runner;
  qxgui::SearchSettings settings;
  RecordingView view;
  // Silicon and Corundum are the phases the search must find, Silicon_setting2 is Silicon
  // described another way, and broken cannot be read; the others must lose to the true ones.
  QStringList candidates{"Rutile", "Silicon", "NaCl", "Corundum", "Silicon_setting2", "ZnO", "broken"};
  int finished = 0;
  qxgui::ScopedScriptedDialogs dialogs;
};

TEST_F(SearchRun, FindsBothPhasesAmongTheCandidatesAndCleansTheJobFolder) {
  ASSERT_TRUE(search()) << host->terminal.toStdString();
  ASSERT_EQ(runner->outcomes().size(), 1u);
  const qxgui::SearchOutcome& out = runner->outcomes().front();
  QStringList detected = out.detected;
  detected.sort();
  EXPECT_EQ(detected, (QStringList{"Corundum", "Silicon"})) << host->terminal.toStdString();
  EXPECT_TRUE(out.readable);
  EXPECT_FALSE(out.aborted);
  EXPECT_FALSE(out.rwp.empty());
  // The unreadable structure is left out with its reason, before any job runs.
  EXPECT_TRUE(host->terminal.contains("Candidate broken left out: ")) << host->terminal.toStdString();
  EXPECT_TRUE(host->terminal.contains("Starting Full-Profile Phase Search Protocol on Pattern scan_07 \n\n"));
  EXPECT_TRUE(host->terminal.contains(qxgui::RunBookkeeping::kScanFinished));
  EXPECT_TRUE(host->terminal.contains(qxgui::RunBookkeeping::kQuantificationFinished));
  EXPECT_TRUE(host->terminal.contains(qxgui::RunBookkeeping::kSearchFinished));
  // Each refinement of the quantification tells the fractions it gave, and the detected phases
  // carry the cells refined for them into the next refinement.
  EXPECT_TRUE(
      host->terminal.contains(QRegularExpression("_quantification_phases after step 8: Corundum [0-9.]+ %, "
                                                 "Silicon [0-9.]+ %\n")))
      << host->terminal.toStdString();
  for (const char* id : {"Silicon", "Corundum"}) {
    ASSERT_EQ(runner->detected_cells.count(id), 1u) << id;
    ASSERT_EQ(runner->detected_cells.at(id).size(), 1u);
    EXPECT_EQ(runner->detected_cells.at(id).front().size(), 6u);
  }

  // Silicon in another setting is the same phase as Silicon: listed once under it, however many
  // reasons keep it.
  ASSERT_EQ(out.alternatives.count("Silicon"), 1u) << host->terminal.toStdString();
  QStringList runner_ups;
  for (const qxgui::SearchAlternative& a : out.alternatives.at("Silicon")) runner_ups << a.identifier;
  EXPECT_EQ(runner_ups.count("Silicon_setting2"), 1) << runner_ups.join(", ").toStdString();

  const QDir job(work.filePath("QXSEARCH000/scan_07"));
  ASSERT_TRUE(job.exists());
  const QStringList files = job.entryList(QDir::Files);
  EXPECT_TRUE(files.contains("scan_07.pcr"));
  EXPECT_TRUE(files.contains("scan_07.sum"));
  // Files of the scan and quantification steps carry these marks in their names; none of them may
  // remain beside the final files under the plain job name.
  for (const QString& f : files) {
    EXPECT_FALSE(f.contains("_phase_")) << f.toStdString();
    EXPECT_FALSE(f.contains("_quantification_phases")) << f.toStdString();
  }
  EXPECT_EQ(view.texts, QStringList{"scan_07"});
  EXPECT_FALSE(view.fom_graphs.empty());
  EXPECT_EQ(view.detect_green.size(), out.detected.size());
  EXPECT_TRUE(runs->current_protocol.isEmpty());
  EXPECT_FALSE(host->kill_enabled);
  EXPECT_FALSE(scheduler->engine_process(0)->timer_active());
}

TEST_F(SearchRun, EmptyCandidateListStartsNothing) {
  candidates.clear();
  // The refusal leaves neither a run folder nor a set protocol behind, only one box for the user.
  EXPECT_FALSE(runner->init_qx_search());
  EXPECT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_FALSE(QDir(work.filePath("QXSEARCH000")).exists());
  EXPECT_TRUE(runs->current_protocol.isEmpty());
}

TEST_F(SearchRun, FourierBackgroundWithoutBackgroundStopsTheEntryWithTheBox) {
  // SetUp computed a background; taking it away makes setup_bac_file fail for the Fourier form set
  // below.
  host->entries[0][0].background.clear();
  host->search_form.form = qx::BackgroundType::FOURIER;
  host->search_form.fourier = std::make_pair(2000, 1);
  // search() still gives true: an entry that fails is marked aborted, and the search goes on to
  // its finish with nothing left in the queue.
  ASSERT_TRUE(search());
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts().front().startsWith("Cannot setup .bac file for job scan_07"));
  EXPECT_TRUE(runner->outcomes().front().aborted);
  EXPECT_TRUE(scheduler->command_queue().empty());
}

TEST_F(SearchRun, WatchdogKillsAHungJobAndTheCandidateIsDropped) {
  // A converter that never ends stands in for a hung job; the watchdog runs fast here.
  const QString hung = work.filePath("hung.sh");
  QFile script(hung);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\nsleep 60\n");
  script.close();
  // A file made by QFile has no execute permission, and without it the program would fail to start
  // instead of hanging.
  script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  runner->set_programs(hung, kSuite + "/qx2k");
  // The script sleeps 60 s, as long as search() waits, so the search can end in time only if the
  // watchdog kills the converters.
  scheduler->set_watchdog_interval(200);
  candidates = {"Silicon", "Corundum"};
  ASSERT_TRUE(search()) << host->terminal.toStdString();
  const qxgui::SearchOutcome& out = runner->outcomes().front();
  EXPECT_TRUE(out.aborted);
  EXPECT_TRUE(out.detected.isEmpty());
  EXPECT_EQ(out.dropped.size(), 2) << out.dropped.join("; ").toStdString();
  // The entry's end says why nothing fits, in the outcome (the batch exit) and in the window.
  EXPECT_TRUE(out.message.startsWith("no candidate structure fits the pattern scan_07: "))
      << out.message.toStdString();
  EXPECT_TRUE(out.message.contains("Silicon")) << out.message.toStdString();
  EXPECT_EQ(view.messages, QStringList{out.message});
  EXPECT_TRUE(host->terminal.contains("QX ERROR ----> Process# "));
}

}  // namespace
