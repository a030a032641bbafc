// "Periodic Table" dialog: marks elements as required or allowed for a structure-database search.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMap>
#include <QPushButton>
#include <QString>

namespace qxgui {

/// One button per element from H to Mt. Clicking cycles an element's state 0 (must not occur),
/// 1 (may occur, yellow) and 2 (must occur, green). After OK the opener reads `selected` and `database()`.
class PeriodicTable : public QDialog {
  Q_OBJECT

 public:
  explicit PeriodicTable(QWidget* parent = nullptr);

  /// Element symbol -> state (0, 1 or 2), every element starting at 0.
  QMap<QString, int> selected;

  QComboBox* database_combo;
  QDialogButtonBox* buttons;

  QString database() const { return database_combo->currentText(); }
  QPushButton* element_button(const QString& symbol) const;

  /// Symbols from H (1) to Mt (109), in order of atomic number.
  static const QStringList& element_symbols();

 private slots:
  void element_clicked();

 private:
  void show_state(QPushButton* button, int state);
};

}  // namespace qxgui
