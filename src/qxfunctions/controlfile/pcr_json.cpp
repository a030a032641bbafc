// Lossless JSON form of a control-file model.
#include <cmath>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/json.h"

namespace qx {

namespace {

Json tokens_json(const TokenList& t) {
  Json::Array a;
  a.reserve(t.size());
  for (const std::string& s : t) a.emplace_back(s);
  return Json(std::move(a));
}

TokenList tokens_from(const Json& j) {
  TokenList t;
  for (const Json& v : j.as_array()) t.push_back(v.as_string());
  return t;
}

/// Reals as JSON numbers; non-finite values as the texts "nan", "inf", "-inf".
Json real_json(double v) {
  if (std::isfinite(v)) return Json(v);
  return Json(std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"));
}

double real_from(const Json& j) {
  if (j.is_number()) return j.as_double();
  const std::string& s = j.as_string();
  if (s == "nan") return NAN;
  if (s == "inf") return INFINITY;
  if (s == "-inf") return -INFINITY;
  throw PcrError("Bad number in a table: " + s);
}

Json table_json(const PcrTable& t) {
  Json j = Json::object();
  j["rows"] = Json(t.rows);
  j["cols"] = Json(t.cols);
  j["integer"] = Json(t.integer);
  Json::Array values;
  values.reserve(t.values.size());
  for (double v : t.values) values.push_back(real_json(v));
  j["values"] = Json(std::move(values));
  return j;
}

PcrTable table_from(const Json& j) {
  std::int64_t rows = j.at("rows").as_int(), cols = j.at("cols").as_int();
  const Json::Array& values = j.at("values").as_array();
  const auto n = static_cast<std::int64_t>(values.size());
  if (rows < 0 || cols < 0 || rows > n || cols > n || rows * cols != n || (cols == 0 && rows != 0))
    throw PcrError("Table size does not match its values");
  PcrTable t(rows, cols, j.at("integer").as_bool());
  for (std::size_t k = 0; k < values.size(); ++k) t.values[k] = real_from(values[k]);
  return t;
}

Json tagged(const char* kind, Json value) {
  Json j = Json::object();
  j["kind"] = Json(kind);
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
  if (s.anisotropy) j["anisotropy"] = tokens_json(*s.anisotropy);
  if (s.codeaniso) j["codeaniso"] = tokens_json(*s.codeaniso);
  return j;
}

Json phase_section_json(const PhaseSection& v);
Json section_json(const PcrSection& v);

Json phase_json(const PhaseRecord& phase) {
  Json j = Json::object();
  for (const auto& [key, value] : phase) j[key] = phase_section_json(value);
  return j;
}

Json phase_section_json(const PhaseSection& v) {
  if (auto* t = std::get_if<TokenList>(&v)) return tagged("tokens", tokens_json(*t));
  if (auto* s = std::get_if<std::string>(&v)) return tagged("text", Json(*s));
  if (auto* pc = std::get_if<ParamsCode>(&v)) return tagged("params_code", pair_json(*pc));
  if (auto* site = std::get_if<SiteRecord>(&v)) return tagged("site", site_json(*site));
  const BvsIons& b = std::get<BvsIons>(v);
  Json j = Json::object();
  j["nions"] = tokens_json(b.nions);
  j["cations"] = Json(b.cations);
  j["anions"] = Json(b.anions);
  return tagged("bvs_ions", std::move(j));
}

Json section_json(const PcrSection& v) {
  if (auto* t = std::get_if<TokenList>(&v)) return tagged("tokens", tokens_json(*t));
  if (auto* s = std::get_if<std::string>(&v)) return tagged("text", Json(*s));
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
  const std::string& kind = j.at("kind").as_string();
  const Json& v = j.at("value");
  if (kind == "tokens") return tokens_from(v);
  if (kind == "text") return v.as_string();
  if (kind == "params_code") return pair_from(v);
  if (kind == "site") {
    SiteRecord s{tokens_from(v.at("params")), tokens_from(v.at("code")), std::nullopt, std::nullopt};
    if (const Json* a = v.find("anisotropy")) s.anisotropy = tokens_from(*a);
    if (const Json* c = v.find("codeaniso")) s.codeaniso = tokens_from(*c);
    return s;
  }
  if (kind == "bvs_ions")
    return BvsIons{tokens_from(v.at("nions")), v.at("cations").as_string(), v.at("anions").as_string()};
  throw PcrError("Unknown phase section kind " + kind);
}

PcrSection section_from(const Json& j) {
  const std::string& kind = j.at("kind").as_string();
  const Json& v = j.at("value");
  if (kind == "tokens") return tokens_from(v);
  if (kind == "text") return v.as_string();
  if (kind == "table") return table_from(v);
  if (kind == "params_code") return pair_from(v);
  if (kind == "restraint") return Restraint{tokens_from(v.at("values")), tokens_from(v.at("coeff"))};
  if (kind == "phase") {
    PhaseRecord phase;
    for (const auto& [key, value] : v.as_object()) phase.set(key, phase_section_from(value));
    return phase;
  }
  throw PcrError("Unknown section kind " + kind);
}

}  // namespace

Json to_json(const PcrIO& pcr) {
  Json j = Json::object();
  j["path"] = Json(pcr.path);
  j["jobid"] = Json(pcr.jobid);
  j["multipattern"] = pcr.multipattern ? Json(*pcr.multipattern) : Json();
  Json sections = Json::object();
  for (const auto& [key, value] : pcr.custom_pcr) sections[key] = section_json(value);
  j["custom_pcr"] = std::move(sections);
  Json backgrounds = Json::array();
  for (const auto& [patt, table] : pcr.background) {
    Json b = Json::object();
    b["pattern"] = patt ? Json(*patt) : Json();
    b["table"] = table_json(table);
    backgrounds.push_back(std::move(b));
  }
  j["background"] = std::move(backgrounds);
  return j;
}

PcrIO from_json(const Json& j) {
  PcrIO pcr(j.at("path").as_string(), j.at("jobid").as_string());
  pcr.jobid = j.at("jobid").as_string();
  const Json& mp = j.at("multipattern");
  if (!mp.is_null()) pcr.multipattern = mp.as_bool();
  for (const auto& [key, value] : j.at("custom_pcr").as_object())
    pcr.custom_pcr.set(key, section_from(value));
  if (const Json* backgrounds = j.find("background")) {
    for (const Json& b : backgrounds->as_array()) {
      const Json& patt = b.at("pattern");
      pcr.background[patt.is_null() ? PattIndex{} : PattIndex(static_cast<int>(patt.as_int()))] =
          table_from(b.at("table"));
    }
  }
  return pcr;
}

}  // namespace qx
