#!/usr/bin/python3
"""Writes every structure of a CIF folder again in P 1: all sites of the unit cell, no symmetry.

This is how computed databases and many OPTIMADE providers hand out structures, and the phase
search has to cope with it. Usage: write_p1.py measured_cifs measured_cifs_p1
Each NAME.cif becomes NAME_P1.cif with the data block NAME_P1. Needs gemmi's Python module
(Debian: python3-gemmi).
"""
import os
import sys

import gemmi


def p1_text(path, name):
    block = gemmi.cif.read(path).sole_block()
    st = gemmi.make_small_structure_from_block(block)
    c = st.cell
    source = [line for line in open(path) if line.startswith("#")]
    out = source + [
        f"# Written in P 1 from {os.path.basename(path)}: every site of the unit cell, no symmetry.\n",
        f"data_{name}\n",
    ]
    for tag, value in zip(("a", "b", "c"), (c.a, c.b, c.c)):
        out.append(f"_cell_length_{tag} {value:.5f}\n")
    for tag, value in zip(("alpha", "beta", "gamma"), (c.alpha, c.beta, c.gamma)):
        out.append(f"_cell_angle_{tag} {value:.4f}\n")
    out += ["_space_group_name_H-M_alt 'P 1'\n", "_space_group_IT_number 1\n",
            "loop_\n_space_group_symop_operation_xyz\n  'x,y,z'\n",
            "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
            "_atom_site_fract_z\n_atom_site_occupancy\n_atom_site_B_iso_or_equiv\n"]
    count = {}
    for site in st.get_all_unit_cell_sites():
        element = site.element.name
        count[element] = count.get(element, 0) + 1
        f = [v - int(v) + (1 if v < 0 else 0) for v in (site.fract.x, site.fract.y, site.fract.z)]
        f = [0.0 if abs(v - 1) < 1e-6 else v for v in f]
        b = 8 * 3.141592653589793 ** 2 * site.u_iso
        out.append(f"{element}{count[element]} {element} {f[0]:.6f} {f[1]:.6f} {f[2]:.6f} {site.occ:g} {b:.3f}\n")
    return "".join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1:]
    os.makedirs(target, exist_ok=True)
    for file in sorted(os.listdir(source)):
        if not file.endswith(".cif"):
            continue
        name = file[:-4] + "_P1"
        text = p1_text(os.path.join(source, file), name)
        temp = os.path.join(target, name + ".cif.tmp")
        with open(temp, "w") as f:
            f.write(text)
        os.replace(temp, os.path.join(target, name + ".cif"))


if __name__ == "__main__":
    main()
