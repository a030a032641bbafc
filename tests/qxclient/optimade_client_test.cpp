// OPTIMADE client against a local server: validation, paging, failures, time-out, registry.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUrlQuery>

#include "local_server.h"
#include "qxfunctions/client/optimadeclient.h"

using testing_http::Answer;
using testing_http::LocalServer;

namespace {

// Runs qx::ClientOptimade against canned OPTIMADE answers. The constructor asks each provider for
// v1/links and keeps those that pass in resources; get_id_with_filter() then pages through
// v1/structures and returns identifiers by the name or address the client was given. Failures do
// not throw in these tests but leave a provider out and add to log_lines, which logged() searches.
// This answer is the valid links record most tests share.
const QByteArray kLinks =
    R"({"meta": {"provider": {"name": "Local", "description": "test data", "prefix": "loc",
        "homepage": {"href": "http://example.invalid/home"}}}, "data": []})";

// Looks for a part of a line, since messages end in details such as addresses that vary from run
// to run. The log covers the constructor as well as later calls.
bool logged(const qx::ClientOptimade& client, const QString& part) {
  for (const QString& line : client.log_lines)
    if (line.contains(part)) return true;
  return false;
}

TEST(OptimadeClient, ValidatesProviderAndFollowsTextAndObjectNextLinks) {
  LocalServer server;
  const QString base = server.base();
  server.set("/v1/links", {200, kLinks});
  // The entry without an id is skipped and logged, and the entries around it are still taken. The
  // next link is plain text here and an object with href on the second page.
  server.set("/v1/structures",
             {200, R"({"data": [{"id": "1000041"}, {"type": "structures"}, {"id": "1000042"}],
                       "links": {"next": ")" +
                       (base + "page2").toUtf8() + R"("}})"});
  server.set("/page2", {200, R"({"data": [{"id": "mp-3"}], "links": {"next": {"href": ")" +
                                 (base + "page3").toUtf8() + R"("}}})"});
  // A numeric id is accepted and becomes the text "4"; a null next link ends the paging.
  server.set("/page3", {200, R"({"data": [{"id": 4}], "links": {"next": null}})"});

  qx::ClientOptimade client({base}, 5.0);
  // Stops the test before resources[0] is read from an empty list.
  ASSERT_EQ(client.resources.size(), 1u);
  const qx::OptimadeProvider& p = client.resources[0].second;
  EXPECT_EQ(p.name, "Local");
  EXPECT_EQ(p.prefix, "loc");
  EXPECT_EQ(p.homepage.value_or(""), "http://example.invalid/home");

  const QString filter = R"((elements HAS ALL "Fe", "O") AND NOT (elements HAS ANY "Ti"))";
  const QMap<QString, QStringList> ids = client.get_id_with_filter(filter);
  EXPECT_EQ(ids.value(base), (QStringList{"1000041", "1000042", "mp-3", "4"}));
  EXPECT_TRUE(logged(client, "Failed to parse returned data for "));

  QString sent;
  // The later pages have other paths, so this finds the request that carried the filter.
  for (const QString& target : server.requests)
    if (target.startsWith("/v1/structures")) sent = target;
  ASSERT_FALSE(sent.isEmpty());
  // A raw space would end the target in the HTTP request line and cut the filter short, so the
  // target must arrive percent-encoded and decode to exactly the same filter.
  EXPECT_FALSE(sent.contains(' '));
  EXPECT_FALSE(sent.contains('"'));
  EXPECT_EQ(QUrlQuery(QUrl(sent)).queryItemValue("filter", QUrl::FullyDecoded), filter);
}

TEST(OptimadeClient, AliasesMapToBaseUrlsAndUnknownTextsAreLogged) {
  LocalServer server;
  server.set("/db/v1/links", {200, kLinks});
  const QMap<QString, QString> aliases{{"loc", server.base() + "db/"}};
  // One alias, one text that is neither alias nor address, and one address without its closing
  // slash; only the middle one is dropped.
  qx::ClientOptimade client({"loc", "nonsense", server.base() + "db"}, 5.0, aliases);
  ASSERT_EQ(client.resources.size(), 2u);
  EXPECT_EQ(client.resources[0].first, "loc");
  EXPECT_EQ(client.resources[0].second.base_url, server.base() + "db/");
  EXPECT_EQ(client.resources[1].first, server.base() + "db");  // resolved below "db/" all the same
  EXPECT_TRUE(logged(client, "The following is not a known alias or a valid url: nonsense"));

  // An empty list of names stands for all known aliases, here the single "loc", and the log warns
  // that this is slow.
  qx::ClientOptimade all({}, 5.0, aliases);
  EXPECT_EQ(all.resources.size(), 1u);
  EXPECT_TRUE(logged(all,
                     "Connecting to all known OPTIMADE providers, this will be slow. Please connect to only "
                     "the OPTIMADE providers you want to query. Choose from: loc"));
}

TEST(OptimadeClient, ProvidersThatFailValidationGiveNoRecord) {
  LocalServer server;
  server.set("/err/v1/links", {500, "{}"});
  server.set("/text/v1/links", {200, "<html>not json</html>"});
  server.set("/nometa/v1/links", {200, R"({"data": []})"});
  server.set("/bare/v1/links", {200, R"({"meta": {"provider": {}}})"});
  // With neither names nor aliases the constructor has nobody to contact, so validate_provider()
  // can be called on its own below.
  qx::ClientOptimade client(QStringList{}, 5.0, {});
  struct Case {
    const char* path;
    const char* message;
  };
  for (const Case& c : {Case{"err", "Failed to parse "}, Case{"text", "Failed to parse "},
                        Case{"nometa", "Failed to extract required information from "}}) {
    const QString url = server.base() + c.path + "/";
    EXPECT_FALSE(client.validate_provider(url)) << c.path;
    EXPECT_TRUE(logged(client, c.message + url)) << c.path;
  }
  // An empty provider object is still accepted, with "Unknown" for the missing texts and no
  // homepage, whereas an answer without meta gives no record.
  const auto bare = client.validate_provider(server.base() + "bare/");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, "Unknown");
  EXPECT_EQ(bare->description, "Unknown");
  EXPECT_EQ(bare->prefix, "Unknown");
  EXPECT_FALSE(bare->homepage);
  // A scheme other than HTTP, a text with no scheme and an address with no host are each refused
  // as invalid.
  for (const char* url : {"ftp://host/", "not a url", "http:///path"}) {
    EXPECT_FALSE(client.validate_provider(url)) << url;
    EXPECT_TRUE(logged(client, QString("An invalid url was supplied: ") + url)) << url;
  }
}

TEST(OptimadeClient, SlowProviderTimesOut) {
  LocalServer server;
  server.set("/slow/v1/links", {200, kLinks, 3000});
  QElapsedTimer clock;
  clock.start();
  qx::ClientOptimade client({server.base() + "slow/"}, 0.3);
  // The answer is due after 3 seconds, so ending within 2 shows that the limit of 0.3 seconds
  // stopped the wait in the constructor.
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_TRUE(client.resources.empty());
  EXPECT_TRUE(logged(client, "Failed to parse " + server.base() + "slow/ when validating: "));
}

TEST(OptimadeClient, FailingOrEmptyProviderIsLeftOutAndOthersStillAnswer) {
  LocalServer server;
  // All four pass validation, so the differences below arise only in the search.
  for (const char* db : {"a", "b", "c", "d"}) server.set(QString("/%1/v1/links").arg(db), {200, kLinks});
  server.set("/a/v1/structures", {200, R"({"data": [{"id": "7"}]})"});
  server.set("/b/v1/structures", {500, R"({"errors": []})"});
  // An empty next link ends the paging like null does, and a provider without matches gets no
  // entry in the result.
  server.set("/c/v1/structures", {200, R"({"data": [], "links": {"next": ""}})"});
  // The first page is good and the second is broken JSON. The provider is then left out as a
  // whole, so identifier 8 is not returned. Its next link is a bare path, resolved against the
  // server's address.
  server.set("/d/v1/structures", {200, R"({"data": [{"id": "8"}], "links": {"next": "/d/broken"}})"});
  server.set("/d/broken", {200, "{"});
  const QMap<QString, QString> aliases{{"a", server.base() + "a/"},
                                       {"b", server.base() + "b/"},
                                       {"c", server.base() + "c/"},
                                       {"d", server.base() + "d/"}};
  // The failing provider b comes first, so the test shows that the search carries on to a.
  qx::ClientOptimade client({"b", "a", "c", "d"}, 5.0, aliases);
  const QMap<QString, QStringList> ids = client.get_id_with_filter("");
  EXPECT_EQ(ids.keys(), QStringList{"a"});
  EXPECT_EQ(ids.value("a"), QStringList{"7"});
  EXPECT_TRUE(logged(
      client, "Could not retrieve required information from provider b and url " + server.base() + "b/: "));
  EXPECT_TRUE(logged(client, "Could not retrieve required information from provider d and url "));
}

TEST(OptimadeClient, PagingStopsWhenTheNextLinkRepeatsAPage) {
  LocalServer server;
  server.set("/v1/links", {200, kLinks});
  server.set("/v1/structures", {200, R"({"data": [{"id": "1"}], "links": {"next": "/loop"}})"});
  // Reached once from the first page and then pointing to itself. The second visit is refused, so
  // "2" appears once, and unlike after a broken page the identifiers found so far are kept.
  server.set("/loop", {200, R"({"data": [{"id": "2"}], "links": {"next": "/loop"}})"});
  qx::ClientOptimade client({server.base()}, 5.0);
  EXPECT_EQ(client.get_id_with_filter("x").value(server.base()), (QStringList{"1", "2"}));
  EXPECT_TRUE(logged(client, "repeats an earlier page"));
}

TEST(OptimadeClient, RefreshAliasesTakesChildDatabasesOfRegistryProviders) {
  LocalServer server;
  const QByteArray b = server.base().toUtf8();
  // The address may be text, with or without a closing slash, or an object with href; an entry
  // with a null address yields no alias.
  server.set("/providers.json", {200, R"({"data": [
      {"id": "alpha", "attributes": {"base_url": ")" +
                                          b + R"(alpha"}},
      {"id": "beta", "attributes": {"base_url": {"href": ")" +
                                          b + R"(beta/"}}},
      {"id": "gone", "attributes": {"base_url": null}}]})"});
  // Child databases are named provider.child, so "main" becomes "alpha.main", but a child with the
  // provider's own id becomes plain "alpha". The root link and the child with an empty address are
  // passed over.
  server.set("/alpha/v1/links", {200, R"({"data": [
      {"id": "main", "attributes": {"link_type": "child", "base_url": ")" +
                                          b + R"(alpha/main/"}},
      {"id": "alpha", "attributes": {"link_type": "child", "base_url": {"href": ")" +
                                          b + R"(alpha/self/"}}},
      {"id": "up", "attributes": {"link_type": "root", "base_url": ")" +
                                          b + R"("}},
      {"id": "empty", "attributes": {"link_type": "child", "base_url": ""}}]})"});
  server.set("/beta/v1/links", {500, "{}"});
  // The refresh replaces the whole table, so "old" is missing from the expected aliases.
  qx::ClientOptimade client(QStringList{}, 5.0, {{"old", "http://old.invalid/"}});
  client.refresh_aliases(server.base() + "providers.json");
  const QMap<QString, QString> expected{{"alpha.main", server.base() + "alpha/main/"},
                                        {"alpha", server.base() + "alpha/self/"}};
  EXPECT_EQ(client.aliases, expected);

  // A registry that cannot be read leaves the aliases of the last good refresh in place and only
  // adds to the log.
  client.refresh_aliases(server.base() + "missing.json");
  EXPECT_EQ(client.aliases, expected);
  EXPECT_TRUE(logged(client, "Could not read the providers registry"));
}

}  // namespace
