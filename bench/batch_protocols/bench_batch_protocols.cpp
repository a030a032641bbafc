// Batch-mode throughput with the real engine. Calculates a one-phase silicon pattern of 3,000 points
// with `--batch simulate`, writes noisy copies of it, then times
//   sequential: 200 patterns, a 4-step workflow, NCY 5 (wall time, CPU of the batch process itself);
//   refine:     50 independent patterns (slot occupancy: engine processes running / pool).
// Usage: bench_batch_protocols [--out DIR] [--patterns N] [--refine N] [--ncy N] (0 patterns or
// refine skips that run); pin the cores with taskset
// (taskset -c 0,1 bench_batch_protocols for the 2-core figures).
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <cmath>
#include <iostream>
#include <random>

namespace {

// Adjacent string literals are joined at compile time, so both macros must expand to quoted paths.
// The benchmark therefore runs the program from the build tree it was compiled for.
const QString kApp = QStringLiteral(KALVENOR_BIN_DIR "/kalvenorapp");
const QString kExamples = QStringLiteral(KALVENOR_EXAMPLES);

// Replaces an existing file, so a repeated run into the same --out directory starts from fresh
// text. The result is false if the file can't be opened or the write fails.
bool write(const QString& path, const QString& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Text) && f.write(text.toUtf8()) >= 0;
}

/// utime + stime of the process itself (not its children), in seconds.
double own_cpu(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  // The file is gone once the process has been reaped. The -1 tells run() to keep its previous
  // reading.
  if (!stat.open(QIODevice::ReadOnly)) return -1.0;
  const QString text = QString::fromLatin1(stat.readAll());
  // The second field is the program name in parentheses and may itself hold spaces or parentheses,
  // so the split starts after the last one. Skipping ") " makes f[0] the third field of the line.
  const QStringList f = text.mid(text.lastIndexOf(')') + 2).split(' ');
  // With that offset f[11] and f[12] are fields 14 and 15, user and system time in clock ticks. At
  // 100 ticks a second, 250 and 50 ticks give 3 s.
  return f.size() > 12 ? (f[11].toDouble() + f[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK))
                       : -1.0;
}

/// Children of a process that are engine-suite programs.
int engine_children(qint64 pid) {
  // Lists the direct children started by the main thread, whose task id equals the process id.
  // Grandchildren are not in it, and an unreadable list counts as no engine running.
  QFile children(QString("/proc/%1/task/%1/children").arg(pid));
  if (!children.open(QIODevice::ReadOnly)) return 0;
  int n = 0;
  for (const QByteArray& c : children.readAll().split(' ')) {
    // The list ends with a space, which leaves an empty last piece.
    if (c.trimmed().isEmpty()) continue;
    QFile comm("/proc/" + QString::fromLatin1(c.trimmed()) + "/comm");
    // A child may exit between the two reads; its name then can't be opened and it is not counted.
    if (comm.open(QIODevice::ReadOnly)) {
      const QByteArray name = comm.readAll().trimmed();
      if (name == "qx2k" || name == "Morvik") ++n;
    }
  }
  return n;
}

// The defaults describe a command that never started: run() returns them unchanged in that case,
// and the -1 code makes the caller report a failure.
struct Figures {
  int code = -1;
  double wall = 0.0, own_cpu = 0.0, occupancy = 0.0;
  int lines = 0;
  QString err;
};

/// Runs one batch command, sampling its own CPU and its engine children every 20 ms.
Figures run(const QStringList& args, int pool) {
  QProcess p;
  QElapsedTimer clock;
  // Started before the process, so the wall time includes its launch.
  clock.start();
  p.start(kApp, QStringList{"--batch"} << args);
  Figures f;
  if (!p.waitForStarted()) return f;
  const qint64 pid = p.processId();
  long samples = 0, busy = 0;
  // The wait doubles as the sampling interval: it returns false after 20 ms while the command
  // still runs, and it keeps draining the output pipes meanwhile.
  while (!p.waitForFinished(20)) {
    const double cpu = own_cpu(pid);
    // The reading is cumulative, so the latest one replaces the last instead of being added to it.
    if (cpu >= 0.0) f.own_cpu = cpu;
    const int running = engine_children(pid);
    // Sampled from the first engine start on: the reading of the inputs is not the pool's time.
    if (running > 0 || samples > 0) {
      ++samples;
      // Capped at the pool so that the occupancy can't pass 1.
      busy += std::min(running, pool);
    }
  }
  f.wall = clock.elapsed() / 1000.0;
  f.code = p.exitCode();
  f.lines = static_cast<int>(p.readAllStandardOutput().count('\n'));
  f.err = QString::fromUtf8(p.readAllStandardError()).right(2000);
  // With a pool of 2, 100 samples and a busy sum of 150 give 150 / 200 = 0.75. Without samples the
  // division is skipped.
  f.occupancy = samples > 0 ? static_cast<double>(busy) / (static_cast<double>(samples) * pool) : 0.0;
  return f;
}

// Builds the workflow as JSON text. The steps are cumulative: they vary 2, 3, 4 and 5 parameters,
// each repeating the rows of the step before and adding one.
QString workflow() {
  auto row = [](const QString& parameter, const QString& phase, const QString& command) {
    return QString(R"(["Pattern 0", "%1", "%2", "", "%3", "", ""])").arg(parameter, phase, command);
  };
  const QStringList base{row("Scale Factors", "Silicon", "scalecode"), row("Background", "", "backgd")};
  const QList<QStringList> steps{
      base, base + QStringList{row("Zero", "", "zerocode")},
      base + QStringList{row("Zero", "", "zerocode"), row("Cell Parameters", "Silicon", "cell")},
      base + QStringList{row("Zero", "", "zerocode"), row("Cell Parameters", "Silicon", "cell"),
                         row("Ysize", "Silicon", "ycode")}};
  QStringList text;
  for (int s = 0; s < steps.size(); ++s) {
    QStringList rows;
    // Rows are numbered from 0 within each step, so the keys start again at "No. 0" for every
    // step.
    for (int k = 0; k < steps[s].size(); ++k) rows << QString("\"No. %1\": %2").arg(k).arg(steps[s][k]);
    text << QString("\"Step %1\": {\"VARY\": {%2}, \"FIX\": {}}").arg(s).arg(rows.join(", "));
  }
  return "{" + text.join(",\n") + "}\n";
}

}  // namespace

// Prepares the inputs, simulates one clean pattern, derives the noisy series from it and then
// times the two batch commands one after the other. Each stage reads files the previous one wrote,
// so the order is fixed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString out;
  int sequence = 200, wide = 50;
  QString ncy = "5";
  // Options are read as flag and value pairs; a last flag without a value is ignored. A count that
  // is not a number becomes 0, which skips that run.
  for (int i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--out") out = args[i + 1];
    if (args[i] == "--patterns") sequence = args[i + 1].toInt();
    if (args[i] == "--refine") wide = args[i + 1].toInt();
    if (args[i] == "--ncy") ncy = args[i + 1];
  }
  QTemporaryDir temp;
  const QDir dir(out.isEmpty() ? temp.path() : out);
  QDir().mkpath(dir.filePath("cifs"));
  // QFile::copy doesn't overwrite, so a reused --out directory keeps the copies it already has.
  QFile::copy(kExamples + "/cifs/Silicon.cif", dir.filePath("cifs/Silicon.cif"));
  QFile::copy(kExamples + "/series/lab.irf", dir.filePath("lab.irf"));
  write(dir.filePath("workflow.json"), workflow());
  // Serves as cap and divisor of the occupancy. It is not passed to the batch command, so the
  // percentage is meaningful only if that command uses the same number of slots.
  const int pool = QThread::idealThreadCount();

  // A flat 3,000-point range, then the calculated silicon pattern over it.
  QString flat;
  // The last point lies at 20 + 2999 * 0.02 = 79.98.
  for (int i = 0; i < 3000; ++i) flat += QString::asprintf("%.5f 100.0 10.0\n", 20.0 + i * 0.02);
  write(dir.filePath("range.xye"), flat);
  const QStringList instrument{"--format", "xys", "--irf", dir.filePath("lab.irf")};
  Figures sim = run(QStringList{"simulate", "--cif-folder", dir.filePath("cifs"), "--work-dir",
                                dir.filePath("sim"), "--output", dir.filePath("silicon.xy"), "--quiet"}
                        << instrument << dir.filePath("range.xye"),
                    pool);
  QFile calc(dir.filePath("silicon.xy"));
  if (sim.code != 0 || !calc.open(QIODevice::ReadOnly)) {
    std::cerr << "the simulation failed: " << sim.err.toStdString() << '\n';
    return 1;
  }
  std::vector<std::pair<double, double>> profile;
  for (const QByteArray& line : calc.readAll().split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    // The simulation covers the resolution file's range; the series keeps 3,000 points of it.
    if (f.size() >= 2 && !line.startsWith('#') && f[0].toDouble() >= 20.0 && profile.size() < 3000)
      profile.push_back({f[0].toDouble(), f[1].toDouble()});
  }
  // Starting at 1 keeps the division below defined for an empty or all-zero profile.
  double top = 1.0;
  for (const auto& [x, y] : profile) top = std::max(top, y);
  // The fixed seed gives the same noise each time the same build runs.
  std::mt19937 random(7);
  QStringList files;
  // Both runs take their files from the front of one series, so it must be as long as the larger
  // of them.
  const int count = std::max(sequence, wide);
  QDir().mkpath(dir.filePath("series"));
  for (int k = 0; k < count; ++k) {
    QString text;
    // The highest peak is 20,000 counts in the first pattern and grows by 0.2 % of that per
    // pattern, reaching 24,000 at k = 100.
    const double scale = 20000.0 * (1.0 + 0.002 * k) / top;
    for (const auto& [x, y] : profile) {
      // The sloping background falls from 300 counts at x = 20 to about 180 at x = 79.98.
      const double mean = y * scale + 300.0 - 2.0 * (x - 20.0);
      // The mean differs at every point, so each draw needs its own distribution. A Poisson mean
      // must be positive, hence the floor of 1.
      const double counts = std::poisson_distribution<long>(std::max(mean, 1.0))(random);
      // The third column is the square root of the counts, floored at 1 so that a zero count
      // doesn't get a zero error.
      text += QString::asprintf("%.5f %.1f %.3f\n", x, counts, std::sqrt(std::max(counts, 1.0)));
    }
    files << dir.filePath(QString("series/scan_%1.xye").arg(k, 3, 10, QChar('0')));
    write(files.last(), text);
  }
  std::cout << "patterns: " << count << " x " << profile.size() << " points, " << pool << " slots\n";

  const QStringList common =
      QStringList{"--cif-folder", dir.filePath("cifs"), "--workflow", dir.filePath("workflow.json"),
                  "--param",      "NCY=" + ncy,         "--quiet"}
      << instrument;
  Figures seq;
  // A skipped run must count as success; the default of -1 would make the exit code report a
  // failure.
  seq.code = 0;
  if (sequence > 0) {
    seq =
        run(QStringList{"sequential", "--work-dir", dir.filePath("seq")} << common << files.mid(0, sequence),
            pool);
    std::cout << "sequential " << sequence << ": exit " << seq.code << ", " << seq.lines << " lines, wall "
              << seq.wall << " s, batch process CPU " << seq.own_cpu << " s ("
              << 100.0 * seq.own_cpu / seq.wall << " % of one core)\n";
  }
  Figures wide_run;
  wide_run.code = 0;
  if (wide > 0) {
    // Uses its own work directory, apart from that of the sequential run, although both read the
    // same scan files.
    wide_run = run(
        QStringList{"refine", "--work-dir", dir.filePath("refine")} << common << files.mid(0, wide), pool);
    std::cout << "refine " << wide << ": exit " << wide_run.code << ", " << wide_run.lines << " lines, wall "
              << wide_run.wall << " s, batch process CPU " << wide_run.own_cpu << " s, slot occupancy "
              << 100.0 * wide_run.occupancy << " %\n";
  }
  if (seq.code != 0 || wide_run.code != 0)
    std::cerr << seq.err.toStdString() << '\n' << wide_run.err.toStdString() << '\n';
  return seq.code == 0 && wide_run.code == 0 ? 0 : 1;
}
