// The JSON form of a control-file model as a parsed value, for callers that hold it inside a larger
// JSON document and should not print and parse it again.
#pragma once

#include <nlohmann/json.hpp>

#include "qxfunctions/controlfile/pcr.h"

namespace qx {

/// The model of a JSON value of the form pcr_json_text writes; throws PcrError on malformed input.
PcrIO pcr_from_json(const nlohmann::ordered_json& value);

}  // namespace qx
