// Small in-memory models shared by the engine tests.
#pragma once

#include "qxsuite/engine/model.h"

namespace qxtest {

// Occupancy is the site multiplicity over that of the general position, 8 / 192. The 1/8
// coordinates belong to origin choice 2.
inline qxengine::Phase silicon(double biso = 0.5) {
  qxengine::Phase p;
  p.name = "Silicon";
  p.spacegroup = "F d -3 m";
  p.cell = {5.4309, 5.4309, 5.4309, 90, 90, 90};
  p.sites = {{"Si", "Si", 0.125, 0.125, 0.125, biso, 8.0 / 192.0, 0, {}}};
  p.profile.resize(1);
  return p;
}

inline qxengine::Phase rock_salt(double biso = 1.0) {
  qxengine::Phase p;
  p.name = "NaCl";
  p.spacegroup = "F m -3 m";
  p.cell = {5.6402, 5.6402, 5.6402, 90, 90, 90};
  // Four atoms of each kind per cell against a general multiplicity of 192.
  p.sites = {{"Na", "Na1+", 0, 0, 0, biso, 4.0 / 192.0, 0, {}},
             {"Cl", "Cl1-", 0.5, 0.5, 0.5, biso, 4.0 / 192.0, 0, {}}};
  p.profile.resize(1);
  return p;
}

// Corundum, hexagonal axes.
inline qxengine::Phase corundum() {
  qxengine::Phase p;
  p.name = "Corundum";
  p.spacegroup = "R -3 c";
  p.cell = {4.7589, 4.7589, 12.991, 90, 90, 120};
  // By the same rule Al has 12 / 36 and O 18 / 36.
  p.sites = {{"Al", "Al", 0, 0, 0.35216, 0.3, 12.0 / 36.0, 0, {}},
             {"O", "O", 0.30624, 0, 0.25, 0.35, 18.0 / 36.0, 0, {}}};
  p.profile.resize(1);
  return p;
}

// A pattern of n points from lo to hi with the usual laboratory profile.
inline qxengine::Pattern lab_pattern(double lo, double hi, size_t n, bool alpha2 = false) {
  qxengine::Pattern pat;
  // Both ends are included, so n must be at least 2. From 20 to 100 with 4000 points the step is
  // 80 / 3999.
  for (size_t i = 0; i < n; ++i) pat.x.push_back(lo + (hi - lo) * static_cast<double>(i) / double(n - 1));
  pat.inst.lambda1 = 1.54059;
  pat.inst.lambda2 = 1.54431;
  // A ratio of zero switches the second wavelength off.
  pat.inst.ratio = alpha2 ? 0.5 : 0.0;
  pat.inst.wdt = 20;
  return pat;
}

// Overwrites these six fields and leaves the others as they were.
inline void lab_profile(qxengine::PhaseProfile& prof) {
  prof.npr = 7;
  prof.u = 0.004;
  prof.v = -0.002;
  prof.w = 0.003;
  prof.x = 0.01;
  prof.y = 0.02;
}

}  // namespace qxtest
