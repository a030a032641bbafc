// Excluded-regions editor: ranges of the scattering variable left out of a refinement, per pattern position.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QWidget>
#include <map>
#include <utility>
#include <vector>

namespace qxgui {

class ExcludeTabWidget : public QWidget {
  Q_OBJECT

 public:
  using Region = std::pair<double, double>;
  using Regions = std::map<int, std::vector<Region>>;

  explicit ExcludeTabWidget(QWidget* parent = nullptr);

  /// Regions by pattern position (from 0), in the order they were added.
  Regions regions;
  /// Number of pattern positions of the imported entries.
  int max_patt = 0;

  QToolButton* minus_button;
  QLineEdit* range_min;
  QLineEdit* range_max;
  QToolButton* plus_button;
  QToolButton* back_button;
  QLabel* patt_label;
  QLineEdit* patt_num;
  QToolButton* next_button;
  QListWidget* ranges_view;

  /// Enables the position field and fills `regions` with an empty list per position when empty.
  void init_widget();
  /// Back/next follow the current position and `max_patt`.
  void enable_buttons();
  /// Replaces `regions` and appends one line per region (the view is not cleared).
  void load_regions(const Regions& loaded);
  /// The current position shown in `patt_num`.
  int current_position() const { return patt_num->text().toInt(); }

  /// Adds [Min, Max] to the current position (the plus button).
  void add_region();
  /// Takes the last line out (the minus button).
  void remove_last();
  /// Takes the selected lines out (the Delete key in the view).
  void remove_selected();

  /// The regions of a position as rows (low, high), as the control files store them.
  std::vector<std::vector<double>> position_rows(int position) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void step(int delta);
  void remove_lines(const QList<QListWidgetItem*>& lines);
  static QString region_line(int position, int number, const QString& low, const QString& high);
};

}  // namespace qxgui
