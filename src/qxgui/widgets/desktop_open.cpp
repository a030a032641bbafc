#include "qxgui/widgets/desktop_open.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace qxgui {

bool open_with_desktop(const QUrl& url, const QString& program, int wait_ms) {
#if defined(Q_OS_WIN)
  Q_UNUSED(program);
  Q_UNUSED(wait_ms);
  return QDesktopServices::openUrl(url);
#else
  const QString executable = program.contains('/') ? program : QStandardPaths::findExecutable(program);
  if (executable.isEmpty()) return false;
  // Owned by the application so that an opener still running after the wait is not killed with us.
  auto* process = new QProcess(QCoreApplication::instance());
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  process->setStandardOutputFile(QProcess::nullDevice());
  process->start(executable, {url.toString(QUrl::FullyEncoded)});
  if (!process->waitForStarted(wait_ms)) {
    process->deleteLater();
    return false;
  }
  if (!process->waitForFinished(wait_ms)) return true;
  return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
#endif
}

}  // namespace qxgui
