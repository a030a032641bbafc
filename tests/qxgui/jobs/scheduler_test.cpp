// Process pool and engine verdict, driven with a small stand-in child program.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include "qt_app.h"
#include "qxgui/jobs/scheduler.h"

namespace {

using qxgui::KalvenorProcessScheduler;
using qxgui::ProcessScheduler;

// Runs real child processes of one small program through ProcessScheduler and
// KalvenorProcessScheduler, with command-line switches choosing how long the child lives, what it
// prints and how it ends. The usual path is to build a pool with a fixed number of slots, connect
// a Recorder, queue commands, start the slots and then spin the event loop until all_finished.
// Recorder turns the signals of all slots into one ordered list of text lines, so order across
// slots can be compared as well as counts. Commands that must stay alive until killed sleep longer
// than wait_idle waits, so only the kill can make those tests pass.
const QString kChild = QStringLiteral(KALVENOR_BIN_DIR "/qx_test_child");

/// Records every report of a scheduler as short lines such as "start 0 C" or "finish 1 B 0".
struct Recorder {
  // Holds the lines in the order the signals arrive, across all slots. The lambdas below write
  // here through the captured this, so a Recorder must not be copied or moved once connected.
  QStringList events;
  explicit Recorder(ProcessScheduler& s) {
    QObject::connect(&s, &ProcessScheduler::process_started,
                     [this](int slot, const QString& tag, const QString&) {
                       events << QString("start %1 %2").arg(slot).arg(tag);
                     });
    QObject::connect(&s, &ProcessScheduler::process_finished,
                     [this](int slot, const QString& tag, const QString&, int status) {
                       // Each arg call fills the lowest placeholder still open, so slot 0, tag C
                       // and status 0 give "finish 0 C 0".
                       events << QString("finish %1 %2 %3").arg(slot).arg(tag).arg(status);
                     });
    QObject::connect(&s, &ProcessScheduler::process_error,
                     [this](int slot, const QString& tag, const QString&) {
                       events << QString("error %1 %2").arg(slot).arg(tag);
                     });
    QObject::connect(&s, &ProcessScheduler::all_finished, [this] { events << "idle"; });
  }
  // The prefix is used as a regular expression anchored at the start of the line, so a pattern
  // such as "start .* old" works too, and special characters need escaping. The order of events is
  // kept.
  QStringList matching(const QString& prefix) const {
    return events.filter(QRegularExpression("^" + prefix));
  }
};

// Runs the event loop until all_finished arrives, or returns false after ms milliseconds. The spy
// is created here, so an all_finished emitted before the call is not seen; call this straight
// after starting the processes, before anything else runs the event loop.
bool wait_idle(ProcessScheduler& s, int ms = 10000) {
  QSignalSpy spy(&s, &ProcessScheduler::all_finished);
  return spy.wait(ms);
}

class SchedulerTest : public ::testing::Test {
 protected:
  // The application object comes first because signals and timers need it. A missing child program
  // ends the test here with its path, instead of letting a later wait run into its timeout.
  void SetUp() override {
    qxgui_test::app();
    ASSERT_TRUE(QFile::exists(kChild)) << kChild.toStdString();
    ASSERT_TRUE(dir.isValid());
  }
  // GoogleTest builds a new fixture for each test, so no test sees files left by another; the
  // folder is deleted with the fixture.
  QTemporaryDir dir;
};

TEST_F(SchedulerTest, QueueIsTakenFromTheBackAndFreedSlotsTakeTheRest) {
  ProcessScheduler scheduler({}, 2);
  Recorder rec(scheduler);
  scheduler.append_command_queue(kChild, {}, "A", dir.path());
  // The long sleep keeps slot 1 busy while C ends at once, so A can only go to slot 0.
  scheduler.append_command_queue(kChild, {"--sleep", "1500"}, "B", dir.path());
  scheduler.append_command_queue(kChild, {}, "C", dir.path());
  scheduler.start_all_processes();
  ASSERT_TRUE(wait_idle(scheduler));
  // Start reports of different slots may arrive in any order; the slots and the hand-over may not.
  QStringList starts = rec.matching("start");
  starts.sort();
  EXPECT_EQ(starts, (QStringList{"start 0 A", "start 0 C", "start 1 B"}));
  // This is the hand-over: A may start on slot 0 only after C has reported its end there.
  EXPECT_LT(rec.events.indexOf("finish 0 C 0"), rec.events.indexOf("start 0 A"));
  EXPECT_EQ(rec.events.count("idle"), 1);
  EXPECT_EQ(rec.events.last(), "idle");
  EXPECT_TRUE(rec.matching("error").isEmpty());
}

// With X and Y queued, the single slot takes Y from the back. Y's finish report appends Y2 behind
// X, so the queue is X, Y2 and the slot takes Y2 next, then X. This holds only while the scheduler
// emits process_finished before it picks the next command.
TEST_F(SchedulerTest, StepQueuedInFinishReportRunsOnSameSlotBeforeOlderCommands) {
  ProcessScheduler scheduler({}, 1);
  Recorder rec(scheduler);
  QObject::connect(&scheduler, &ProcessScheduler::process_finished,
                   [&](int, const QString& tag, const QString& workdir, int) {
                     // The check on the tag keeps Y2's own finish report from queueing yet another
                     // step.
                     if (tag == "Y") scheduler.append_command_queue(kChild, {}, "Y2", workdir);
                   });
  scheduler.append_command_queue(kChild, {}, "X", dir.path());
  scheduler.append_command_queue(kChild, {}, "Y", dir.path());
  scheduler.start_all_processes();
  ASSERT_TRUE(wait_idle(scheduler));
  EXPECT_EQ(rec.matching("start"), (QStringList{"start 0 Y", "start 0 Y2", "start 0 X"}));
}

TEST_F(SchedulerTest, ProcessRunsInCommandFolderAndCarriesStepTag) {
  ProcessScheduler scheduler({}, 1);
  QString seen_dir, printed;
  QObject::connect(&scheduler, &ProcessScheduler::process_finished,
                   [&](int slot, const QString&, const QString& workdir, int) {
                     seen_dir = workdir;
                     // The output is read inside the finish report because the process object
                     // belongs to the slot and is used again for the slot's next command.
                     printed = QString::fromUtf8(scheduler.process(slot)->readAllStandardOutput()).trimmed();
                   });
  scheduler.append_command_queue(kChild, {"--pwd"}, "job___3", dir.path());
  scheduler.start_all_processes();
  ASSERT_TRUE(wait_idle(scheduler));
  EXPECT_EQ(seen_dir, dir.path());
  // The child may print the resolved path when the temporary folder lies behind a symbolic link,
  // so both sides are made canonical. The folder in the signal is the queued string and is
  // compared as it is.
  EXPECT_EQ(QDir(printed).canonicalPath(), QDir(dir.path()).canonicalPath());
  EXPECT_EQ(scheduler.process(0)->objectName(), "job___3");
}

TEST_F(SchedulerTest, StartAllSkipsBusySlots) {
  ProcessScheduler scheduler({}, 2);
  Recorder rec(scheduler);
  scheduler.append_command_queue(kChild, {"--sleep", "400"}, "long", dir.path());
  scheduler.start_all_processes();
  // Slot 0 must really be running before the second start call, or the test would not show that a
  // busy slot is left alone.
  ASSERT_TRUE(scheduler.process(0)->waitForStarted(5000));
  scheduler.append_command_queue(kChild, {}, "second", dir.path());
  scheduler.start_all_processes();
  ASSERT_TRUE(wait_idle(scheduler));
  QStringList starts = rec.matching("start");
  // No sorting is needed here, since "long" was confirmed as started before "second" was queued.
  // The finishes are sorted because their order depends on timing.
  EXPECT_EQ(starts, (QStringList{"start 0 long", "start 1 second"}));
  QStringList finishes = rec.matching("finish");
  finishes.sort();
  EXPECT_EQ(finishes, (QStringList{"finish 0 long 0", "finish 1 second 0"}));
}

// After a failed start a slot normally moves on and, with an empty queue, reports all_finished. A
// kill that comes before this has happened must cancel it, so the pool stays silent apart from
// errors.
TEST_F(SchedulerTest, KillDropsAPendingMoveOnAfterFailedStart) {
  ProcessScheduler scheduler({}, 1);
  Recorder rec(scheduler);
  scheduler.append_command_queue(dir.filePath("no-such-program"), {}, "missing", dir.path());
  scheduler.start_all_processes();
  scheduler.kill_all_processes();
  // This spy sees only what follows the kill. An all_finished during the kill itself would still
  // be recorded as "idle" and break the last comparison.
  QSignalSpy idle(&scheduler, &ProcessScheduler::all_finished);
  EXPECT_FALSE(idle.wait(300));
  // One error for the slot (the kill's; a start failure already seen may add its own), nothing else.
  const QStringList errors = rec.matching("error");
  EXPECT_FALSE(errors.isEmpty());
  EXPECT_EQ(errors.count("error 0 missing"), errors.size());
  EXPECT_EQ(rec.events, errors);
}

TEST_F(SchedulerTest, KillOnIdlePoolReportsOneErrorPerSlotAndNothingElse) {
  ProcessScheduler scheduler({}, 3);
  scheduler.append_command_queue(kChild, {}, "ran", dir.path());
  scheduler.start_all_processes();
  ASSERT_TRUE(wait_idle(scheduler));
  // Connected after the first run, so the list holds only what the kill causes.
  Recorder rec(scheduler);
  scheduler.append_command_queue(kChild, {}, "never", dir.path());
  scheduler.kill_all_processes();
  QSignalSpy idle(&scheduler, &ProcessScheduler::all_finished);
  EXPECT_FALSE(idle.wait(300));
  // Slot 0 still carries the tag of its last command. Slots 1 and 2 never ran one, so their tag is
  // empty and the line ends in a space. The kill also empties the queue, so "never" does not
  // start.
  EXPECT_EQ(rec.events, (QStringList{"error 0 ran", "error 1 ", "error 2 "}));
  EXPECT_TRUE(scheduler.command_queue().empty());
}

// Slot 0 takes b and slot 1 takes a, which leaves "old" in the queue; the kill must drop it rather
// than let a freed slot start it.
TEST_F(SchedulerTest, KillOfRunningPoolReportsEachErrorOnceThenCrashFinishes) {
  KalvenorProcessScheduler scheduler({}, 2);
  Recorder rec(scheduler);
  for (const char* tag : {"old", "a", "b"})
    scheduler.append_command_queue(kChild, {"--sleep", "20000"}, tag, dir.path());
  scheduler.start_all_processes();
  for (int slot = 0; slot < 2; ++slot) ASSERT_TRUE(scheduler.process(slot)->waitForStarted(5000));
  scheduler.kill_all_processes();
  ASSERT_TRUE(wait_idle(scheduler));
  // Delivers whatever is still pending after idle, so that a repeated error or a second idle would
  // show up in the counts below.
  QApplication::processEvents();
  EXPECT_EQ(rec.matching("error"), (QStringList{"error 0 b", "error 1 a"}));
  QStringList finishes = rec.matching("finish");
  finishes.sort();
  EXPECT_EQ(finishes, (QStringList{"finish 0 b 1", "finish 1 a 1"}));
  EXPECT_EQ(rec.events.count("idle"), 1);
  EXPECT_TRUE(rec.matching("start .* old").isEmpty());
}

// One row of the verdict table: args go to the child, print_errors to the scheduler,
// expected_status is the status in the finish report, and error_file tells whether ERROR.txt must
// exist afterwards.
struct VerdictCase {
  const char* name;
  QStringList args;
  bool print_errors;
  int expected_status;
  bool error_file;
};

// A run fails through its exit code, a crash, or an error text in its output even with exit code
// 0. Failure is always status 1 here, so exit code 3 also gives 1. In these rows ERROR.txt appears
// only when an error text was printed, the print flag is on and the child did not crash.
TEST_F(SchedulerTest, EngineVerdictFromExitAndErrorTexts) {
  const VerdictCase cases[] = {
      {"clean run", {"--print", "Rwp 12.3"}, true, 0, false},
      {"error text with exit 0", {"--print", "cycle 3", "--print", "NaN detected"}, true, 1, true},
      {"error text, print flag off", {"--print", "Singular Matrix!!"}, false, 1, false},
      {"exit code 3 is a failure", {"--exit", "3"}, true, 1, false},
      {"crash", {"--print", "ERROR: x", "--crash"}, true, 1, false},
      {"undecodable bytes dropped", {"--bad-bytes", "--print", "ERROR: bad"}, true, 1, true},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own folder, so an ERROR.txt written by one row cannot count for the next.
    QTemporaryDir job;
    KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), 1);
    scheduler.set_print_errors(c.print_errors);
    Recorder rec(scheduler);
    scheduler.append_command_queue(kChild, c.args, "0", job.path());
    scheduler.start_all_processes();
    ASSERT_TRUE(wait_idle(scheduler));
    // The first 0 is the slot and the second is the tag given to the command.
    EXPECT_EQ(rec.matching("finish"), QStringList{QString("finish 0 0 %1").arg(c.expected_status)});
    QFile error_file(QDir(job.path()).filePath("ERROR.txt"));
    EXPECT_EQ(error_file.exists(), c.error_file);
    if (c.error_file) {
      ASSERT_TRUE(error_file.open(QIODevice::ReadOnly));
      const QString text = QString::fromUtf8(error_file.readAll());
      // A replacement character would mean that undecodable bytes were converted instead of
      // dropped.
      EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
      // In both rows that expect a file, the last argument is the error text the child prints.
      EXPECT_TRUE(text.contains(c.args.last()));
    }
  }
}

// The missing program is queued last and so taken first. It gives an error but neither a start nor
// a finish line, and the slot then runs "good".
TEST_F(SchedulerTest, FailedStartReportsErrorAndMovesOn) {
  KalvenorProcessScheduler scheduler({}, 1);
  Recorder rec(scheduler);
  scheduler.append_command_queue(kChild, {}, "good", dir.path());
  scheduler.append_command_queue(dir.filePath("no-such-program"), {}, "missing", dir.path());
  scheduler.start_all_processes();
  ASSERT_TRUE(wait_idle(scheduler));
  EXPECT_EQ(rec.events, (QStringList{"error 0 missing", "start 0 good", "finish 0 good 0", "idle"}));

  // A second recorder starts with an empty list, so the failed start is seen alone: with nothing
  // left in the queue, the pool must still report idle.
  Recorder only_missing(scheduler);
  scheduler.append_command_queue(dir.filePath("no-such-program"), {}, "lost", dir.path());
  scheduler.start_all_processes();
  ASSERT_TRUE(wait_idle(scheduler));
  EXPECT_EQ(only_missing.events, (QStringList{"error 0 lost", "idle"}));
}

TEST_F(SchedulerTest, WatchdogKillsAtSecondTickOrAtFirstTickShowingAnErrorText) {
  struct Case {
    const char* name;
    QStringList args;
    // The second tick is due at 3000 ms, or 2850 ms if 5% early, which lies above 2600. The first
    // is due at 1500 ms, or 1425 ms if early, which lies above 1300. The upper limit of 2600 for
    // the error text therefore rules out a kill at the second tick.
    int min_ms, max_ms;
  };
  // Ticks every 1500 ms (coarse timers may fire 5% early): a silent run dies at the second tick, one
  // printing an error text at the first.
  const Case cases[] = {
      {"silent long run", {"--sleep", "20000"}, 2600, 10000},
      {"error text printed", {"--print", "Strong DIVERGENCE", "--sleep", "20000"}, 1300, 2600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KalvenorProcessScheduler scheduler(qxgui::KalvenorProcess::default_error_texts(), 1);
    scheduler.set_watchdog_interval(1500);
    Recorder rec(scheduler);
    scheduler.append_command_queue(kChild, c.args, "s___0", dir.path());
    // The timers start just before the clock, so measured times fall slightly short of the tick
    // times; the lower limits leave room for this.
    scheduler.start_all_timers();
    QElapsedTimer clock;
    clock.start();
    scheduler.start_all_processes();
    ASSERT_TRUE(wait_idle(scheduler));
    EXPECT_GE(clock.elapsed(), c.min_ms);
    EXPECT_LT(clock.elapsed(), c.max_ms);
    EXPECT_EQ(rec.matching("finish"), QStringList{"finish 0 s___0 1"});
    scheduler.stop_all_timers();
    EXPECT_FALSE(scheduler.engine_process(0)->timer_active());
  }
}

TEST_F(SchedulerTest, DefaultPoolHasOneProcessPerLogicalProcessor) {
  KalvenorProcessScheduler scheduler;
  // The max keeps the expected size at one slot or more, whatever Qt reports.
  EXPECT_EQ(scheduler.pool_size(), std::max(1, QThread::idealThreadCount()));
}

}  // namespace
