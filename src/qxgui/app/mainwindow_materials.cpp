// The main window's wiring of the materials tables and the database searches.
#include <QAction>
#include <QCoreApplication>
#include <QSettings>

#include "qxgui/app/mainwindow.h"
#include "qxgui/jobs/execution_backend.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/materials/remote_search.h"

namespace qxgui {
namespace {

/// "--database ALIAS=URL" points a database alias (its query interface and its CIF site) at another
/// server, for example a local one when trying the downloads without network.
void apply_database_overrides(RemoteSearch& search, const QStringList& arguments) {
  for (int i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != "--database") continue;
    const QString value = arguments[i + 1];
    const int eq = static_cast<int>(value.indexOf('='));
    if (eq <= 0) continue;
    QString url = value.mid(eq + 1);
    if (!url.endsWith('/')) url += '/';
    search.aliases[value.left(eq)] = url;
    search.cif_sites[value.left(eq)] = url.chopped(1);
  }
}

}  // namespace

void MainWindow::build_materials_area() {
  materials_ = new MaterialsTables(state);
  state.parts.materials = materials_;
  remote_search_ = new RemoteSearch(state, *materials_);
  remote_search_->read_limits(*BackendSettings::application_store());
  apply_database_overrides(*remote_search_, QCoreApplication::arguments());
  connect(action("actionSearch_in_Local_Database"), &QAction::triggered, materials_,
          &MaterialsTables::search_local_database);
  connect(action("actionSearch_in_Remote_Database"), &QAction::triggered, remote_search_,
          &RemoteSearch::search_remote_database);
}

}  // namespace qxgui
