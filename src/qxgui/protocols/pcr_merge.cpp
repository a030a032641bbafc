/*
 * Merges control files by phase identifier alone: with A and B held and B and C arriving, only C
 * is added and nph becomes 3.
 */
#include "qxgui/protocols/pcr_merge.h"

#include <algorithm>

namespace qxgui {

qx::PcrIO& mix_pcrs(qx::PcrIO& first, const qx::PcrIO& second) {
  const auto held = first.read_ids();
  for (const std::string& id : second.read_ids()) {
    if (std::find(held.begin(), held.end(), id) == held.end()) first.add_phase(second.get_phase(id));
  }
  first.edit_flags_global("nph", static_cast<long long>(first.read_ids().size()));
  return first;
}

}  // namespace qxgui
