#!/usr/bin/python3
"""Times an independent library on the cells of bench_engine_structure, in one run beside it.

Builds the 150-site P 21/c cell (same size, composition and pattern range; positions drawn with
a fixed seed) and the calcite cell with Debian's python3-pyobjcryst, and times one calculated
pattern after one atom moves. Then runs bench_engine_structure (path as the first argument,
default build/bin/bench_engine_structure) for the same cases. Skips when the module is missing.
"""
import math
import random
import subprocess
import sys
import time

try:
    import numpy as np
    from pyobjcryst.atom import Atom
    from pyobjcryst.crystal import Crystal
    from pyobjcryst.powderpattern import PowderPattern, ReflectionProfileType
    from pyobjcryst.scatteringpower import ScatteringPowerAtom
except ImportError:
    print("python3-pyobjcryst is not installed: comparison skipped")
    sys.exit(0)

DEG = math.pi / 180


def crystal(cell, group, sites):
    c = Crystal(cell[0], cell[1], cell[2], cell[3] * DEG, cell[4] * DEG, cell[5] * DEG, group)
    powers = {}
    for label, el, x, y, z, b, occ in sites:
        if (el, b) not in powers:
            sp = ScatteringPowerAtom(f"{el}{len(powers)}", el, b)
            c.AddScatteringPower(sp)
            powers[(el, b)] = sp
        c.AddScatterer(Atom(x, y, z, label, powers[(el, b)], occ))
    return c


def pattern(c, lo, hi, step):
    pp = PowderPattern()
    pp.SetWavelength("Cu")
    pp.SetPowderPatternX(np.arange(lo, hi, step) * DEG)
    pd = pp.AddPowderPatternDiffraction(c)
    pd.SetReflectionProfilePar(ReflectionProfileType.PROFILE_PSEUDO_VOIGT, 0.003 * DEG**2, 0.004 * DEG**2, -0.002 * DEG**2, 0.5, 0.0)
    pp.GetPowderPatternCalc()
    pp.diffraction = pd
    return pp


def time_after_move(c, pp, n=20):
    best = math.inf
    for k in range(n):
        s = c.GetScatterer(k % c.GetNbScatterer())
        s.SetX(s.GetX() + (1e-4 if k % 2 else -1e-4))
        t0 = time.perf_counter()
        pp.GetPowderPatternCalc()
        best = min(best, time.perf_counter() - t0)
    return best * 1e3


def main():
    rng = random.Random(5)
    types = ["Fe", "O", "O", "Si", "C", "O", "Co", "Zn", "N", "O"]
    large = [(f"A{j}", types[j % 10], rng.random(), rng.random(), rng.random(), 0.3 + 0.01 * (j % 40), 1.0)
             for j in range(150)]
    c1 = crystal((12, 14, 16, 90, 95, 90), "P 1 21/c 1", large)
    p1 = pattern(c1, 5, 110, 0.02)
    c2 = crystal((4.9896, 4.9896, 17.061, 90, 90, 120), "R -3 c:H",
                 [("Ca", "Ca", 0, 0, 0, 0.6, 1.0), ("C", "C", 0, 0, 0.25, 0.7, 1.0),
                  ("O", "O", 0.2578, 0, 0.25, 0.9, 1.0)])
    p2 = pattern(c2, 10, 150, 0.02)
    print(f"library: large cell after an atom move {time_after_move(c1, p1):.2f} ms (best of 20), "
          f"{p1.diffraction.GetNbRefl()} reflections")
    print(f"library: calcite after an atom move    {time_after_move(c2, p2, 200):.3f} ms (best of 200), "
          f"{p2.diffraction.GetNbRefl()} reflections")
    exe = sys.argv[1] if len(sys.argv) > 1 else "build/bin/bench_engine_structure"
    subprocess.run([exe, "--benchmark_filter=AfterAtomMove|Fresh"], check=False)


if __name__ == "__main__":
    main()
