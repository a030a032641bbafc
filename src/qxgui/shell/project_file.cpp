// Writing and checking project files.
#include "qxgui/shell/project_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

namespace qxgui {
namespace {

constexpr char kApplication[] = "KalvenorAPP";
constexpr char kChecksumHeader[] = "\n[checksum]\nsha256=";

QByteArray checksum(QByteArray content) {
  content.replace("\r", "");
  return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

QString name_of(const QString& path) { return QFileInfo(path).fileName(); }

/// The settings text of `values` (QSettings' own INI form), written in a private scratch folder.
QByteArray settings_text(const ProjectValues& values) {
  QTemporaryDir scratch;
  if (!scratch.isValid())
    throw ProjectFileError("No temporary folder for writing the project: " +
                           scratch.errorString().toStdString());
  const QString file = scratch.filePath("project.ini");
  {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue("application", kApplication);
    settings.setValue("format", kProjectFormat);
    for (const auto& [key, value] : values) settings.setValue(key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
      throw ProjectFileError("The project could not be put together in the temporary folder " +
                             scratch.path().toStdString());
  }
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly))
    throw ProjectFileError("The project could not be put together: " + in.errorString().toStdString());
  return in.readAll();
}

/// Values of the [General] section (the lines before the first blank line).
QMap<QByteArray, QByteArray> general_section(const QByteArray& content) {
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

void write_project_file(const QString& path, const ProjectValues& values,
                        const std::function<void()>& before_commit) {
  QByteArray content = settings_text(values);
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
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly)) fail(out.errorString());
  if (out.write(content) != content.size()) {
    const QString why = out.errorString();
    out.cancelWriting();
    fail(why);
  }
  if (before_commit) before_commit();
  if (!out.commit()) fail(out.errorString());
}

QVariantMap read_project_file(const QString& path) {
  const QString name = name_of(path);
  auto fail = [&](const QString& why) { throw ProjectFileError((name + " " + why).toStdString()); };
  QFile in(path);
  if (!QFileInfo(path).isFile()) fail("does not exist (" + path + ").");
  if (!in.open(QIODevice::ReadOnly)) fail("cannot be read: " + in.errorString());
  QByteArray content = in.readAll();
  in.close();
  content.replace("\r", "");  // line ends changed on the way are not damage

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
  const QByteArray body = content.left(trailer);
  const QByteArray stored = content.mid(trailer + qsizetype(sizeof kChecksumHeader) - 1).trimmed();
  if (stored.size() != 64) fail("is incomplete: its checksum line was cut short.");
  if (stored != checksum(body)) fail("is damaged: its content does not match its checksum.");

  // Read what was checked, from a private copy: the file may change on disk meanwhile.
  QTemporaryDir scratch;
  if (!scratch.isValid()) fail("cannot be read: no temporary folder (" + scratch.errorString() + ").");
  const QString copy = scratch.filePath("project.ini");
  {
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size())
      fail("cannot be read: " + out.errorString());
  }
  QSettings settings(copy, QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) fail("is damaged: it is not a readable settings file.");
  QVariantMap values;
  for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
  return values;
}

}  // namespace qxgui
