// What a batch run prints of a finished job: one JSON line of its refined values, and the CSV of a
// whole series as the results view exports it.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace qxgui {

/// A finished job's line: "pattern" (the source files joined by ", "), "job", "run_folder",
/// "job_folder", "seconds", "rwp" and "chi2" (of pattern 0; null when unreadable),
/// "weight_fractions" {phase: {"value", "uncertainty"}} and "parameters" {column name: {"value",
/// "uncertainty"}} of every refined parameter (those with an uncertainty). "error" names what could
/// not be read.
QJsonObject refined_job_json(const QString& folder, const QString& jobid, const QStringList& patterns,
                             double seconds);

/// The comma-separated table of the job folders in order, with every quantity of the results tree
/// of their control files (number, jobid, value and std columns).
QString series_csv(const QStringList& job_folders);

}  // namespace qxgui
