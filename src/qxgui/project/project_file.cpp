// Writing and checking project files.
#include "qxgui/project/project_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <optional>
#include <utility>

#include "qxgui/project/project_ini.h"

namespace qxgui {
namespace {

// Writes a project as settings text closed by a SHA-256 section, and reads it back in stages. The
// reading constructor checks the application and format, then parses the keys while another thread
// computes the sum. confirm() collects that sum and throws on a mismatch, so it must run before
// the values are relied on. Damage that accepting an unverified file cannot cure is thrown as a
// different type from a missing or wrong checksum.
constexpr char kApplication[] = "KalvenorAPP";
constexpr char kChecksumHeader[] = "\n[checksum]\nsha256=";

/// Line ends are not part of the sum: a file whose line ends were changed on the way is still whole.
QByteArray checksum(QByteArrayView content) {
  if (!content.contains('\r')) return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
  QByteArray copy = content.toByteArray();
  copy.replace("\r", "");
  return QCryptographicHash::hash(copy, QCryptographicHash::Sha256).toHex();
}

QString name_of(const QString& path) { return QFileInfo(path).fileName(); }

/// Values of the [General] section (the lines before the first blank line).
QMap<QByteArray, QByteArray> general_section(const QByteArray& content) {
  QMap<QByteArray, QByteArray> values;
  // The header has to lie within the first 4096 bytes, which avoids splitting a large file into
  // lines.
  const QList<QByteArray> lines = content.left(4096).split('\n');
  if (lines.isEmpty() || lines.front().trimmed() != "[General]") return values;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith('[')) break;
    const qsizetype eq = line.indexOf('=');
    // Splits at the first '=' only, so "a=b=c" gives "b=c" for "a"; of duplicate keys the last
    // wins.
    if (eq > 0) values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return values;
}

}  // namespace

void write_project_file(const QString& path, const ProjectValues& values,
                        const std::function<void()>& before_commit) {
  ProjectValues all{{"application", kApplication}, {"format", kProjectFormat}};
  all.insert(all.end(), values.begin(), values.end());
  QByteArray content;
  try {
    content = project_ini::settings_text(all);
  } catch (const std::exception& e) {
    throw ProjectFileError(std::string("The project could not be put together: ") + e.what());
  }
  // The closing line end is part of the sum, and the reader takes a missing one as a sign of a cut
  // file.
  if (!content.endsWith('\n')) content += '\n';
  const QByteArray sum = checksum(content);
  content += kChecksumHeader + sum + '\n';

  const auto fail = [&](const QString& why) {
    throw ProjectFileError(("The project could not be saved in " + path + ":\n" + why +
                            "\n\nThe previous file, if any, is unchanged.")
                               .toStdString());
  };
  const QFileInfo target(path);
  if (target.isDir()) fail("a folder of that name exists");
  // A full disk makes the writes fail with no word of their own ("Unknown error"): say it.
  const auto why_not = [&](QSaveFile& file) {
    const QStorageInfo disk(target.absolutePath());
    if (disk.isValid() && disk.bytesAvailable() < content.size() + 4096)
      return QStringLiteral("the disk is full (%1 bytes free, %2 needed)")
          .arg(disk.bytesAvailable())
          .arg(content.size());
    return file.errorString();
  };
  QSaveFile out(path);
  // Without the fallback, a temporary file that cannot be created makes open() fail instead of
  // overwriting the target, which the message about the unchanged previous file depends on.
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly)) fail(why_not(out));
  // Flushing here brings out write errors before before_commit runs.
  if (out.write(content) != content.size() || !out.flush()) {
    const QString why = why_not(out);
    out.cancelWriting();
    fail(why);
  }
  // The target is still the old file at this point; if the callback throws, the new content is
  // dropped uncommitted.
  if (before_commit) before_commit();
  if (!out.commit()) fail(why_not(out));
}

ProjectFileReading::ProjectFileReading(const QString& path, bool accept_unverified)
    : name_(name_of(path)), accept_unverified_(accept_unverified) {
  QFile in(path);
  if (!QFileInfo(path).isFile()) fail("does not exist (" + path + ").");
  if (!in.open(QIODevice::ReadOnly)) fail("cannot be read: " + in.errorString());
  content_ = in.readAll();
  in.close();
  // Must precede the search for the checksum header, which contains bare line feeds and would not
  // match CRLF text.
  if (content_.contains('\r')) content_.replace("\r", "");  // line ends changed on the way are not damage

  const auto general = general_section(content_);
  if (general.value("application") != kApplication) fail("is not a KalvenorAPP project file.");
  bool number = false;
  const int format = general.value("format").toInt(&number);
  if (!number || format < 1) fail("is damaged: its format number is missing or wrong.");
  if (format > kProjectFormat)
    fail("was saved by a newer version of KalvenorAPP (project format " + QString::number(format) +
         "; this version reads format " + QString::number(kProjectFormat) + " and older).");

  const qsizetype trailer = content_.lastIndexOf(kChecksumHeader);
  if (trailer < 0 && !accept_unverified_) {
    // A file that ends in the middle of a line was cut short; one that ends whole lost only its checksum.
    if (!content_.endsWith('\n'))
      fail("is incomplete: it ends before its last section (the file was cut short).");
    fail_unverified("has no checksum section: it was edited by hand, or cut short at the end of a line.");
  }
  // Reached only when unverified files are accepted; no sum is started, and whole_ lets confirm()
  // return at once.
  if (trailer < 0) {
    std::optional<QVariantMap> values = project_ini::read_settings_text(content_);
    if (!values) fail("is damaged: it is not a readable settings file.");
    values_ = *std::move(values);
    whole_ = true;
    return;
  }
  // A view, not a copy: content_ must stay unchanged until the thread has finished.
  const QByteArrayView body = QByteArrayView(content_).first(trailer);
  stored_sum_ = content_.mid(trailer + qsizetype(sizeof kChecksumHeader) - 1).trimmed();
  if (stored_sum_.size() != 64 && !accept_unverified_)
    fail("is incomplete: its checksum line was cut short.");

  // The sum is worked out beside the reading of the keys (and the caller's work until confirm()).
  sum_ = std::async(std::launch::async, [body] { return checksum(body); });
  std::optional<QVariantMap> values = project_ini::read_settings_text(body);
  // The sum is checked first, so an altered file is reported as a mismatch and only one with a
  // matching or waived sum as unreadable.
  if (!values) {
    confirm();
    fail("is damaged: it is not a readable settings file.");
  }
  values_ = *std::move(values);
}

// The thread reads content_, so it has to end before the members are destroyed.
ProjectFileReading::~ProjectFileReading() {
  if (sum_.valid()) sum_.wait();
}

void ProjectFileReading::confirm() {
  const char* mismatch =
      "is damaged: its content does not match its checksum (it was edited by hand or changed "
      "by accident).";
  if (!sum_.valid()) {
    if (!whole_) fail_unverified(mismatch);
    return;
  }
  // get() comes first, so the thread is awaited even when a mismatch is waived. It also empties
  // the future; later calls go by whole_ and throw again after a mismatch.
  whole_ = sum_.get() == stored_sum_ || accept_unverified_;
  if (!whole_) fail_unverified(mismatch);
}

void ProjectFileReading::fail(const QString& why) const {
  throw ProjectFileError((name_ + " " + why).toStdString());
}

void ProjectFileReading::fail_unverified(const QString& why) const {
  throw ProjectUnverifiedError((name_ + " " + why).toStdString());
}

QVariantMap read_project_file(const QString& path) {
  ProjectFileReading file(path);
  file.confirm();
  return file.take_values();
}

}  // namespace qxgui
