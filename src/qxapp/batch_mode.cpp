#include <QApplication>
#include <QCoreApplication>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>

#include "batch_commands.h"
#include "batch_mode.h"
#include "batch_session.h"
#include "stderr_dialogs.h"

namespace qxapp {
namespace {

/// Qt's own notes (platform, paths) would mix with the reasons a script reads on standard error.
void quiet_qt_messages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << '\n';
}

}  // namespace

int run_batch(int argc, char** argv) {
  // No box is ever opened in batch mode: what is shown outside a session's own provider goes to
  // standard error and makes the run fail.
  auto fallback = std::make_unique<StandardErrorDialogs>();
  const StandardErrorDialogs& boxes = *fallback;
  qxgui::install_dialog_provider(std::move(fallback));
  const QString command = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  if (command == "search") {
    QCoreApplication app(argc, argv);
    return batch_search(QCoreApplication::arguments().mid(3));
  }
  using Command = int (*)(const BatchOptions&);
  static const std::map<QString, Command> commands{{"generate", batch_generate},
                                                   {"refine", batch_refine},
                                                   {"sequential", batch_sequential},
                                                   {"manual", batch_manual},
                                                   {"simulate", batch_simulate}};
  const auto it = commands.find(command);
  if (it == commands.end()) {
    std::cerr << (command.isEmpty() ? std::string("a batch command is needed")
                                    : "unknown batch command '" + command.toStdString() + "'")
              << '\n'
              << batch_usage({}).toStdString() << '\n';
    return kUsageExit;
  }
  // The runners read hidden editor widgets; no display is needed or used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(quiet_qt_messages);
  QApplication app(argc, argv);
  BatchOptions options;
  if (const auto why = parse_batch_options(command, QCoreApplication::arguments().mid(3), options))
    return BatchSession::usage(command, *why);
  try {
    const int code = it->second(options);
    return code == 0 && boxes.failures > 0 ? kRunExit : code;
  } catch (const std::exception& e) {
    std::cerr << "the " << command.toStdString() << " run stopped: " << e.what() << '\n';
    return kRunExit;
  }
}

}  // namespace qxapp
