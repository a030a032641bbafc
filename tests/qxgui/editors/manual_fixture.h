// A manual parameter editor holding one fixture control file, for the editor tests.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <filesystem>

#include "qt_app.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/models/custommodels_listtable.h"

namespace qxgui_test {

inline QString pcr_fixture(const QString& name) {
  return QDir(KALVENOR_FIXTURES).filePath("pcr/" + name + ".pcr");
}

/// Reads a fixture control file (as a copy in a temporary folder).
inline qx::PcrIO read_fixture(const QString& name) {
  const std::filesystem::path file = pcr_fixture(name).toStdString();
  qx::PcrIO pcr(file.parent_path().string(), name.toStdString());
  if (!pcr.read_custom_pcr()) throw std::runtime_error("fixture does not read: " + name.toStdString());
  return pcr;
}

/// Makes the application before any widget member of a derived fixture.
struct AppFirst {
  AppFirst() { app(); }
};

/// A panel with one chooser entry "entry" holding the fixture, its view built.
struct ManualEditor : AppFirst {
  qxgui::ManualParams panel;
  explicit ManualEditor(const QString& fixture) {
    panel.pattern_pcrs.emplace("entry", read_fixture(fixture));
    panel.pattern_combo->addItem("entry");
    panel.change_pcr_view();
  }
  qx::PcrIO& pcr() { return panel.pattern_pcrs.at("entry"); }
  qxgui::ListTableModel* model(const QString& name, int phase = -1) { return panel.view_model(name, phase); }
  /// Types `text` into a cell as the view would commit it.
  void edit(const QString& name, int row, int column, const QString& text, int phase = -1) {
    qxgui::ListTableModel* m = model(name, phase);
    if (!m) throw std::runtime_error("no table " + name.toStdString());
    m->setData(m->index(row, column), text, Qt::EditRole);
    QCoreApplication::processEvents();  // the view follows the committed edit
  }
  void check(const QString& name, int row, int column, bool on, int phase = -1) {
    qxgui::ListTableModel* m = model(name, phase);
    if (!m) throw std::runtime_error("no table " + name.toStdString());
    m->setData(m->index(row, column), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    QCoreApplication::processEvents();
  }
  QString cell(const QString& name, int row, int column, int phase = -1) {
    qxgui::ListTableModel* m = model(name, phase);
    return m ? m->data(m->index(row, column), Qt::DisplayRole).toString() : QString("<no table>");
  }
};

}  // namespace qxgui_test
