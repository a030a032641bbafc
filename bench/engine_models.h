// The two-phase, 10,000-point model the engine benchmarks calculate (perovskite and corundum, Kalpha2).
#pragma once

#include "qxsuite/engine/model.h"

namespace qxbench {

// Builds the model directly in memory, without a control file. Each call returns a new,
// independent copy.
inline qxengine::Model two_phase_model() {
  using namespace qxengine;
  Model m;
  Phase pv;  // orthorhombic perovskite
  pv.name = "CaTiO3";
  pv.spacegroup = "P n m a";
  pv.cell = {5.4405, 7.6436, 5.3812, 90, 90, 90};
  // The occupancies here are site multiplicity over that of the general position: 4/8 = 0.5 for
  // Ca, Ti and O1, and 8/8 = 1 for O2.
  pv.sites = {{"Ca", "Ca", 0.0065, 0.25, 0.9935, 0.5, 0.5, 0, {}},
              {"Ti", "Ti", 0, 0, 0.5, 0.4, 0.5, 0, {}},
              {"O1", "O", 0.5711, 0.25, 0.0161, 0.6, 0.5, 0, {}},
              {"O2", "O", 0.2897, 0.0371, 0.7108, 0.6, 1.0, 0, {}}};
  Phase al;
  al.name = "Corundum";
  al.spacegroup = "R -3 c";
  al.cell = {4.7589, 4.7589, 12.991, 90, 90, 120};
  al.sites = {{"Al", "Al", 0, 0, 0.35216, 0.3, 12.0 / 36.0, 0, {}},
              {"O", "O", 0.30624, 0, 0.25, 0.35, 18.0 / 36.0, 0, {}}};
  for (Phase* p : {&pv, &al}) {
    PhaseProfile prof;
    prof.u = 0.004;
    prof.v = -0.002;
    prof.w = 0.003;
    prof.x = 0.01;
    prof.y = 0.02;
    prof.scale = 0.001;
    // A single profile, matching the one pattern in the model.
    p->profile = {prof};
  }
  m.phases = {pv, al};
  Pattern pat;
  for (int i = 0; i < 10000; ++i) pat.x.push_back(10.0 + 0.0125 * i);  // 10 .. 135 deg
  pat.inst.wdt = 10;
  pat.background.kind = Background::Kind::Points;
  // The two points at 10 and 140 enclose the positions, whose last is 10 + 0.0125 * 9999 =
  // 134.9875.
  pat.background.points = {{10, 200}, {140, 100}};
  m.patterns = {pat};
  return m;
}

}  // namespace qxbench
