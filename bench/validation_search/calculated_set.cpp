// The calculated patterns: known phase mixtures built with the engine suite (converter and engine in
// calculation mode, perturbed cells, chosen widths and weight fractions, a sloping background and
// Poisson noise) from the candidates of cifs/.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "validation_set.h"

namespace validation {
namespace {

// Turns a table of known mixtures into noisy powder patterns for the search to be scored on. For
// each selected case, build_case() fills a fresh folder with scaled CIFs and the converter's
// input, then calls calculate() twice: once to learn how scales map to weight fractions, once with
// the corrected scales. The resulting profile is scaled to counts, given a background and noise,
// and written as an xye file. The steps hand over through files named model.* in that folder, so
// their order matters. Any failure goes through fail(), whose exception ends the whole build.
const QString kSuite = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux");
const QString kIrf = QStringLiteral(KALVENOR_VALIDATION_DIR "/../../examples/series/lab.irf");

// The id serves as the CIF's base name, as the phase key in the control file and the fractions,
// and as the identifier the search must report. The weights of a case add up to 100, which the
// check in build_case() relies on.
struct Phase {
  const char* id;
  double wt;     ///< weight %
  double delta;  ///< relative change of the cell lengths, within ±0.01
};

/// Sample broadening on top of the instrument's: Gaussian U and Lorentzian Y of the control file.
struct Width {
  double u, y;
};
// kLorentz keeps the U of kDefault and takes six times its Y, so those two differ in the
// Lorentzian part alone.
constexpr Width kNarrow{0.001, 0.01}, kDefault{0.004, 0.02}, kBroad{0.02, 0.06}, kLorentz{0.004, 0.12};

// The name becomes the model folder, the xye file and the key that search results are matched by,
// so it must be unique in the table.
struct Case {
  const char* name;
  std::vector<Phase> phases;
  Width width;
  double counts;  ///< height of the strongest calculated point above the background
  double bg0;     ///< background at the first angle
  // Counted from the first angle, so the far end has bg0 + slope * (to - from). That must stay
  // positive; the lowest in the table is corundum_family with 200 - 2 * 70 = 60.
  double slope;   ///< background change per degree
  // Different for each case, so no two share a noise sequence.
  unsigned seed;
  // The defaults give 70 / 0.025 + 1 = 2801 points; a row overrides them by adding three more
  // values after its seed.
  double from = 15.0, step = 0.025, to = 85.0;  ///< 2θ grid, degrees
};

// Rows are filled by position, so a new field in Case or Phase belongs at the end or every row
// changes meaning. The quartz row reads: 100 wt%, cell lengths up 0.4 %, kDefault widths, 8000
// counts, background 150 falling by 1 per degree, seed 1.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"quartz", {{"Quartz", 100, 0.004}}, kDefault, 8000, 150, -1.0, 1},
      {"anatase", {{"Anatase", 100, -0.007}}, kBroad, 5000, 300, -2.5, 2},
      {"calcite_aragonite",
       {{"Calcite", 70, 0.005}, {"Aragonite", 30, -0.003}},
       kDefault,
       12000,
       200,
       1.5,
       3},
      {"rutile_anatase", {{"Rutile", 60, -0.006}, {"Anatase", 40, 0.008}}, kNarrow, 20000, 100, 0.8, 4},
      {"brookite_rutile", {{"Brookite", 80, 0.003}, {"Rutile", 20, 0.01}}, kDefault, 10000, 250, -1.5, 5},
      {"halite_sylvite", {{"Halite", 90, -0.009}, {"Sylvite", 10, 0.004}}, kLorentz, 15000, 120, 1.0, 6},
      {"periclase_bunsenite",
       {{"Periclase", 50, 0.002}, {"Bunsenite", 50, -0.002}},
       kNarrow,
       20000,
       150,
       -1.0,
       7},
      {"silicon_germanium5",
       {{"Silicon", 95, 0.003}, {"Germanium", 5, -0.006}},
       kDefault,
       20000,
       200,
       2.0,
       8},
      {"corundum_family",
       {{"Corundum", 60, 0.006}, {"Eskolaite", 25, -0.005}, {"Hematite", 15, 0.008}},
       kDefault,
       15000,
       200,
       -2.0,
       9},
      {"sphalerite_wurtzite",
       {{"Sphalerite", 70, -0.004}, {"Wurtzite", 30, 0.007}},
       kNarrow,
       12000,
       150,
       1.2,
       10},
      {"corundum_gamma",
       {{"Corundum", 85, -0.008}, {"Gamma_alumina", 15, 0.005}},
       kBroad,
       10000,
       350,
       -3.0,
       11},
      {"silica_calcite5",
       {{"Quartz", 80, -0.005}, {"Cristobalite", 15, 0.006}, {"Calcite", 5, -0.004}},
       kDefault,
       20000,
       250,
       -1.8,
       12},
      {"fluorite_cerianite",
       {{"Fluorite", 50, 0.004}, {"Cerianite", 50, -0.003}},
       kDefault,
       15000,
       180,
       1.0,
       13},
      {"zincite_copper", {{"Zincite", 75, 0.009}, {"Copper", 25, -0.002}}, kLorentz, 8000, 100, 0.5, 14},
      {"hematite_magnetite",
       {{"Hematite", 70, -0.004}, {"Magnetite", 30, 0.006}},
       kDefault,
       6000,
       500,
       -4.0,
       15},
      {"spinel_periclase", {{"Spinel", 60, 0.007}, {"Periclase", 40, -0.005}}, kBroad, 10000, 200, 2.5, 16},
      {"tungsten_iron", {{"Tungsten", 60, 0.003}, {"Iron", 40, -0.004}}, kNarrow, 25000, 80, 0.6, 17},
      {"perovskite_cassiterite_aluminium5",
       {{"Strontium_titanate", 60, -0.006}, {"Cassiterite", 35, 0.005}, {"Aluminium", 5, 0.002}},
       kDefault,
       20000,
       200,
       -1.0,
       18},
      // Written after the search and the engine were last tuned on the cases above, and kept as a
      // check on mixtures they were not tuned on.
      {"calcite_quartz_halite10",
       {{"Calcite", 50, 0.006}, {"Quartz", 40, -0.003}, {"Halite", 10, 0.004}},
       kDefault,
       15000,
       220,
       -1.2,
       20},
      {"cassiterite_rutile",
       {{"Cassiterite", 70, -0.005}, {"Rutile", 30, 0.004}},
       kNarrow,
       18000,
       120,
       1.0,
       21},
      {"magnetite_spinel",
       {{"Magnetite", 60, 0.003}, {"Spinel", 40, -0.006}},
       kDefault,
       12000,
       300,
       -2.0,
       22},
      {"periclase_lime5", {{"Periclase", 95, -0.004}, {"Lime", 5, 0.007}}, kBroad, 15000, 200, 1.5, 23},
      {"copper_silver", {{"Copper", 50, 0.005}, {"Silver", 50, -0.008}}, kLorentz, 12000, 150, -0.6, 24},
      {"zincite_wurtzite", {{"Zincite", 80, -0.002}, {"Wurtzite", 20, 0.009}}, kNarrow, 16000, 180, 0.9, 25},
      // The two-phase pattern of 4,500 points that the search bench uses.
      {"silicon_corundum_4500",
       {{"Silicon", 40, 0.002}, {"Corundum", 60, -0.003}},
       kDefault,
       20000,
       150,
       -0.8,
       19,
       10.0,
       0.02,
       99.98},
  };
  return table;
}

/// The pool's CIF with its three cell lengths scaled by 1 + delta.
QString perturbed_cif(const QString& cifs, const QString& id, double delta) {
  QString text = read_text(cifs + "/" + id + ".cif");
  // Matches a plain number that ends its line. The candidate CIFs must give their lengths so: one
  // followed by an uncertainty in brackets would not match and would stay unscaled.
  static const QRegularExpression length(R"(^(_cell_length_[abc]\s+)([0-9.]+)\s*$)",
                                         QRegularExpression::MultilineOption);
  QString out;
  qsizetype last = 0;
  for (auto it = length.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    // Text between matches is copied as it stands, so only the lengths change. With delta 0.004, a
    // length of 5 becomes 5.02000.
    out += text.mid(last, m.capturedStart() - last);
    out += m.captured(1) + QString::number(m.captured(2).toDouble() * (1.0 + delta), 'f', 5);
    last = m.capturedEnd();
  }
  return out + text.mid(last);
}

void run(const QString& program, const QStringList& args, const QString& folder) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  // waitForFinished() is false both when the program did not start and when it runs beyond two
  // minutes. The merged channels put the program's error output into the message too.
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    fail(QFileInfo(program).fileName() + " failed in " + folder + ": " + QString::fromUtf8(p.readAll()));
}

/// Calculated profile (2θ, intensity) of the engine's profile file.
std::vector<std::pair<double, double>> read_profile(const QString& path) {
  std::vector<std::pair<double, double>> out;
  QString text = read_text(path);
  QTextStream in(&text);
  bool body = false;
  while (!in.atEnd()) {
    const QStringList f = in.readLine().simplified().split(' ', Qt::SkipEmptyParts);
    if (!body) {
      // Everything up to and including the line that starts with 2Theta is header.
      body = !f.isEmpty() && f[0] == "2Theta";
      continue;
    }
    if (f.size() < 3) continue;
    const double x = f[0].toDouble();
    // Profile angles rise strictly, so the first one that does not marks the end. A first word
    // that is no number reads as 0 and ends the loop as well.
    if (!out.empty() && x <= out.back().first) break;  // the reflection list follows the profile
    out.emplace_back(x, f[2].toDouble());
  }
  if (out.empty()) fail("no profile in " + path);
  return out;
}

/// Weight fractions of a calculation, by phase.
std::map<std::string, double> fractions(const QString& folder, const QString& job) {
  qx::PcrIO pcr(folder.toStdString(), job.toStdString());
  if (!pcr.read_custom_pcr()) fail("cannot read " + job + ".pcr");
  const qx::SumByPhase by =
      qx::SumIO(folder.toStdString(), job.toStdString()).parse_volume_fractions(pcr, pcr.read_ids());
  if (by.empty()) fail("no weight fractions in " + job + ".sum");
  // Only the first entry is used. Callers look phases up with at(), so a phase absent from it
  // raises an exception rather than counting as zero.
  return by.begin()->second;
}

/// One calculation with the given scales; returns the weight fractions it gives.
std::map<std::string, double> calculate(const QString& folder, const Case& c,
                                        const std::vector<double>& scales) {
  const QString job = "model";
  // The converter runs on each call, ahead of the edits, because the grid, scales and widths are
  // set in the control file it leaves behind.
  run(kSuite + "/Morvik", {"-file", job + ".mvk", "-f_stop"}, folder);
  qx::PcrIO pcr(folder.toStdString(), job.toStdString());
  if (!pcr.read_custom_pcr()) fail("the converter wrote no readable model.pcr in " + folder);
  pcr.edit_flags_global("thmin", c.from);
  pcr.edit_flags_global("step", c.step);
  pcr.edit_flags_global("thmax", c.to);
  for (size_t i = 0; i < c.phases.size(); ++i) {
    const std::string id = c.phases[i].id;
    // scales runs parallel to c.phases: element i belongs to phase i.
    pcr.edit_profile_phase(id, "scale", scales[i]);
    pcr.edit_profile_phase(id, "u", c.width.u);
    pcr.edit_profile_phase(id, "y", c.width.y);
  }
  if (!pcr.write_pcr_custom()) fail("cannot write model.pcr in " + folder);
  run(kSuite + "/qx2k", {job + ".pcr"}, folder);
  return fractions(folder, job);
}

/// Builds the case's pattern file; returns its path.
QString build_case(const Case& c, const QString& root, const QString& cifs) {
  const QString folder = root + "/model_" + c.name;
  // Clears what an earlier run left, so that its output cannot be read as this run's.
  // QFile::copy() below also refuses to replace an existing lab.irf.
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  QString buf;
  for (const Phase& p : c.phases) {
    write_text(folder + "/" + p.id + ".cif", perturbed_cif(cifs, p.id, p.delta));
    buf += QString(p.id) + ".cif\n";
  }
  write_text(folder + "/model.buf", buf);
  QFile::copy(kIrf, folder + "/lab.irf");
  // The names inside are relative; they resolve because run() makes this folder the working
  // directory.
  write_text(folder + "/model.mvk",
             "model.buf\nNPATT 1\n!         IRF-Type    JobType\nIRF_FILE: lab.irf   4   0\n"
             "!         Instrm    Integ. Int.\nDAT_FILE: simulation\n");

  // Unit scales give fractions proportional to each phase's cell mass; the wanted fractions follow.
  std::vector<double> scales(c.phases.size(), 1.0);
  const auto unit = calculate(folder, c, scales);
  // Example: 70 and 30 wt% wanted, unit scales give 40 and 60. The scales become 0.00175 and
  // 0.0005, and the masses 0.00175 * 40 = 0.07 and 0.0005 * 60 = 0.03 stand at 70 to 30. The
  // common factor 1e-3 cancels out of the fractions.
  for (size_t i = 0; i < c.phases.size(); ++i) scales[i] = 1e-3 * c.phases[i].wt / unit.at(c.phases[i].id);
  const auto got = calculate(folder, c, scales);
  for (const Phase& p : c.phases) {
    // The true fractions must be far tighter than the 3 wt% by which the search's answers are
    // judged.
    if (std::abs(got.at(p.id) - p.wt) > 0.05)
      fail(QString("%1: %2 came out at %3 wt%").arg(c.name, p.id).arg(got.at(p.id)));
  }

  const auto profile = read_profile(folder + "/model.prf");
  double top = 0.0;
  for (const auto& [x, y] : profile) top = std::max(top, y);
  // One generator per case, drawn from in profile order, so a case's noise does not depend on
  // which other cases are built.
  std::mt19937 random(c.seed);
  QString xye;
  for (const auto& [x, y] : profile) {
    // The small margin keeps end points that rounding puts just outside the range.
    if (x < c.from - 1e-9 || x > c.to + 1e-9) continue;
    // For quartz, a strongest point at 25 degrees would have a mean of 8000 + 150 - 1.0 * (25 -
    // 15) = 8140 counts.
    const double mean = c.counts * y / top + c.bg0 + c.slope * (x - c.from);
    // A Poisson distribution needs a mean above zero, hence the floor of 1.
    const double counts = static_cast<double>(std::poisson_distribution<long>(std::max(mean, 1.0))(random));
    // The third column is the counting error: 8100 counts give 90.000. The floor of 1 keeps a zero
    // count from getting a zero error.
    xye += QString("%1 %2 %3\n")
               .arg(x, 0, 'f', 4)
               .arg(counts, 0, 'f', 0)
               .arg(std::sqrt(std::max(counts, 1.0)), 0, 'f', 3);
  }
  const QString path = root + "/" + c.name + ".xye";
  write_text(path, xye);
  return path;
}

}  // namespace

// Outside the unnamed namespace because the measured set and the main program call it too; main
// catches the exception, prints its text and returns 1.
[[noreturn]] void fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

// Text mode turns CRLF into a plain newline. An empty file yields an empty string, not a failure.
QString read_text(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) fail("cannot read " + path);
  return QString::fromUtf8(f.readAll());
}

// Replaces existing content. The file is closed on return, so a program started afterwards sees
// all of it.
void write_text(const QString& path, const QString& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) fail("cannot write " + path);
  f.write(text.toUtf8());
}

// An empty list selects all cases; a name that matches none is passed over silently, and the
// result may then be empty.
std::vector<Pattern> build_calculated(const QString& root, const QString& cifs, const QStringList& only) {
  std::vector<Pattern> out;
  for (const Case& c : cases()) {
    if (!only.isEmpty() && !only.contains(c.name)) continue;
    Pattern p{c.name, build_case(c, root, cifs), {}};
    // Each phase accepts just its own id, unlike a measured compound, which may list several.
    for (const Phase& phase : c.phases) p.phases.push_back({phase.id, phase.wt, {phase.id}});
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace validation
