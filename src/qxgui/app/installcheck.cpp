/*
 * Tests the needed files one by one and collects a text for each failure, so the caller gets the
 * list in one go and not just the first gap.
 */
#include "qxgui/app/installcheck.h"

#include <QFileInfo>

namespace qxgui {

QStringList installation_problems(const std::filesystem::path& executable_dir,
                                  const std::filesystem::path& resources, HostSystem system) {
  QStringList problems;
  auto need_file = [&](const std::filesystem::path& path, const char* what) {
    const QFileInfo info(QString::fromStdString(path.string()));
    // A folder of the same name also counts as missing, since isFile is false for it.
    if (!info.isFile()) problems << QString("%1 missing: %2").arg(what, info.filePath());
  };
  need_file(executable_dir / kStyleSheetRelativePath, "style sheet");
  const QString icon = window_icon_relative_path(system);
  if (icon.isEmpty()) {
    // An empty icon path marks an unsupported system. The early return keeps suite_paths from
    // being asked about it, while a style sheet problem found above stays in the list.
    problems << kUnsupportedSystemText;
    return problems;
  }
  need_file(executable_dir / icon.toStdString(), "window icon");
  need_file(resources / "atom_info.json", "data file");
  need_file(resources / "pcr_docs.json", "data file");
  need_file(resources / "manual" / "index.html", "user manual");

  const SuitePaths suite = suite_paths(resources, system);
  for (const QString& program : {suite.converter, suite.engine, suite.plotter}) {
    const QFileInfo info(program);
    if (!info.isFile()) {
      problems << "engine-suite program missing: " + program;
    } else if (!info.isExecutable()) {
      problems << "engine-suite program not executable: " + program;
    }
  }
  return problems;
}

}  // namespace qxgui
