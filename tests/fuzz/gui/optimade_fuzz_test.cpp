// Fuzz run over database answers: damaged copies of structure pages served by a local server to
// the OPTIMADE client. The client must take the identifiers or give up with a reason, within a
// second per answer; answers that are not JSON, too large or not OPTIMADE pages give nothing.
#include "fuzz_runner.h"
#include "qxclient/local_server.h"
#include "qxfunctions/client/optimadeclient.h"

namespace fs = std::filesystem;
using namespace fuzz_run;
using testing_http::Answer;
using testing_http::LocalServer;

namespace {

std::vector<hostile::Shape> answer_shapes(const QString& base) {
  const std::string self = (base + "v1/structures").toStdString();
  return {{"html_page", "<!DOCTYPE html><html><body>Service unavailable</body></html>", true},
          {"json_nested_100000", std::string(100'000, '[') + std::string(100'000, ']'), true},
          {"data_not_a_list", R"({"data": {"id": "1"}})", true},
          {"data_of_numbers", R"({"data": [1, 2, 3]})", true},
          {"larger_than_the_cap",
           R"({"data": [)" + hostile::repeat(R"({"id": "1234567"},)", 600'000) + "{}]}", true},
          {"next_is_itself", R"({"data": [{"id": "1"}], "links": {"next": ")" + self + R"("}})"},
          {"next_not_a_url", R"j({"data": [{"id": "1"}], "links": {"next": "javascript:alert(1)"}})j", true},
          {"many_ids", R"({"data": [)" + hostile::repeat(R"({"id": "9"},)", 200'000) + R"({"id": "9"}]})"},
          {"empty", "", true},
          {"nul_bytes", std::string(4096, '\0'), true},
          {"invalid_utf8", hostile::repeat("\xff\xfe\xc3\x28", 1000), true}};
}

}  // namespace

TEST(OptimadeFuzz, StructurePages) {
  LocalServer server;
  server.set("/v1/links", {200, R"({"meta": {"provider": {"name": "fuzz"}}, "data": []})"});
  qx::OptimadeBounds bounds;
  bounds.max_body_bytes = 8LL * 1024 * 1024;
  bounds.max_pages = 20;
  bounds.deadline_s = 3600;
  qx::ClientOptimade client({server.base()}, 5.0, qx::ClientOptimade::default_aliases(), bounds);
  ASSERT_EQ(client.resources.size(), 1u);
  const std::string page2 = (server.base() + "page2").toStdString();
  server.set("/page2", {200, R"({"data": [{"id": "p2"}], "links": {"next": null}})"});
  const std::vector<std::string> seeds = {
      R"({"data": [{"id": "1000041", "type": "structures"}, {"id": "mp-149"}], "meta": {"more_data_available": false}})",
      R"({"data": [{"id": 4}, {"type": "structures"}], "links": {"next": {"href": ")" + page2 + R"("}}})"};
  Target target{
      "optimade", "page.json", seeds, [&](const fs::path&, const std::string& text) {
        server.set("/v1/structures", Answer{200, QByteArray::fromStdString(text)});
        client.failure.clear();
        // A page of no structures that names no fault is an answer: nothing matches.
        if (!client.get_id_with_filter(R"(elements HAS ALL "Si")").isEmpty() || client.failure.isEmpty())
          return true;
        throw Refusal(client.failure.toStdString());
      }};
  run_target(target, answer_shapes(server.base()));
}
