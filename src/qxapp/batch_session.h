// What every batch command shares once its command line is read: the inputs checked before anything
// is written, the hidden protocol host, the JSON line and progress line of each finished job, the
// reasons of failures on standard error, and the series CSV and terminal log at the end.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "batch_options.h"
#include "batch_project.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/batch_dialogs.h"
#include "qxgui/protocols/batch_host.h"

namespace qxapp {

class BatchSession {
 public:
  /// `agreed`: starts of question texts the command line answered Yes to.
  explicit BatchSession(BatchOptions options, QStringList agreed = {});
  ~BatchSession();
  BatchSession(const BatchSession&) = delete;
  BatchSession& operator=(const BatchSession&) = delete;

  const BatchOptions& options() const { return o_; }

  /// Reads the project (with --project) or every pattern (when `patterns`), then checks the CIF
  /// folder and the phases (when `structures`; a project may bring its own); nothing is written.
  /// Returns 0, or the exit code after the reason was printed.
  int read_inputs(bool structures, bool patterns);
  /// The project named by --project, once read.
  const std::optional<ProjectSource>& project() const { return project_; }
  /// Makes the host over the read entries (none checked yet); the work directory is not made.
  qxgui::BatchHost& make_host();
  qxgui::BatchHost& host() { return *host_; }
  /// Makes the work directory; 0, or the exit code after the reason.
  int make_work_directory();

  /// Structures of the run: `--phases`, or every .cif of the CIF folder.
  const QStringList& phases() const { return phases_; }
  /// Patterns read by `read_inputs`, in order.
  std::vector<qx::DiffractionSignal>& patterns() { return patterns_; }

  /// How many job lines the run will print (for the progress lines).
  void expect(int jobs) { expected_ = jobs; }
  /// Prints the job's JSON line and its progress line; remembers its folder for the CSV.
  void job_line(const QString& folder, const QString& jobid, double seconds);
  /// Source files of a job identifier (empty when it is not an entry).
  QStringList sources_of(const QString& jobid) const;
  /// The reason of a failure on standard error; counts it.
  void fail(const QString& text);
  /// Prints every box text the runners showed since the last call, each line prefixed by the
  /// pattern it names when one does (or forgets them unless `print`); returns whether there was any.
  /// Each error box among them counts as a failure.
  bool tell_boxes(bool print = true);
  /// Writes the CSV (when asked) and the terminal log; returns `code`, or 1 when a file failed.
  int finish(int code);

  int failures() const { return failures_; }
  const QStringList& done_folders() const { return done_; }

  /// A refused command line: the reason and the usage on standard error, exit 2.
  static int usage(const QString& command, const QString& why);

 private:
  BatchOptions o_;
  std::unique_ptr<qxgui::DialogProvider> previous_dialogs_;
  qxgui::BatchDialogs* dialogs_ = nullptr;  // owned by the installed provider slot
  std::unique_ptr<qxgui::BatchHost> host_;
  std::shared_ptr<const qxgui::ExecutionBackend> cluster_;
  QStringList phases_;
  std::vector<qx::DiffractionSignal> patterns_;
  std::optional<ProjectSource> project_;
  QStringList done_;
  int expected_ = 0;
  int failures_ = 0;
};

}  // namespace qxapp
