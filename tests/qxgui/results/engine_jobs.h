// Job folders made by the real engine suite (converter and engine run in a temporary folder).
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cmath>

#include "qxfunctions/outputs/prfio.h"

namespace qxgui_test {

inline QString suite_program(const QString& name) {
  return QString(KALVENOR_BIN_DIR) + "/resources/qxsuite/linux/" + name;
}

inline QString fixture(const QString& relative) { return QString(KALVENOR_FIXTURES) + "/" + relative; }

/// Runs a suite program in `cwd`; returns its exit code (-1 when it did not run) and its output.
inline int run_suite(const QString& name, const QStringList& arguments, const QString& cwd,
                     QString* output = nullptr) {
  QProcess process;
  process.setWorkingDirectory(cwd);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(suite_program(name), arguments);
  if (!process.waitForFinished(120000)) return -1;
  if (output) *output = QString::fromLocal8Bit(process.readAll());
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

inline void write_text(const QString& path, const QString& text) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(text.toUtf8());
}

inline QString read_text(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return QString::fromUtf8(f.readAll());
}

/// Converts the CIF fixtures (tests/fixtures/cif/<id>.cif) into J.pcr in `folder`, for a data file
/// (with its instrument code) or, when `data` is empty, for a simulation.
inline bool convert_job(const QString& folder, const QString& jobid, const QStringList& ids,
                        const QString& data = {}, QString* log = nullptr) {
  QDir().mkpath(folder);
  QString buf;
  for (const QString& id : ids) {
    QFile::remove(folder + "/" + id + ".cif");
    if (!QFile::copy(fixture("cif/" + id + ".cif"), folder + "/" + id + ".cif")) return false;
    buf += id + ".cif\n";
  }
  write_text(folder + "/" + jobid + ".buf", buf);
  const QString block = data.isEmpty() ? "!\nIRF_FILE:    0   0\n!\nDAT_FILE: simulation\n"
                                       : "!\nIRF_FILE:    0   0\n!\nDAT_FILE: " + data + "  10    0\n";
  write_text(folder + "/" + jobid + ".mvk", jobid + ".buf\nNPATT 1\n" + block);
  return run_suite("Morvik", {"-file", jobid + ".mvk", "-f_stop"}, folder, log) == 0;
}

/// A simulation job: J.pcr, J.prf, J.sum and one J<k>.sub per phase.
inline bool simulate_job(const QString& folder, const QString& jobid, const QStringList& ids,
                         QString* log = nullptr) {
  if (!convert_job(folder, jobid, ids, {}, log)) return false;
  return run_suite("qx2k", {jobid + ".pcr"}, folder, log) == 0;
}

/// A refinement job against the pattern the engine calculates for `ids` (with a flat background
/// and a little wave on it): J.pcr, J.sum, J.prf, J<k>.mic, J<k>.sub and the data file J.xy.
inline bool refine_job(const QString& folder, const QString& jobid, const QStringList& ids,
                       QString* log = nullptr) {
  const QString scratch = folder + "_sim";
  if (!simulate_job(scratch, jobid, ids, log)) return false;
  qx::PrfIO prf(scratch.toStdString(), jobid.toStdString());
  prf.read_data();
  QString xy = "! calculated pattern\n";
  for (Eigen::Index r = 0; r < prf.patterns.rows(); ++r) {
    const double x = prf.patterns(r, 0);
    xy +=
        QString("%1 %2\n").arg(x, 0, 'f', 4).arg(prf.patterns(r, 2) + 200.0 + 20.0 * std::sin(x), 0, 'f', 3);
  }
  QDir(scratch).removeRecursively();
  QDir().mkpath(folder);
  write_text(folder + "/" + jobid + ".xy", xy);
  if (!convert_job(folder, jobid, ids, jobid + ".xy", log)) return false;
  return run_suite("qx2k", {jobid + ".pcr", jobid + ".xy"}, folder, log) == 0;
}

}  // namespace qxgui_test
