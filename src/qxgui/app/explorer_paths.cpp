// Path rules of the work-directory explorer: containment, copy sets, copy naming.
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "qxgui/app/explorer.h"

namespace qxgui {
namespace {

namespace fs = std::filesystem;

// Paths cross between Qt and std::filesystem as narrow strings here and in from_fs; toStdString
// and fromStdString both use UTF-8.
fs::path to_fs(const QString& path) { return fs::path(path.toStdString()); }
QString from_fs(const fs::path& path) { return QString::fromStdString(path.string()); }

// Cleaning comes first so that "/a/b/" and "/a//b" both count 2; a trailing or doubled slash would
// otherwise make a path look deeper than it is.
int depth(const QString& path) { return QDir::cleanPath(path).count('/'); }

QString free_file_name(const QDir& dir, const QFileInfo& source) {
  const QString name = source.fileName();
  if (!dir.exists(name)) return dir.filePath(name);
  // The last dot splits the name: "data.tar.gz" becomes "data.tar_copy_1.gz". Without a suffix the
  // whole name is the base, so "README" becomes "README_copy_1".
  const QString base = source.suffix().isEmpty() ? name : source.completeBaseName();
  const QString ext = source.suffix().isEmpty() ? QString() : "." + source.suffix();
  // The lowest free number wins, so gaps are filled: with "_copy_1" and "_copy_3" taken, the
  // result is "_copy_2".
  for (int counter = 1;; ++counter) {
    const QString candidate = base + "_copy_" + QString::number(counter) + ext;
    if (!dir.exists(candidate)) return dir.filePath(candidate);
  }
}

// A folder name is not split at its dot: a second "run.1" becomes "run.1_1".
QString free_folder_name(const QDir& dir, const QString& name) {
  if (!dir.exists(name)) return dir.filePath(name);
  for (int counter = 1;; ++counter) {
    const QString candidate = name + "_" + QString::number(counter);
    if (!dir.exists(candidate)) return dir.filePath(candidate);
  }
}

bool copy_file_keeping_times(const QString& from, const QString& to, std::error_code& ec) {
  // With copy_options::none an existing target is an error, so a file that appears after the name
  // was chosen is not overwritten.
  fs::copy_file(to_fs(from), to_fs(to), fs::copy_options::none, ec);
  if (ec) return false;
  const auto time = fs::last_write_time(to_fs(from), ec);
  if (!ec) fs::last_write_time(to_fs(to), time, ec);
  return !ec;
}

}  // namespace

bool is_same_or_inside(const QString& path, const QString& folder) {
  // An empty folder must be refused here: the test below would turn it into "/", which every
  // absolute path starts with.
  if (path.isEmpty() || folder.isEmpty()) return false;
  const QString p = QDir::cleanPath(path);
  const QString f = QDir::cleanPath(folder);
  if (p == f) return true;
  // The added slash keeps "/work/run1" from counting as inside "/work/run". The root already ends
  // in one, and "//" would match nothing.
  return p.startsWith(f.endsWith('/') ? f : f + "/");
}

QStringList top_level_paths(QStringList paths) {
  for (auto& p : paths) p = QDir::cleanPath(p);
  // Parents must come before their children for the single pass below. From "/w/a/x", "/w/b",
  // "/w/a" the order becomes "/w/b", "/w/a", "/w/a/x", and the last is dropped as covered. A
  // duplicate is dropped too, since a path covers itself.
  std::stable_sort(paths.begin(), paths.end(),
                   [](const QString& a, const QString& b) { return depth(a) < depth(b); });
  QStringList kept;
  for (const auto& p : paths) {
    const bool covered =
        std::any_of(kept.begin(), kept.end(), [&](const QString& k) { return is_same_or_inside(p, k); });
    if (!covered) kept << p;
  }
  return kept;
}

QString copy_into(const QString& source, const QString& destination_dir, const QString& scratch_dir,
                  QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return QString();
  };
  const QFileInfo info(source);
  const QDir dest(destination_dir);
  if (!info.exists()) return fail("Cannot copy (" + source + "): it does not exist");
  if (!dest.exists()) return fail("Cannot paste into (" + destination_dir + "): it does not exist");
  std::error_code ec;
  if (!info.isDir()) {
    const QString target = free_file_name(dest, info);
    if (!copy_file_keeping_times(source, target, ec)) {
      return fail("Cannot copy (" + source + "): " + QString::fromStdString(ec.message()));
    }
    return target;
  }
  const QString target = free_folder_name(dest, info.fileName());
  const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
  if (is_same_or_inside(destination_dir, source)) {
    // Copying a folder into itself: copy aside first so the copy does not contain itself. A user's
    // folder that happens to carry the scratch name is left alone.
    const QFileInfo scratch_info(scratch_dir);
    const QString scratch = free_folder_name(QDir(scratch_info.absolutePath()), scratch_info.fileName());
    fs::copy(to_fs(source), to_fs(scratch), options, ec);
    // The finished copy is moved in only now, so the recursive walk over the source never meets
    // its own output.
    if (!ec) fs::rename(to_fs(scratch), to_fs(target), ec);
    if (ec) {
      std::error_code ignored;
      // The cleanup has its own error code so that ec still holds the first failure for the
      // message below.
      fs::remove_all(to_fs(scratch), ignored);
    }
  } else {
    fs::create_directory(to_fs(target), ec);
    if (!ec) fs::copy(to_fs(source), to_fs(target), options, ec);
  }
  if (ec) return fail("Cannot copy (" + source + "): " + QString::fromStdString(ec.message()));
  return from_fs(to_fs(target));
}

bool is_run_folder_name(const QString& name) {
  // The match is case-sensitive and may lie anywhere in the name: "3_QXAUTO_a" counts, "manual"
  // does not.
  for (const char* token : {"QXSEARCH", "SIMULATE", "MANUAL", "QXAUTO", "QXSEQ"}) {
    if (name.contains(token)) return true;
  }
  return false;
}

}  // namespace qxgui
