// Element marks to filter, CIF addresses of a query, and identifiers that cannot name files.
#include <gtest/gtest.h>

#include "local_server.h"
#include "qxfunctions/client/client.h"

using testing_http::LocalServer;

namespace {

// Checks how qx::Client turns element marks into a filter, runs the query and composes the
// addresses of the CIF files, and which identifiers are refused as file names. The filter and file
// name tests need no server. The query tests point an alias at a LocalServer with canned answers,
// call get_urls() and then compare the addresses, the terminal messages passed to the callback and
// the reason of a failure.
TEST(OptimadeFilter, RequiredAndExcludedElements) {
  struct Case {
    // Mark 2 requires an element, 0 excludes it and 1 leaves it out of the filter: with Fe 2, Ti 1
    // only Fe is named, and with Ti 1 alone the filter is empty. QMap keeps its keys sorted, so
    // the expected element lists are alphabetical.
    QMap<QString, int> marks;
    QString filter;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"Ti", 1}}, ""},
      {{{"Fe", 2}, {"O", 2}, {"Ti", 1}, {"Al", 0}, {"Si", 0}},
       R"((elements HAS ALL "Fe", "O") AND NOT (elements HAS ANY "Al", "Si"))"},
      {{{"Fe", 2}, {"Ti", 1}}, R"((elements HAS ALL "Fe"))"},
      {{{"Al", 0}}, R"(NOT (elements HAS ANY "Al"))"},
  };
  for (const Case& c : cases) EXPECT_EQ(qx::Client("cod", c.marks).build_custom_optimade_filter(), c.filter);
}

TEST(OptimadeFilter, BadMarksAreRefused) {
  // Written out instead of EXPECT_THROW because the message is compared too; FAIL() catches the
  // case where nothing is thrown.
  try {
    qx::Client("cod", {{"Fe", 3}}).build_custom_optimade_filter();
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Error, element in selection does not have a status");
  }
  // Element names end up between quotes in the filter, so a quote or bracket in a key could change
  // the meaning of the query. Lower case and empty keys are no element symbols either.
  for (const char* key : {"Fe\"", "fe", "", "Fe) OR (x"})
    EXPECT_THROW(qx::Client("cod", {{key, 2}}).build_custom_optimade_filter(), std::invalid_argument) << key;
}

TEST(CifFileNames, AliasPrefixForCodAndUnsafeIdentifiersRefused) {
  // A bare COD number gets the alias in front, while "mp-149" already carries its prefix and is
  // not doubled.
  EXPECT_EQ(qx::cif_file_name("cod", "1000041").value_or(""), "cod-1000041.cif");
  EXPECT_EQ(qx::cif_file_name("mp", "mp-149").value_or(""), "mp-149.cif");
  // Covers path separators, the parent folder, an empty name, a drive colon and control
  // characters. The last one is assembled from pieces because a string literal would end at the
  // NUL character.
  for (const QString& id : {QString("../x"), QString("a/b"), QString("a\\b"), QString(".."), QString(""),
                            QString("c:x"), QString("a\nb"), QString("a") + QChar(0) + "b"})
    EXPECT_FALSE(qx::cif_file_name("cod", id)) << id.toStdString();
}

TEST(OptimadeClientUrls, QueryGivesCifAddressesAndSkipsUnsafeIdentifiers) {
  LocalServer server;
  server.set("/cod/v1/links", {200, R"({"meta": {"provider": {"name": "COD"}}})"});
  // Two usable identifiers surround one that climbs out of its folder and one with a control
  // character, so the test also shows that a refused entry does not end the list.
  server.set(
      "/cod/v1/structures",
      {200,
       R"({"data": [{"id": "1000041"}, {"id": "../../etc/passwd"}, {"id": "9\u0001"}, {"id": "9000"}]})"});
  QStringList terminal;
  qx::Client client("cod", {{"Si", 2}, {"O", 0}}, [&](const QString& t) { terminal.append(t); },
                    {{"cod", server.base() + "cod/"}});
  // The site for CIF files is set apart from the address of the query; the test compares the
  // composed addresses only as text.
  client.cif_sites = {{"cod", "https://cod.example"}};
  const QStringList urls = client.get_urls();
  EXPECT_EQ(urls, (QStringList{"https://cod.example/cod/1000041.cif", "https://cod.example/cod/9000.cif"}));
  EXPECT_EQ(client.identifiers, (QStringList{"1000041", "9000"}));
  EXPECT_EQ(client.skipped, (QStringList{"../../etc/passwd", "9?"}));
  ASSERT_GE(terminal.size(), 4);
  EXPECT_EQ(terminal.mid(0, 4),
            (QStringList{"Connecting to the cod's Optimade API...\n", "Connected...\n",
                         "Downloading materials with the selected filters...\n", "Download complete\n"}));

  qx::Client mp("mp", {});
  mp.cif_sites = {{"mp", "https://mp.example"}};
  EXPECT_EQ(mp.cif_url("mp-149"), "https://mp.example/materials/mp-149/cif?type=symmetrized");
  // A database without a known address gives an empty list and writes nothing. The callback
  // appends to the same terminal list, hence the size taken before the call.
  qx::Client other("icsd", {}, [&](const QString& t) { terminal.append(t); });
  const auto before = terminal.size();
  EXPECT_TRUE(other.get_urls().isEmpty());
  EXPECT_EQ(terminal.size(), before);
}

TEST(OptimadeClientUrls, FailuresSayWhichAndNothingMatchingIsNoFailure) {
  struct Case {
    const char* name;
    QString base;  // empty: the local server's "cod/"
    testing_http::Answer links;
    testing_http::Answer structures;
    const char* reason;  // empty: no failure, no structures
    const char* terminal;
  };
  // An empty Answer fills the place of a request that the case does not reach, for example the
  // search after a failed links request.
  const Case cases[] = {
      {"no server", "http://127.0.0.1:1/", {}, {}, "no answer (", "No connection: no answer ("},
      {"links status", {}, {500, "{}"}, {}, "HTTP status 500", "No connection: HTTP status 500"},
      {"links not JSON",
       {},
       {200, "<html/>"},
       {},
       "the answer is not JSON",
       "No connection: the answer is not"},
      {"search status",
       {},
       {200, R"({"meta": {"provider": {"name": "COD"}}})"},
       {503, "{}"},
       "HTTP status 503",
       "The search failed: HTTP status 503"},
      {"nothing matches",
       {},
       {200, R"({"meta": {"provider": {"name": "COD"}}})"},
       {200, R"({"data": []})"},
       "",
       "The database answered: no structure matches the marked elements\n"},
  };
  for (const Case& c : cases) {
    LocalServer server;
    server.set("/cod/v1/links", c.links);
    server.set("/cod/v1/structures", c.structures);
    QStringList terminal;
    qx::Client client("cod", {{"Si", 2}}, [&](const QString& t) { terminal.append(t); },
                      {{"cod", c.base.isEmpty() ? server.base() + "cod/" : c.base}});
    client.timeout_s = 5;
    QString reason;
    QStringList urls;
    try {
      urls = client.get_urls();
    } catch (const std::runtime_error& e) {
      reason = e.what();
    }
    EXPECT_TRUE(urls.isEmpty()) << c.name;
    // Any text starts with an empty one, so a case that expects no failure has to check that the
    // reason is empty.
    EXPECT_TRUE(QString(c.reason).isEmpty() ? reason.isEmpty() : reason.startsWith(c.reason))
        << c.name << ": " << reason.toStdString();
    EXPECT_TRUE(terminal.join("").contains(c.terminal)) << c.name << ": " << terminal.join("").toStdString();
    EXPECT_FALSE(terminal.join("").contains("Download complete")) << c.name;
    // The expected message tells how far the client came: only a failure of the links request
    // starts with "No connection", and in the other cases "Connected..." must have been printed
    // before.
    const bool connects = !QString(c.terminal).startsWith("No connection");
    EXPECT_EQ(terminal.contains("Connected...\n"), connects) << c.name;
  }
}

}  // namespace
