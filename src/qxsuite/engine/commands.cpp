// Global VARY/FIX lines and phase command blocks applied to the refinement codes of the slots.
#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qxfunctions/numtext.h"
#include "qxsuite/engine/params.h"

namespace qxengine {
namespace {

using SlotTest = std::function<bool(const Slot&)>;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_cell_tag(const std::string& tag) {
  return tag == "a" || tag == "b" || tag == "c" || tag == "alpha" || tag == "beta" || tag == "gamma";
}

/// Words split at blanks and commas.
std::vector<std::string> command_words(std::string_view line) {
  std::string text(line);
  std::replace(text.begin(), text.end(), ',', ' ');
  return qx::split_ws(text);
}

/// VARY gives a fixed slot the code 1.0 and keeps an existing code; FIX clears the code.
void apply(std::vector<Slot>& slots, bool vary, const SlotTest& hit) {
  for (Slot& s : slots) {
    if (!hit(s)) continue;
    if (!vary)
      s.code = 0;
    else if (s.code == 0)
      s.code = 1.0;
  }
}

/// The slots a word of a global line hits for pattern `patt`; empty for a word it does not know.
SlotTest global_word(const std::string& word, int patt) {
  const std::string w = lower(word);
  auto phase_profile = [patt](const char* tag) -> SlotTest {
    std::string t = tag;
    return [patt, t](const Slot& s) { return s.phase >= 0 && s.site < 0 && s.pattern == patt && s.tag == t; };
  };
  auto pattern_value = [patt](const char* tag) -> SlotTest {
    std::string t = tag;
    return [patt, t](const Slot& s) { return s.phase < 0 && s.pattern == patt && s.tag == t; };
  };
  if (w == "scale_factors") return phase_profile("scale");
  if (w == "boveralls") return phase_profile("bov");
  if (w == "ysize") return phase_profile("y");
  if (w == "gsize") return phase_profile("gsz");
  if (w == "xstrain") return phase_profile("x");
  if (w == "ustrain") return phase_profile("u");
  // The cell belongs to the phase, not to a pattern: every pattern's line reaches it.
  if (w == "cells") return [](const Slot& s) { return s.phase >= 0 && s.site < 0 && is_cell_tag(s.tag); };
  if (w == "backgd")
    return [patt](const Slot& s) {
      return s.phase < 0 && s.pattern == patt && (s.tag == "bkg" || s.tag == "cheb");
    };
  if (w == "zero") return pattern_value("zero");
  if (w == "sycos") return pattern_value("sycos");
  if (w == "sysin") return pattern_value("sysin");
  // Not a value: "FIX wide_start" switches the refinement's wide start off (refine_settings).
  if (w == "wide_start") return [](const Slot&) { return false; };
  return {};
}

/// The global VARY and FIX lines of pattern `patt` (section keys "varyglobal"/"fixglobal", with
/// "patt" + index in a multi-pattern file), VARY before FIX as they stand in the file.
void apply_global_lines(const qx::PcrIO& pcr, int patt, bool multi, std::vector<Slot>& slots,
                        std::vector<std::string>& warnings) {
  const std::string suffix = multi ? "patt" + std::to_string(patt) : "";
  const std::string where = multi ? " (pattern " + std::to_string(patt + 1) + ")" : "";
  for (const char* key : {"varyglobal", "fixglobal"}) {
    const std::string* line = pcr.custom_pcr.get_if<std::string>(key + suffix);
    if (!line) continue;
    std::vector<std::string> words = command_words(*line);
    if (words.empty()) continue;
    const std::string& keyword = words.front();
    if (keyword != "VARY" && keyword != "FIX") {
      warnings.push_back("WARNING: global command line '" + std::string(qx::trim(*line)) + "'" + where +
                         " does not start with VARY or FIX, ignored");
      continue;
    }
    const bool vary = keyword == "VARY";
    for (std::size_t i = 1; i < words.size(); ++i) {
      SlotTest hit = global_word(words[i], patt);
      if (!hit) {
        warnings.push_back("WARNING: global command word '" + words[i] + "'" + where +
                           " is not supported, ignored");
        continue;
      }
      apply(slots, vary, hit);
    }
  }
}

/// Site labels of a phase record, from the control file.
std::vector<std::string> site_labels(const qx::PhaseRecord& phase) {
  std::vector<std::string> labels;
  for (const auto& [key, value] : phase) {
    if (key.rfind("atom", 0) != 0) continue;
    if (const auto* site = std::get_if<qx::SiteRecord>(&value); site && !site->params.empty())
      labels.push_back(site->params.front());
  }
  return labels;
}

/// Site slot tags a phase word stands for; empty when the word is not a site word.
std::vector<std::string> site_tags(const std::string& w) {
  if (w == "x" || w == "y" || w == "z" || w == "biso" || w == "occ") return {w};
  if (w == "xyz") return {"x", "y", "z"};
  return {};
}

/// Phase-profile slot tag of a phase word (every pattern of the phase); empty when not one.
std::string profile_tag(const std::string& w) {
  if (w == "scale" || w == "bov" || w == "gsz") return w;
  if (w == "uu") return "u";
  if (w == "xx") return "x";
  if (w == "yy") return "y";
  return {};
}

/// One VARY or FIX line of phase `phase`: words, each site word optionally followed by a site label.
void apply_phase_words(const std::vector<std::string>& words, bool vary, int phase,
                       const std::vector<std::string>& labels, const std::string& where,
                       std::vector<Slot>& slots, std::vector<std::string>& warnings) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string w = lower(words[i]);
    if (std::vector<std::string> tags = site_tags(w); !tags.empty()) {
      std::string label;
      if (i + 1 < words.size() && std::find(labels.begin(), labels.end(), words[i + 1]) != labels.end())
        label = words[++i];
      apply(slots, vary, [&](const Slot& s) {
        return s.phase == phase && s.site >= 0 && (label.empty() || s.site_label == label) &&
               std::find(tags.begin(), tags.end(), s.tag) != tags.end();
      });
    } else if (std::string tag = profile_tag(w); !tag.empty()) {
      apply(slots, vary, [&](const Slot& s) { return s.phase == phase && s.site < 0 && s.tag == tag; });
    } else if (w == "anomalous") {
      // Not a value: "FIX anomalous" leaves f' and f'' out of the phase's form factors.
    } else if (w == "cell") {
      apply(slots, vary, [&](const Slot& s) { return s.phase == phase && s.site < 0 && is_cell_tag(s.tag); });
    } else {
      warnings.push_back("WARNING: command word '" + words[i] + "'" + where + " is not supported, ignored");
    }
  }
}

void apply_phase_commands(const std::string& text, int phase, const std::vector<std::string>& labels,
                          std::vector<Slot>& slots, std::vector<std::string>& warnings) {
  const std::string where = " of phase " + std::to_string(phase + 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = qx::trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '!') continue;
    std::vector<std::string> words = command_words(line);
    const std::string& keyword = words.front();
    if (keyword == "VARY" || keyword == "FIX") {
      apply_phase_words(words, keyword == "VARY", phase, labels, where, slots, warnings);
    } else if (keyword == "PEQU_pat" && words.size() == 2 && lower(words[1]) == "cell") {
      // One cell per phase serves every pattern already.
    } else {
      warnings.push_back("WARNING: command '" + std::string(line) + "'" + where +
                         " is not supported, ignored");
    }
  }
}

}  // namespace

bool anomalous_fixed(const qx::PhaseRecord& phase) {
  const std::string* text = phase.get_if<std::string>("commands");
  if (text == nullptr) return false;
  std::size_t start = 0;
  while (start <= text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    const std::vector<std::string> words = command_words(std::string_view(*text).substr(start, end - start));
    start = end + 1;
    if (words.empty() || words.front() != "FIX") continue;
    for (std::size_t i = 1; i < words.size(); ++i)
      if (lower(words[i]) == "anomalous") return true;
  }
  return false;
}

std::vector<std::string> apply_commands(const qx::PcrIO& pcr, std::vector<Slot>& slots) {
  std::vector<std::string> warnings;
  const bool multi = pcr.multipattern.value_or(false);
  const int npatt = multi ? pcr.get_patt_num() : 1;
  for (int i = 0; i < npatt; ++i) apply_global_lines(pcr, i, multi, slots, warnings);
  for (int p = 0;; ++p) {
    const qx::PhaseRecord* phase = pcr.custom_pcr.get_if<qx::PhaseRecord>("phase" + std::to_string(p));
    if (!phase) break;
    if (const std::string* text = phase->get_if<std::string>("commands"))
      apply_phase_commands(*text, p, site_labels(*phase), slots, warnings);
  }
  return warnings;
}

}  // namespace qxengine
