#include "qxgui/results/profile_data.h"

#include <QDir>
#include <QFileInfo>
#include <exception>
#include <set>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/prfio.h"
#include "qxfunctions/patterns/diffraction_io.h"
#include "qxgui/results/phase_ticks.h"
#include "qxgui/widgets/plot_pens.h"

namespace qxgui {

bool in_excluded(double x, const std::vector<std::pair<double, double>>& regions) {
  for (const auto& [start, end] : regions) {
    // With a region from 20 to 25, x = 20 is excluded and x = 25 is kept. The negated form also
    // excludes a NaN, for which both comparisons are false.
    if (!(x < start || x >= end)) return true;
  }
  return false;
}

namespace {

QString file_problem(const QString& file, const std::exception& e) {
  return file + " could not be read: " + QString::fromStdString(e.what());
}

void read_prf(const QString& folder, const QString& jobid, int n, bool multi, ProfileCurves& out,
              std::vector<std::pair<double, double>>& regions) {
  // For job "abc" and pattern 2 this is "abc_2" in a multi-pattern job and "abc" otherwise.
  const QString id = multi ? jobid + "_" + QString::number(n) : jobid;
  if (!QFileInfo::exists(QDir(folder).filePath(id + ".prf"))) {
    out.problems << id + ".prf was not found";
    return;
  }
  qx::PrfIO prf(folder.toStdString(), id.toStdString());
  try {
    prf.read_data();
  } catch (const std::exception& e) {
    out.problems << file_problem(id + ".prf", e);
    return;
  }
  // The regions have to be complete before the loops below filter with them; read_subs gets the
  // same list afterwards.
  for (Eigen::Index r = 0; r < prf.excluded.rows(); ++r)
    regions.emplace_back(prf.excluded(r, 0), prf.excluded(r, 1));
  out.zero = prf.zerovalue;
  const auto& p = prf.patterns;
  for (Eigen::Index r = 0; r < p.rows(); ++r) {
    if (in_excluded(p(r, 0), regions)) continue;
    out.x << p(r, 0);
    out.yobs << p(r, 1);
    out.ycalc << p(r, 2);
    out.diff << p(r, 3);
    out.background << p(r, 4);
  }
  for (const qx::PrfReflection& r : prf.reflections) {
    if (!in_excluded(r.x, regions)) out.reflections.push_back({r.x, r.h, r.k, r.l, r.ph});
  }
  // Tests the list as read, so a file whose reflections all fall into excluded regions is not
  // reported.
  if (prf.reflections.empty()) out.problems << id + ".prf holds no reflections";
}

void read_subs(const QString& folder, const QString& jobid, int n, bool multi, ProfileCurves& out,
               const std::vector<std::pair<double, double>>& regions) {
  const bool simulation = folder.contains("SIMULATE");
  const qx::DiffractionIOFree free_reader;
  const qx::DiffractionIOXYS xys_reader;
  // The two readers are different types, so the cast gives both branches the common base; the
  // reference then binds to one of the locals above without copying it.
  const qx::DiffractionIO& reader =
      simulation ? static_cast<const qx::DiffractionIO&>(free_reader) : xys_reader;
  for (int k = 1; k <= out.phase_ids.size(); ++k) {
    // Phase 2 of job "abc" is "abc2.sub", or "abc2_1.sub" for pattern 1 of a multi-pattern job.
    const QString name = jobid + QString::number(k) + (multi ? "_" + QString::number(n) : QString()) + ".sub";
    const QString path = QDir(folder).filePath(name);
    // A phase without a file is no problem; draw_profile gives it a legend entry without a curve.
    if (!QFileInfo::exists(path)) continue;
    PhaseCurve curve;
    curve.phase = k;
    curve.name = out.phase_ids[k - 1];
    try {
      const qx::PointTable t = reader.read_fromfile(path.toStdString());
      for (Eigen::Index r = 0; r < t.rows(); ++r) {
        if (in_excluded(t(r, 0), regions)) continue;
        // Exclusion is tested on the x from the file and the zero is added afterwards: with a zero
        // of 0.05, a point at 20.00 is drawn at 20.05.
        curve.x << t(r, 0) + out.zero;
        curve.y << t(r, 1);
      }
    } catch (const std::exception& e) {
      out.problems << file_problem(name, e);
      // The curve is local to this pass, so nothing half read reaches the result.
      continue;
    }
    out.phases.push_back(std::move(curve));
  }
}

}  // namespace

ProfileCurves read_profile(const QString& folder, int n) {
  ProfileCurves out;
  const QDir dir(folder);
  const QStringList files = dir.entryList(QDir::Files, QDir::Name);
  const bool any_prf = !files.filter(".prf").isEmpty();
  const bool any_sub = !files.filter(".sub").isEmpty();
  bool any_pcr = false;
  for (const QString& file : files) {
    if (!file.endsWith(".pcr")) continue;
    any_pcr = true;
    const QString jobid = file.chopped(4);
    qx::PcrIO pcr(folder.toStdString(), jobid.toStdString());
    bool multi = false;
    try {
      if (!pcr.read_custom_pcr()) {
        out.problems << file + " could not be read";
        continue;
      }
      multi = pcr.multipattern.value_or(false);
      out.phase_ids.clear();
      for (const std::string& id : pcr.read_ids()) out.phase_ids << QString::fromStdString(id);
    } catch (const std::exception& e) {
      out.problems << file_problem(file, e);
      continue;
    }
    out.jobid = jobid;
    // Each control file starts with an empty list, so regions of one job do not cut points from
    // another.
    std::vector<std::pair<double, double>> regions;
    // This order matters: read_prf fills the regions and the zero that read_subs uses.
    if (any_prf) read_prf(folder, jobid, n, multi, out, regions);
    if (any_sub) read_subs(folder, jobid, n, multi, out, regions);
  }
  if (!any_pcr) out.problems << "No control file (.pcr) in " + folder;
  if (any_pcr && !any_prf) out.problems << "No profile file (.prf) in " + folder;
  return out;
}

void draw_profile(DiffGraph* graph, PhaseTicks* ticks, const ProfileCurves& curves) {
  QCustomPlot* plot = graph->plot();
  plot->clearGraphs();
  // Also removes the problem text of an earlier profile, so new problems have to be written after
  // this function has run.
  plot->clearItems();
  graph->strip()->clearGraphs();
  auto line = [plot](const QString& name, const QVector<double>& x, const QVector<double>& y,
                     const QPen& pen) {
    auto* g = plot->addGraph();
    g->setName(name);
    g->setPen(pen);
    // The last argument tells QCustomPlot that x is already ascending, so it skips sorting; curves
    // must arrive in that order.
    g->setData(x, y, true);
    return g;
  };
  if (curves.has_profile()) {
    const QColor blue = plot_pen_colour(1);
    auto* obs = line("Yobs", curves.x, curves.yobs, QPen(blue, 1));
    obs->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(blue), QBrush(QColor(0, 85, 255)), 4));
    line("Ycalc", curves.x, curves.ycalc, QPen(plot_pen_colour(6), 1));
    line("Yobs-Ycalc", curves.x, curves.diff, QPen(plot_pen_colour(7), 1));
    line("Ybckgr", curves.x, curves.background, QPen(plot_pen_colour(8), 1));
  }
  std::set<int> with_curve;
  for (const PhaseCurve& c : curves.phases) {
    line(c.name, c.x, c.y, QPen(phase_colour(c.phase), 1.5));
    with_curve.insert(c.phase);
  }
  // Has to come before add_legend_entries, which takes the phase names from the table set here.
  ticks->set_table(curves.reflections, curves.phase_ids);
  std::vector<int> legend_only;
  for (int ph = 1; ph <= curves.phase_ids.size(); ++ph) {
    if (!with_curve.count(ph)) legend_only.push_back(ph);
  }
  ticks->add_legend_entries(legend_only);
  graph->reset_view();
}

void clear_profile_graph(DiffGraph* graph) {
  graph->plot()->clearGraphs();
  graph->plot()->clearItems();
  graph->strip()->clearGraphs();
  graph->set_reflections({});
  graph->plot()->replot();
  graph->strip()->replot();
}

}  // namespace qxgui
