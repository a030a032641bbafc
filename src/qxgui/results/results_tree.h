// The quantity tree of the results view, built from the control files of a run.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "qxgui/models/custommodels_tree.h"

namespace qx {
class PcrIO;
}

namespace qxgui {

/// Quantities of one pattern index for constant-wavelength radiation ("xrd", "cw").
struct QuantityList {
  QStringList global_first, per_phase_first, global_second, per_phase;
};
const QuantityList& constant_wavelength_quantities();
const QuantityList& time_of_flight_quantities();

/// Strain and size coefficient names of a Laue class; empty for classes without them.
QStringList strain_quantities(const QString& laue);
QStringList size_quantities(const QString& laue);

/// The whole tree: "Sites" with its five quantities, then "Pattern 0", "Pattern 1", ... Every
/// quantity is a checkable (text, state) key, unchecked.
TreeValue build_quantity_tree(const std::map<QString, qx::PcrIO>& control_files);

/// Result keys of a tree: the text paths of its checkable leaves, in tree order. A phase under
/// "Sites" without site labels gives no key.
std::vector<QStringList> tree_result_keys(const TreeValue& tree);

}  // namespace qxgui
