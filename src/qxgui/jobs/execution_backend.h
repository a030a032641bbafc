// Where the engine suite's commands run: on this machine ("Local") or as jobs of a Slurm cluster.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QSettings;

namespace qxgui {

/// The user's choice of backend, kept in the application settings (group "execution").
struct BackendSettings {
  enum class Kind { Local, Slurm };
  Kind kind = Kind::Local;
  QString partition;           ///< empty: the cluster's default partition
  int job_slots = 8;           ///< concurrent cluster jobs
  int time_limit_minutes = 0;  ///< per job; 0: the partition's limit
  QString extra_options;       ///< further srun options, split like a command line (never by a shell)

  static QString kind_text(Kind kind) { return kind == Kind::Slurm ? "Slurm" : "Local"; }
  bool operator==(const BackendSettings&) const = default;

  /// Reads the settings; missing or unreadable values keep their defaults.
  static BackendSettings load(QSettings& settings);
  void save(QSettings& settings) const;
  /// The application's own settings store (organisation "Kalvenor", application "KalvenorAPP").
  static std::unique_ptr<QSettings> application_store();
};

/// How a queued command becomes a started program. The local backend starts it as it is.
class ExecutionBackend {
 public:
  virtual ~ExecutionBackend() = default;
  virtual QString name() const = 0;
  /// Why commands cannot be run now (empty when they can).
  virtual QString problem() const { return {}; }
  /// The program and arguments actually started for a command.
  virtual std::pair<QString, QStringList> launch(const QString& program, const QStringList& arguments,
                                                 const QString& tag, const QString& workdir) const = 0;
  /// Cluster job identifiers named in the launcher's diagnostic output.
  virtual QStringList job_ids(const QByteArray& diagnostics) const {
    (void)diagnostics;
    return {};
  }
  /// Text of the launcher's diagnostics telling that the cluster refused the job, or empty.
  virtual QString refusal(const QByteArray& diagnostics) const {
    (void)diagnostics;
    return {};
  }
  /// Cancels cluster jobs; returns an error text, empty on success.
  virtual QString cancel(const QStringList& job_ids) const {
    (void)job_ids;
    return {};
  }
};

class LocalBackend : public ExecutionBackend {
 public:
  QString name() const override { return "Local"; }
  std::pair<QString, QStringList> launch(const QString& program, const QStringList& arguments, const QString&,
                                         const QString&) const override {
    return {program, arguments};
  }
};

/// Each command is one `srun` job named by its step tag, run in its job folder; srun streams the
/// program's standard output back and ends with its exit code.
class SlurmBackend : public ExecutionBackend {
 public:
  explicit SlurmBackend(BackendSettings settings);

  QString name() const override { return "Slurm"; }
  /// Slurm's client programs missing, the controller not answering, or the partition unknown.
  QString problem() const override;
  std::pair<QString, QStringList> launch(const QString& program, const QStringList& arguments,
                                         const QString& tag, const QString& workdir) const override;
  QStringList job_ids(const QByteArray& diagnostics) const override;
  QString refusal(const QByteArray& diagnostics) const override;
  QString cancel(const QStringList& job_ids) const override;

  /// Splits free srun options like a command line (quotes group words); nothing and an error when
  /// a word would end srun's options or be taken as the program.
  static std::optional<QStringList> split_options(const QString& text, QString* error = nullptr);
  const BackendSettings& settings() const { return settings_; }

 private:
  BackendSettings settings_;
  QStringList options_;  // extra options, split once
};

/// The backend for the settings; an error text instead when the settings cannot be used as they are.
std::shared_ptr<const ExecutionBackend> make_backend(const BackendSettings& settings,
                                                     QString* error = nullptr);

}  // namespace qxgui
