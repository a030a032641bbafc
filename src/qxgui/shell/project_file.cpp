// Writing and checking project files.
#include "qxgui/shell/project_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

#include "qxgui/shell/project_ini.h"

namespace qxgui {
namespace {

constexpr char kApplication[] = "KalvenorAPP";
// Shared by writer and reader, so changing it makes existing projects read as incomplete. The
// leading line feed lets it match only at the start of a line.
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
  // Only the first 4096 bytes are searched, so application and format have to stand near the top.
  // A key that occurs twice keeps its last value.
  QMap<QByteArray, QByteArray> values;
  const QList<QByteArray> lines = content.left(4096).split('\n');
  if (lines.isEmpty() || lines.front().trimmed() != "[General]") return values;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith('[')) break;
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return values;
}

}  // namespace

// Builds and sums the whole text in memory, then writes it through QSaveFile, which replaces the
// target only in commit. A failure at an earlier step throws and leaves the previous file as it
// was.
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
  // With this line feed in place, the one that opens the checksum header forms a blank line
  // between the settings and the checksum section.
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
  QSaveFile out(path);
  // Without the fallback, open fails where no temporary file can be created, instead of writing
  // straight over the existing project.
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly)) fail(out.errorString());
  if (out.write(content) != content.size()) {
    const QString why = out.errorString();
    out.cancelWriting();
    fail(why);
  }
  // Runs once the content has been handed to the temporary file but before the target is replaced.
  // An exception from it abandons the save; commit can still fail after it has run.
  if (before_commit) before_commit();
  if (!out.commit()) fail(out.errorString());
}

// The checks run from the outermost property inwards, so the message names the first cause that
// applies. The format is tested before the checksum, which lets a newer project be reported as
// such even if its ending differs.
QVariantMap read_project_file(const QString& path) {
  const QString name = name_of(path);
  auto fail = [&](const QString& why) { throw ProjectFileError((name + " " + why).toStdString()); };
  QFile in(path);
  if (!QFileInfo(path).isFile()) fail("does not exist (" + path + ").");
  if (!in.open(QIODevice::ReadOnly)) fail("cannot be read: " + in.errorString());
  QByteArray content = in.readAll();
  in.close();
  if (content.contains('\r')) content.replace("\r", "");  // line ends changed on the way are not damage

  const auto general = general_section(content);
  if (general.value("application") != kApplication) fail("is not a KalvenorAPP project file.");
  bool number = false;
  const int format = general.value("format").toInt(&number);
  if (!number || format < 1) fail("is damaged: its format number is missing or wrong.");
  if (format > kProjectFormat)
    fail("was saved by a newer version of KalvenorAPP (project format " + QString::number(format) +
         "; this version reads format " + QString::number(kProjectFormat) + " and older).");

  const qsizetype trailer = content.lastIndexOf(kChecksumHeader);
  if (trailer < 0) fail("is incomplete: it ends before its last section (the file was cut short).");
  const QByteArrayView body = QByteArrayView(content).first(trailer);
  // sizeof counts the terminating null, hence the minus one: the header has 19 characters, so with
  // the trailer at 500 the sum starts at 519.
  const QByteArray stored = content.mid(trailer + qsizetype(sizeof kChecksumHeader) - 1).trimmed();
  // A SHA-256 sum is 64 hex digits. Testing the length first reports a cut in the last line as an
  // incomplete file, not as altered content.
  if (stored.size() != 64) fail("is incomplete: its checksum line was cut short.");
  if (stored != checksum(body)) fail("is damaged: its content does not match its checksum.");

  std::optional<QVariantMap> values = project_ini::read_settings_text(body);
  if (!values) fail("is damaged: it is not a readable settings file.");
  return *std::move(values);
}

}  // namespace qxgui
