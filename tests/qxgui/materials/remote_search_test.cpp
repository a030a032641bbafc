// "Search in Remote Database" against a local server: query, downloads in order into
// "Downloaded_CIFs/", loading of the folder, and the ways it can end early.
#include "qxgui/materials/remote_search.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include "qxclient/local_server.h"
#include "qxgui/app/terminal.h"
#include "qxgui/widgets/dialogs.h"
#include "window_fixture.h"

namespace {

using qxgui::RemoteSearch;
using testing_http::Answer;

// Drives RemoteSearch from the window's menu action against an HTTP server inside the test, with
// the example CIF files read here as download bodies. A search queries the database for matching
// identifiers, fetches their files one after another into "Downloaded_CIFs", and then loads that
// folder into the materials table. Tests set the server's answer for each path before triggering
// the action, then check requests, files, boxes, terminal text and the state of the buttons. The
// query runs while the action is being triggered, whereas downloads continue in the event loop
// afterwards, so the two cancel tests click at different moments.
QByteArray example_cif(const QString& name) {
  QFile f(QStringLiteral(KALVENOR_FIXTURES "/../../examples/cifs/") + name + ".cif");
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

class RemoteSearchTest : public qxgui_test::WindowInWorkDir {
 protected:
  void SetUp() override {
    WindowInWorkDir::SetUp();
    search = window_->remote_search();
    ASSERT_NE(search, nullptr);
    // Both maps are pointed at the test server, so the search contacts no public database. A file
    // request is built from the site, the database name and the identifier, as in
    // "/files/cod/Silicon.cif".
    search->aliases = {{"cod", server.base() + "optimade/"}};
    search->cif_sites = {{"cod", server.base() + "files"}};
    search->query_timeout_s = 5;
    search->download_timeout_s = 5;
    // Replaces the step that asks the user for a database and elements, so the search runs without
    // a dialog.
    search->ask_marks = [] { return RemoteSearch::Marks{"cod", {{"Si", 2}, {"Al", 1}}}; };
    server.set("/optimade/v1/links", {200, R"({"meta": {"provider": {"name": "local"}}})"});
    // The middle identifier would lead out of the download folder and must be skipped. That leaves
    // two files, which is why later messages count "of 2" and not "of 3".
    server.set("/optimade/v1/structures",
               {200, R"({"data": [{"id": "Silicon"}, {"id": "../../evil"}, {"id": "Corundum"}]})"});
  }
  /// Runs the search and waits for its end.
  void run() {
    // The spy exists before the trigger because a search can end while the trigger is still
    // running. The count is checked first, since wait only notices a new emission. A failed ASSERT
    // leaves run() alone; the calling test goes on.
    QSignalSpy done(search, &RemoteSearch::finished);
    window_->action("actionSearch_in_Remote_Database")->trigger();
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));
  }
  QString downloaded(const QString& name) const { return dir_.filePath("Downloaded_CIFs/" + name); }
  QString terminal() const { return window_->terminal()->text(); }

  testing_http::LocalServer server;
  RemoteSearch* search = nullptr;
  qxgui::ScopedScriptedDialogs dialogs;
};

TEST_F(RemoteSearchTest, DownloadsEveryMatchInOrderAndLoadsTheFolder) {
  server.set("/files/cod/Silicon.cif", {200, example_cif("Silicon")});
  server.set("/files/cod/Corundum.cif", {200, example_cif("Corundum")});
  run();
  EXPECT_TRUE(QFile::exists(downloaded("cod-Silicon.cif")));
  EXPECT_TRUE(QFile::exists(downloaded("cod-Corundum.cif")));
  EXPECT_EQ(QDir(dir_.filePath("Downloaded_CIFs")).entryList(QDir::Files).size(), 2);
  // Keeps only the file requests, so their order can be compared without the query requests. The
  // skipped identifier must not have been requested at all.
  QStringList cif_requests = server.requests.filter("/files/");
  EXPECT_EQ(cif_requests, (QStringList{"/files/cod/Silicon.cif", "/files/cod/Corundum.cif"}));
  EXPECT_EQ(QDir(window_->cif_folder()).canonicalPath(),
            QDir(dir_.filePath("Downloaded_CIFs")).canonicalPath());
  EXPECT_EQ(window_->materials_table.row_count(), 2);
  EXPECT_EQ(window_->materials_table.rows[0][0].toString(), "cod");
  // isHidden tells whether the widget itself was hidden. isVisible would also be false when only
  // the window is not shown, and so would prove nothing.
  EXPECT_TRUE(window_->progress_bar()->isHidden());
  EXPECT_TRUE(search->cancel_button()->isHidden());
  EXPECT_TRUE(terminal().contains("Connecting to the cod's Optimade API...\n"));
  EXPECT_TRUE(terminal().contains("Loaded 2 files\n"));
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
  // value(0) gives an empty string when no such request was made, so the check fails instead of
  // reading past the end of the list.
  EXPECT_TRUE(server.requests.filter("structures").value(0).contains("filter="));
}

TEST_F(RemoteSearchTest, UnreachableDatabaseSaysItDidNotAnswerAndLoadsNothing) {
  // Nothing is expected to listen on this local port, so the connection fails instead of giving an
  // empty answer.
  search->aliases = {{"cod", "http://127.0.0.1:1/"}};
  run();
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  const QString box = dialogs->message_texts()[0];
  EXPECT_TRUE(
      box.startsWith("No structures could be obtained from the cod database at http://127.0.0.1:1/.\n\n"))
      << box.toStdString();
  EXPECT_TRUE(box.contains("no answer (")) << box.toStdString();
  EXPECT_FALSE(box.contains("no structure holds the marked elements"));  // it did not answer at all
  EXPECT_FALSE(terminal().contains("Connected...")) << terminal().toStdString();
  EXPECT_TRUE(box.endsWith("The Terminal tab shows what was asked and what came back."));
  EXPECT_TRUE(terminal().contains("ERROR: no structures could be obtained from the cod database"));
  EXPECT_TRUE(window_->cif_folder().isEmpty());
  EXPECT_TRUE(window_->progress_bar()->isHidden());
  // The action must be usable again after a failure, so that the user can retry.
  EXPECT_TRUE(window_->action("actionSearch_in_Remote_Database")->isEnabled());
}

// A valid answer with an empty list is a result, not a failure to answer, and needs its own
// wording in the box.
TEST_F(RemoteSearchTest, AnAnswerWithoutStructuresSaysNothingMatches) {
  server.set("/optimade/v1/structures", {200, R"({"data": []})"});
  run();
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].contains("no structure holds the marked elements"))
      << dialogs->message_texts()[0].toStdString();
}

TEST_F(RemoteSearchTest, FailedDownloadStopsTheChainAndKeepsWhatWasWritten) {
  server.set("/files/cod/Silicon.cif", {200, example_cif("Silicon")});
  // Silicon is written first, then the chain stops at the second file. The folder is still loaded,
  // which gives the single row checked below.
  run();  // Corundum answers 404
  EXPECT_TRUE(QFile::exists(downloaded("cod-Silicon.cif")));
  EXPECT_FALSE(QFile::exists(downloaded("cod-Corundum.cif")));
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].startsWith("The download stopped at file 2 of 2:"));
  EXPECT_EQ(window_->materials_table.row_count(), 1);
}

TEST_F(RemoteSearchTest, CancelStopsTheDownloadsAndLeavesNoPartialFile) {
  server.set("/files/cod/Silicon.cif", {200, example_cif("Silicon"), 3000});
  QSignalSpy done(search, &RemoteSearch::finished);
  window_->action("actionSearch_in_Remote_Database")->trigger();
  // The query is already over at this point, as the terminal text below knows there are 2 files;
  // the first download is still waiting for its answer.
  ASSERT_TRUE(search->busy());
  // isVisibleTo asks whether the button would be visible if the window were, so the check also
  // works when the window is not shown.
  EXPECT_TRUE(search->cancel_button()->isVisibleTo(window_.get()));
  search->cancel_button()->click();
  // finished must be emitted within the click itself, because the event loop is not run in
  // between.
  ASSERT_EQ(done.count(), 1);
  EXPECT_FALSE(search->busy());
  EXPECT_TRUE(QDir(dir_.filePath("Downloaded_CIFs")).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(terminal().contains("Download cancelled after 0 of 2 files\n"));
  EXPECT_TRUE(window_->progress_bar()->isHidden());
}

TEST_F(RemoteSearchTest, QueryRefusalsNameTheirReasonInTheBox) {
  const std::pair<Answer, const char*> cases[] = {
      {{404, "{}"}, "HTTP status 404"},
      {{200, "<html>busy</html>"}, "not JSON"},
  };
  for (const auto& [answer, reason] : cases) {
    // Cleared for each case so that exactly one box belongs to it. The terminal keeps its text,
    // but each case looks for a different reason.
    dialogs->clear();
    server.set("/optimade/v1/structures", answer);
    run();
    ASSERT_EQ(dialogs->message_texts().size(), 1) << reason;
    EXPECT_TRUE(dialogs->message_texts()[0].contains(reason)) << dialogs->message_texts()[0].toStdString();
    EXPECT_TRUE(terminal().contains(reason));
  }
}

TEST_F(RemoteSearchTest, LimitsSetInTheSettingsBindTheQuery) {
  // The settings live in a file in the work directory, so the user's own settings are neither read
  // nor changed.
  QSettings store(dir_.filePath("limits.ini"), QSettings::IniFormat);
  store.setValue("database/max_answer_mb", "1");
  // Fractions are accepted: 0.5 times 1024 times 1024 is 524288 bytes, the same as 512 * 1024.
  store.setValue("database/max_cif_mb", "0.5");
  store.setValue("database/max_pages", "-3");           // refused: the default stays
  store.setValue("database/query_deadline_s", "soon");  // refused: the default stays
  search->read_limits(store);
  EXPECT_EQ(search->query_bounds.max_body_bytes, 1024 * 1024);
  EXPECT_EQ(search->max_cif_bytes, 512 * 1024);
  // A default-constructed OptimadeBounds supplies the expected values, so the test still holds if
  // the defaults change.
  EXPECT_EQ(search->query_bounds.max_pages, qx::OptimadeBounds{}.max_pages);
  EXPECT_EQ(search->query_bounds.deadline_s, qx::OptimadeBounds{}.deadline_s);
  // The body never comes to an end, so a limit has to stop it; the box must name the 1 MB set
  // above, which shows that the setting reached the query.
  server.set("/optimade/v1/structures", {200, R"({"data": [{"id": "1"},)", 0, Answer::Flow::Endless});
  run();
  ASSERT_EQ(dialogs->message_texts().size(), 1);
  EXPECT_TRUE(dialogs->message_texts()[0].contains("the answer is larger than 1 MB"))
      << dialogs->message_texts()[0].toStdString();
}

TEST_F(RemoteSearchTest, CancelStopsTheQueryPhase) {
  server.set("/optimade/v1/structures", {200, R"({"data": []})", 1000, Answer::Flow::Drip});
  // Raised far above the 10 seconds allowed below, so a timeout cannot be mistaken for the cancel.
  search->query_timeout_s = 240;
  // Must be set before run(), because the query keeps the trigger busy. The timer fires from the
  // event loop that runs during the query, which is also what keeps the cancel button responsive.
  QTimer::singleShot(300, [this] {
    EXPECT_TRUE(search->querying());
    EXPECT_TRUE(search->cancel_button()->isVisibleTo(window_.get()));
    search->cancel_button()->click();
  });
  QElapsedTimer clock;
  clock.start();
  run();
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_FALSE(search->busy());
  // A cancel is the user's own choice, so it is noted in the terminal but opens no box.
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
  EXPECT_TRUE(terminal().contains("was cancelled"));
  EXPECT_TRUE(search->cancel_button()->isHidden());
}

}  // namespace
