// Builds the view of one control file for the manual parameter editor: folding sections holding the
// file's lines as tables bound to the control-file object, labels, text lines and command editors.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/models/custommodels_listtable.h"

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace qxgui {

class ManualViewBuilder {
 public:
  ManualViewBuilder(ManualParams& panel, qx::PcrIO& pcr);
  /// The whole view, parented to nothing; the panel's references and view slots are filled while building.
  QWidget* build();
  /// Shows the file in the panel's current view by refilling its widgets and models in place; false
  /// (with the view half refilled) when the file needs other widgets, and the view must be built anew.
  bool refill();

  /// Column titles of the wavelength, refinement-control, range and shift lines by radiation.
  static QStringList wavelength_titles(bool tof);
  static QStringList shift_titles(bool tof);

 private:
  void build_body();
  /// While refilling: the next widget of the view when it has this key and kind; throws when not.
  template <class W>
  W* reused(const QString& key);
  void record(const QString& key, QWidget* widget);
  CommandLineEdit* command_line(const QString& keyword, const QString& name, const QString& placeholder);

  /// Starts a folding section; what follows goes into it.
  void section(const QString& title);
  void label(const QString& text, bool bold = false);
  QLineEdit* line_edit(const QString& name, const QString& text);
  /// Wraps the model in a sized table view and connects its edits unless `quiet`.
  void table(ListTableModel* model, bool quiet = false);
  /// A model over rows held by the control file.
  ListTableModel* rows_model(const QString& name, int phase, std::vector<qx::TokenList*> rows,
                             const QStringList& titles, const QStringList& locked = {},
                             const QStringList& checks = {}, int offset = 0);
  ListTableModel* array_model(const QString& name, qx::PcrTable& array, const QStringList& titles);

  void build_global();
  void build_phase(int k, const std::string& id);
  void build_phase_profiles(int k, qx::PhaseRecord& phase, int patt);
  void build_limits_restraints();

  /// Suffix of per-pattern keys ("patt" + n in multi-pattern files).
  std::string suffix(int patt) const;
  QString table_suffix(int patt) const;
  bool tof(int patt) const { return jobs_[static_cast<size_t>(patt)] < 0; }
  qx::TokenList* tokens(const std::string& key);

  ManualParams& panel_;
  qx::PcrIO& pcr_;
  bool multi_ = false;
  int patterns_ = 1;
  std::vector<int> jobs_;
  QWidget* root_ = nullptr;
  QVBoxLayout* root_layout_ = nullptr;
  QVBoxLayout* current_ = nullptr;
  bool refilling_ = false;
  size_t next_ = 0;
  std::vector<ViewSlot> recorded_;
};

}  // namespace qxgui
