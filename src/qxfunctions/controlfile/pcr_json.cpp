// Lossless JSON form of a control-file model.
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "qxfunctions/controlfile/pcr_json.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

using Json = nlohmann::ordered_json;

// Walks the text one code point at a time and accepts only well-formed UTF-8, because text_json
// stores whatever passes here as a plain JSON string. Empty text passes.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    unsigned long cp = 0;
    // The lead byte fixes n, the number of continuation bytes, and supplies the top bits of cp. C0
    // and C1 could only start overlong forms and F5 to FF lie beyond U+10FFFF, so they reach the
    // rejecting branch together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07u;
    } else {
      return false;
    }
    // At least n bytes must follow the lead byte. This has to be tested before the loop, which
    // reads up to s[i + n].
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    // Refuses overlong forms, values past U+10FFFF and surrogates. E0 80 80, for one, passes the
    // bit tests above but gives cp 0, below the 0x800 that a three-byte form must reach.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

/// Texts as JSON strings. Control files are plain bytes and may hold text in an 8-bit code page;
/// such a text is written as {"latin1": ...}, one character per byte, so that it reads back unchanged.
Json text_json(const std::string& s) {
  if (valid_utf8(s)) return Json(s);
  std::string utf8;
  // The cast keeps byte E9 as 233; a plain char may be signed and would then be passed on as a
  // negative number.
  for (char c : s) append_utf8(utf8, static_cast<unsigned char>(c));
  Json j = Json::object();
  j["latin1"] = std::move(utf8);
  return j;
}

// Undoes text_json: a plain string comes back as it is, an object must hold "latin1". For other
// JSON types the library throws, and pcr_from_json turns that into a PcrError.
std::string text_from(const Json& j) {
  if (!j.is_object()) return j.get<std::string>();
  const std::string& utf8 = j.at("latin1").get_ref<const std::string&>();
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // U+0080 to U+00FF take two bytes in UTF-8, led by C2 or C3. C3 A9 gives (3 << 6) | 0x29 =
      // E9, a single byte; ++i steps over the second byte of the pair.
      bytes += static_cast<char>(((c & 0x03u) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu));
    } else {
      throw PcrError("A latin1 text holds a character beyond U+00FF");
    }
  }
  return bytes;
}

// The check is needed because the library also lets a loop run over an object or a lone scalar, so
// a wrong type would otherwise pass as a list.
const Json& array_of(const Json& j) {
  if (!j.is_array()) throw PcrError("Expected a JSON array");
  return j;
}

Json tokens_json(const TokenList& t) {
  Json a = Json::array();
  // Each token is encoded by itself, so one list can mix plain strings and latin1 objects.
  for (const std::string& s : t) a.push_back(text_json(s));
  return a;
}

TokenList tokens_from(const Json& j) {
  TokenList t;
  for (const Json& v : array_of(j)) t.push_back(text_from(v));
  return t;
}

/// Reals as JSON numbers; non-finite values as the texts "nan", "inf", "-inf".
Json real_json(double v) {
  // The library prints a non-finite number as null, which real_from does not accept; hence the
  // texts.
  if (std::isfinite(v)) return Json(v);
  return Json(std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"));
}

double real_from(const Json& j) {
  if (j.is_number()) return j.get<double>();
  const std::string& s = j.get_ref<const std::string&>();
  if (s == "nan") return NAN;
  if (s == "inf") return INFINITY;
  if (s == "-inf") return -INFINITY;
  throw PcrError("Bad number in a table: " + quoted_token(s));
}

std::int64_t integer_from(const Json& j) {
  if (!j.is_number_integer())  // a list or an object is named by its kind, never written out whole
    throw PcrError("Expected an integer, found " +
                   (j.is_structured() ? std::string("an ") + j.type_name() : shortened(j.dump(), 80)));
  return j.get<std::int64_t>();
}

Json table_json(const PcrTable& t) {
  Json j = Json::object();
  j["rows"] = t.rows;
  j["cols"] = t.cols;
  j["integer"] = t.integer;
  Json values = Json::array();
  for (double v : t.values) values.push_back(real_json(v));
  j["values"] = std::move(values);
  return j;
}

PcrTable table_from(const Json& j) {
  const std::int64_t rows = integer_from(j.at("rows")), cols = integer_from(j.at("cols"));
  const Json& values = array_of(j.at("values"));
  const auto n = static_cast<std::int64_t>(values.size());
  // Rows and cols are each held to the value count before they are multiplied, which keeps huge
  // announced sizes out of the product. 2 by 3 with six values passes, 2 by 3 with five does not,
  // and an empty list passes only as 0 by 0.
  if (rows < 0 || cols < 0 || rows > n || cols > n || rows * cols != n || (cols == 0 && rows != 0))
    throw PcrError("Table size does not match its values");
  PcrTable t(rows, cols, j.at("integer").get<bool>());
  for (std::size_t k = 0; k < values.size(); ++k) t.values[k] = real_from(values[k]);
  return t;
}

// Plain JSON does not tell which variant alternative a value came from, so the kind is stored
// beside it. Each kind written here needs a matching branch in section_from or phase_section_from.
Json tagged(const char* kind, Json value) {
  Json j = Json::object();
  j["kind"] = kind;
  j["value"] = std::move(value);
  return j;
}

Json pair_json(const ParamsCode& pc) {
  Json j = Json::object();
  j["params"] = tokens_json(pc.params);
  j["code"] = tokens_json(pc.code);
  return j;
}

Json site_json(const SiteRecord& s) {
  Json j = Json::object();
  j["params"] = tokens_json(s.params);
  j["code"] = tokens_json(s.code);
  // The key is left out when the site has no such list, so an absent list and an empty one stay
  // distinct when read back.
  if (s.anisotropy) j["anisotropy"] = tokens_json(*s.anisotropy);
  if (s.codeaniso) j["codeaniso"] = tokens_json(*s.codeaniso);
  return j;
}

Json phase_section_json(const PhaseSection& v);
Json section_json(const PcrSection& v);

Json phase_json(const PhaseRecord& phase) {
  Json j = Json::object();
  // The ordered JSON type keeps keys as inserted, so the sections appear in the order of the
  // record.
  for (const auto& [key, value] : phase) j[key] = phase_section_json(value);
  return j;
}

Json phase_section_json(const PhaseSection& v) {
  if (auto* t = std::get_if<TokenList>(&v)) return tagged("tokens", tokens_json(*t));
  if (auto* s = std::get_if<std::string>(&v)) return tagged("text", text_json(*s));
  if (auto* pc = std::get_if<ParamsCode>(&v)) return tagged("params_code", pair_json(*pc));
  if (auto* site = std::get_if<SiteRecord>(&v)) return tagged("site", site_json(*site));
  // The last alternative is fetched with std::get, so a variant type without a branch above throws
  // std::bad_variant_access instead of being written under a wrong kind.
  const BvsIons& b = std::get<BvsIons>(v);
  Json j = Json::object();
  j["nions"] = tokens_json(b.nions);
  j["cations"] = text_json(b.cations);
  j["anions"] = text_json(b.anions);
  return tagged("bvs_ions", std::move(j));
}

Json section_json(const PcrSection& v) {
  if (auto* t = std::get_if<TokenList>(&v)) return tagged("tokens", tokens_json(*t));
  if (auto* s = std::get_if<std::string>(&v)) return tagged("text", text_json(*s));
  if (auto* table = std::get_if<PcrTable>(&v)) return tagged("table", table_json(*table));
  if (auto* pc = std::get_if<ParamsCode>(&v)) return tagged("params_code", pair_json(*pc));
  if (auto* phase = std::get_if<PhaseRecord>(&v)) return tagged("phase", phase_json(*phase));
  const Restraint& r = std::get<Restraint>(v);
  Json j = Json::object();
  j["values"] = tokens_json(r.values);
  j["coeff"] = tokens_json(r.coeff);
  return tagged("restraint", std::move(j));
}

ParamsCode pair_from(const Json& j) {
  return ParamsCode{tokens_from(j.at("params")), tokens_from(j.at("code"))};
}

PhaseSection phase_section_from(const Json& j) {
  const std::string& kind = j.at("kind").get_ref<const std::string&>();
  const Json& v = j.at("value");
  if (kind == "tokens") return tokens_from(v);
  if (kind == "text") return text_from(v);
  if (kind == "params_code") return pair_from(v);
  if (kind == "site") {
    SiteRecord s{tokens_from(v.at("params")), tokens_from(v.at("code")), std::nullopt, std::nullopt};
    // A missing key is normal here and leaves the optional empty, whereas params and code are
    // fetched with at() and must exist.
    if (auto a = v.find("anisotropy"); a != v.end()) s.anisotropy = tokens_from(*a);
    if (auto c = v.find("codeaniso"); c != v.end()) s.codeaniso = tokens_from(*c);
    return s;
  }
  if (kind == "bvs_ions")
    return BvsIons{tokens_from(v.at("nions")), text_from(v.at("cations")), text_from(v.at("anions"))};
  throw PcrError("Unknown phase section kind " + quoted_token(kind));
}

const Json& object_of(const Json& j) {
  if (!j.is_object()) throw PcrError("Expected a JSON object");
  return j;
}

PcrSection section_from(const Json& j) {
  const std::string& kind = j.at("kind").get_ref<const std::string&>();
  const Json& v = j.at("value");
  if (kind == "tokens") return tokens_from(v);
  if (kind == "text") return text_from(v);
  if (kind == "table") return table_from(v);
  if (kind == "params_code") return pair_from(v);
  if (kind == "restraint") return Restraint{tokens_from(v.at("values")), tokens_from(v.at("coeff"))};
  if (kind == "phase") {
    PhaseRecord phase;
    // Without object_of, items() would also accept an array and use its indices "0", "1" as
    // section names. Sections are set in document order.
    for (const auto& [key, value] : object_of(v).items()) phase.set(key, phase_section_from(value));
    return phase;
  }
  throw PcrError("Unknown section kind " + quoted_token(kind));
}

}  // namespace

std::string pcr_json_text(const PcrIO& pcr, int indent) {
  Json j = Json::object();
  j["path"] = text_json(pcr.path);
  j["jobid"] = text_json(pcr.jobid);
  // Three states are kept: true, false, and null while no layout has been determined.
  j["multipattern"] = pcr.multipattern ? Json(*pcr.multipattern) : Json();
  Json sections = Json::object();
  for (const auto& [key, value] : pcr.custom_pcr) sections[key] = section_json(value);
  j["custom_pcr"] = std::move(sections);
  Json backgrounds = Json::array();
  // Written as a list of pattern and table pairs because a JSON object needs text keys, while the
  // pattern here is an integer or absent (null).
  for (const auto& [patt, table] : pcr.background) {
    Json b = Json::object();
    b["pattern"] = patt ? Json(*patt) : Json();
    b["table"] = table_json(table);
    backgrounds.push_back(std::move(b));
  }
  j["background"] = std::move(backgrounds);
  // Keys are the model's own section names; a stray byte there is replaced rather than thrown on.
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Syntax errors are caught here and content errors in pcr_from_json, so both reach the caller as
// PcrError with a bounded message.
PcrIO pcr_from_json_text(std::string_view text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception& e) {
    throw PcrError("Malformed JSON: " + shortened(e.what(), 200));
  }
  return pcr_from_json(j);
}

// Library exceptions for a missing key or a wrong type are converted at the end; a PcrError thrown
// by the helpers passes through unchanged. The keys path, jobid, multipattern and custom_pcr are
// required, background is optional.
PcrIO pcr_from_json(const nlohmann::ordered_json& j) {
  try {
    PcrIO pcr(text_from(j.at("path")), text_from(j.at("jobid")));
    const Json& mp = j.at("multipattern");
    if (!mp.is_null()) pcr.multipattern = mp.get<bool>();
    for (const auto& [key, value] : object_of(j.at("custom_pcr")).items())
      pcr.custom_pcr.set(key, section_from(value));
    if (auto backgrounds = j.find("background"); backgrounds != j.end()) {
      for (const Json& b : array_of(*backgrounds)) {
        const Json& patt = b.at("pattern");
        const std::int64_t index = patt.is_null() ? 0 : integer_from(patt);
        // Tested on the 64-bit value before narrowing: 3000000000 is refused rather than wrapped
        // into another pattern number.
        if (index < INT_MIN || index > INT_MAX) throw PcrError("Pattern number out of range");
        pcr.background[patt.is_null() ? PattIndex{} : PattIndex(static_cast<int>(index))] =
            table_from(b.at("table"));
      }
    }
    return pcr;
  } catch (const Json::exception& e) {
    throw PcrError("Unexpected JSON content: " + shortened(e.what(), 200));
  }
}

}  // namespace qx
