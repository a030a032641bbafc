// Layout rules shared by the control-file readers and writers: how many optional lines a flag asks for.
#pragma once

#include <string>
#include <string_view>

namespace qx::pcr_layout {

/// Number of size-anisotropy line pairs for a size model (15, 16, 21: two; 17-20, 22: one).
inline int size_line_count(int model) {
  if (model == 15 || model == 16 || model == 21) return 2;
  if ((model >= 17 && model <= 20) || model == 22) return 1;
  return 0;
}

/// Number of strain-anisotropy line pairs for a strain model (1: three; 2, -2: two; 3-14: one).
inline int strain_line_count(int model) {
  if (model == 1) return 3;
  if (model == 2 || model == -2) return 2;
  if (model >= 3 && model <= 14) return 1;
  return 0;
}

/// The text before the first `marker` (all of it when the marker is absent).
inline std::string_view cut_before(std::string_view text, std::string_view marker) {
  std::size_t pos = text.find(marker);
  return pos == std::string_view::npos ? text : text.substr(0, pos);
}

/// Key with a "patt" suffix: "profile1" + "patt2"; `suffix` is empty in the single layout.
inline std::string with_suffix(const std::string& key, const std::string& suffix) { return key + suffix; }

}  // namespace qx::pcr_layout
