// qxtool spacegroup: number, symbol, crystal system and Laue class of a space group.
#include <cstdio>

#include "dravon/space_group.h"
#include "qxtool/command.h"

namespace qxtool {
namespace {

int run_spacegroup(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"missing space-group symbol or number"};
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  const dravon::SpaceGroup g = dravon::SpaceGroup::from_symbol(text);
  std::printf("{\"number\": %d, \"symbol\": \"%s\", \"crystal_system\": \"%s\", \"laue\": \"%s\"}\n",
              g.number(), g.symbol().c_str(), g.crystal_system().c_str(), g.laue_symbol().c_str());
  return kExitOk;
}

const CommandRegistrar registrar({"spacegroup", "spacegroup SYMBOL_OR_NUMBER", run_spacegroup});

}  // namespace
}  // namespace qxtool
