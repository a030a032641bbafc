// The fitted profile of one pattern of a job folder, read for drawing, and its drawing.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

#include "qxgui/workspace/diffgraph.h"

namespace qxgui {

class PhaseTicks;

/// One phase's calculated pattern (from its ".sub" file).
struct PhaseCurve {
  int phase = 1;  ///< counted from 1
  QString name;
  QVector<double> x, y;
};

/// What a job folder gives for one pattern. Missing or unreadable files leave their part empty
/// and add a line to `problems` naming the file.
struct ProfileCurves {
  QString jobid;
  QStringList phase_ids;
  QVector<double> x, yobs, ycalc, diff, background;
  std::vector<Reflection> reflections;
  std::vector<PhaseCurve> phases;
  double zero = 0.0;
  QStringList problems;
  bool simulated = false;  ///< a simulation run's folder: the profile is computed, nothing was observed
  bool has_profile() const { return !x.isEmpty(); }
};

/// True when x lies inside one of the excluded regions (start included, end not).
bool in_excluded(double x, const std::vector<std::pair<double, double>>& regions);

/// Reads the control file, the profile J.prf (J_n.prf for multi-pattern jobs) and the phases'
/// ".sub" files of a folder for pattern `n` (counted from 1). Points and reflections inside
/// excluded regions are dropped. ".sub" files are "free" files in simulation folders (path
/// containing "SIMULATE") and "xys" files elsewhere.
ProfileCurves read_profile(const QString& folder, int n);

/// Clears the graph and draws the profile: observed, calculated, difference, background, the
/// phases' curves shifted by the zero, and the reflection ticks (through `ticks`).
void draw_profile(DiffGraph* graph, PhaseTicks* ticks, const ProfileCurves& curves);

/// Empties both plots of a profile graph.
void clear_profile_graph(DiffGraph* graph);

}  // namespace qxgui
