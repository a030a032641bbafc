// The main window's phase search: "Run: QX Search", the live window and the results of each entry.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "qxgui/protocols/search_window.h"

namespace qxgui {

struct WindowState;
class SearchRunner;

class SearchArea : public QObject {
  Q_OBJECT

 public:
  explicit SearchArea(WindowState& state);
  ~SearchArea() override;

  SearchRunner* runner() const { return runner_.get(); }
  /// The window of the current (or last) search; null before the first one.
  PhaseSearchWindow* search_window() const { return search_window_; }

 public slots:
  /// "Run: QX Search" (init_qx_search).
  void run();

 protected:
  /// Before the excluded-regions editor is used, its pattern positions follow the imported entries.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync_excluded_positions();
  void entry_finished(const QString& folder, const QString& jobid, bool readable);

  WindowState& state_;
  std::unique_ptr<SearchRunner> runner_;
  QPointer<PhaseSearchWindow> search_window_;
};

}  // namespace qxgui
