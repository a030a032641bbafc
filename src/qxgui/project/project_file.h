// The project file (".qxapp") on disk: a settings file in INI form, written whole through a temporary
// file renamed into place, and checked whole before anything of it is used.
//
// Layout: the [General] section names the application and the format number; the sections
// "mainwindow", "toolbar", "signals", "qxsearch", "qxmanual" and "qxauto" hold the window state; a
// last section [checksum] holds the SHA-256 of everything before it (line ends ignored), so a file cut
// short or changed by accident is told apart from a whole one.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qxgui {

/// Why a project file cannot be written or read; the message names the file and the fault.
class ProjectFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A project file whose checksum is missing or does not match its content: edited by hand, damaged or
/// cut short at a line end. It may still be read on the user's word (ProjectFileReading's
/// `accept_unverified`).
class ProjectUnverifiedError : public ProjectFileError {
 public:
  using ProjectFileError::ProjectFileError;
};

/// Format number written into every project; files with a larger one come from a newer version.
inline constexpr int kProjectFormat = 1;

/// Keys ("section/name") and values, in writing order. An invalid QVariant stands for none; a
/// QByteArray is a text in UTF-8.
using ProjectValues = std::vector<std::pair<QString, QVariant>>;

/// Writes `values` to `path`. The previous file stays untouched until the new one is complete on disk;
/// any failure (folder missing or read-only, disk full) throws ProjectFileError and leaves it as it was.
/// `before_commit` runs once the new content is written to the temporary file, just before it
/// replaces the old one.
void write_project_file(const QString& path, const ProjectValues& values,
                        const std::function<void()>& before_commit = {});

/// A project file being read: every check but the checksum is done on construction (each failure
/// throws ProjectFileError naming the file and the fault); the checksum is worked out meanwhile on
/// another thread, and confirm() waits for it. Nothing read may be used for more than preparing
/// until confirm() returned, and a fault found while preparing is reported only after confirm()
/// (a damaged file is reported as damaged).
class ProjectFileReading {
 public:
  explicit ProjectFileReading(const QString& path, bool accept_unverified = false);
  ~ProjectFileReading();
  ProjectFileReading(const ProjectFileReading&) = delete;
  ProjectFileReading& operator=(const ProjectFileReading&) = delete;

  /// The keys, as read_project_file gives them (moved out).
  QVariantMap take_values() { return std::move(values_); }
  /// Waits for the checksum; throws ProjectFileError when the content does not match it.
  void confirm();

 private:
  [[noreturn]] void fail(const QString& why) const;
  [[noreturn]] void fail_unverified(const QString& why) const;

  QString name_;
  QByteArray content_;
  QByteArray stored_sum_;
  std::future<QByteArray> sum_;
  bool whole_ = false;
  bool accept_unverified_ = false;
  QVariantMap values_;
};

/// Every key of a whole, checked project file; texts come as QByteArray holding their UTF-8 (QVariant
/// gives them as QString on request), so long values reach a JSON reader as they are. Throws ProjectFileError
/// when the file is missing or unreadable, is not a project file, comes from a newer version, is cut short or
/// is damaged.
QVariantMap read_project_file(const QString& path);

}  // namespace qxgui
