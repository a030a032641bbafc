// Servers that answer without end, page without end, drip, or answer with HTML or an error status:
// the client gives up within its bounds and names the reason.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include "local_server.h"
#include "qxfunctions/client/client.h"
#include "qxfunctions/client/downloader.h"
#include "qxfunctions/client/optimadeclient.h"

using testing_http::Answer;
using testing_http::LocalServer;

namespace {

// Sets misbehaving servers against the OPTIMADE query and the file download and checks that both
// end early with a named reason. Each test starts a LocalServer in its own thread, so answers go
// out only while the client or a signal spy runs the event loop. The links answer stays valid
// throughout, because a provider must pass validation before its structures are queried.
const QByteArray kLinks = R"({"meta": {"provider": {"name": "Local"}}, "data": []})";

struct Hostile {
  const char* name;
  // Prepares the fresh server of one case; registering nothing leaves LocalServer's own 404
  // answer.
  std::function<void(LocalServer&)> serve;
  qx::OptimadeBounds bounds;
  const char* reason;
};

qx::OptimadeBounds bounds(qint64 bytes, int pages, double deadline_s) {
  qx::OptimadeBounds b;
  b.max_body_bytes = bytes;
  b.max_pages = pages;
  b.deadline_s = deadline_s;
  return b;
}

TEST(HostileServer, QueryEndsWithinItsBoundsAndNamesTheReason) {
  // Each case sets the limit it should meet and leaves the others wide. The dripping body has 12
  // bytes, so at one byte a second it could not be complete within its deadline of 1 second.
  const Hostile cases[] = {
      {"endless answer",
       [](LocalServer& s) {
         s.set("/v1/structures", {200, R"({"data": [{"id": "1"},)", 0, Answer::Flow::Endless});
       },
       bounds(8LL * 1024 * 1024, 100, 30), "the answer is larger than 8 MB"},
      {"pages without end",
       [](LocalServer& s) {
         // Shared, because the handler outlives this function. Counting up makes each next link
         // new (page=1, page=2 and so on), so the page limit has to end the query and not the
         // check for repeated pages.
         auto served = std::make_shared<int>(0);
         s.set_dynamic("/v1/structures", [&s, served](const QString&) {
           const QString next = s.base() + "v1/structures?page=" + QString::number(++*served);
           return Answer{200, R"({"data": [{"id": "1"}], "links": {"next": ")" + next.toUtf8() + R"("}})"};
         });
       },
       bounds(1024 * 1024, 25, 30), "too many pages: the answer goes on past 25 pages"},
      {"one byte a second",
       [](LocalServer& s) {
         s.set("/v1/structures", {200, R"({"data": []})", 1000, Answer::Flow::Drip});
       },
       bounds(1024 * 1024, 100, 1.0), "timed out"},
      {"HTML answer",
       [](LocalServer& s) {
         // The status is 200, so the failure has to come from the content of the answer.
         Answer html{200, "<html><body>maintenance</body></html>"};
         html.content_type = "text/html";
         s.set("/v1/structures", html);
       },
       bounds(1024 * 1024, 100, 30), "not JSON"},
      {"HTTP 404", [](LocalServer&) {}, bounds(1024 * 1024, 100, 30), "HTTP status 404"},
      {"HTTP 503",
       [](LocalServer& s) {
         s.set("/v1/structures", {503, "busy"});
       },
       bounds(1024 * 1024, 100, 30), "HTTP status 503"},
  };
  for (const Hostile& c : cases) {
    LocalServer server;
    server.set("/v1/links", {200, kLinks});
    c.serve(server);
    QElapsedTimer clock;
    clock.start();
    qx::ClientOptimade client({server.base()}, 60.0, qx::ClientOptimade::default_aliases(), c.bounds);
    // Without a validated provider the empty result below would prove nothing about the structures
    // request.
    ASSERT_EQ(client.resources.size(), 1u) << c.name;
    EXPECT_TRUE(client.get_id_with_filter("").isEmpty()) << c.name;
    EXPECT_TRUE(client.failure.contains(c.reason)) << c.name << ": " << client.failure.toStdString();
    // Below the 30 second deadline of most cases, so those must end by their own reason and not by
    // running out of time.
    EXPECT_LT(clock.elapsed(), 20000) << c.name;
  }
}

TEST(HostileServer, CancelEndsAQueryThatWaitsForADrippingServer) {
  LocalServer server;
  server.set("/v1/links", {200, kLinks});
  server.set("/v1/structures", {200, R"({"data": []})", 1000, Answer::Flow::Drip});
  bool cancelled = false;
  // Fires from the event loop that the query runs while it waits, so no second thread is needed.
  QTimer::singleShot(300, [&] { cancelled = true; });
  QStringList terminal;
  qx::Client client("local", {{"Si", 2}}, [&](const QString& t) { terminal << t; },
                    {{"local", server.base()}});
  // Far beyond the 5 seconds allowed below, so the time-out cannot be what ends the query.
  client.timeout_s = 240;
  client.bounds.cancelled = [&] { return cancelled; };
  QElapsedTimer clock;
  clock.start();
  EXPECT_THROW(client.query(), std::runtime_error);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(client.failure, "cancelled");
  EXPECT_FALSE(terminal.contains("Download complete\n"));
}

TEST(HostileServer, EndlessCifIsAbortedPastItsCap) {
  LocalServer server;
  server.set("/x.cif", {200, "data_x\n", 0, Answer::Flow::Endless});
  qx::DownLoader loader;
  // 4 x 1048576 bytes, reported as 4 MB; the server never announces a length, so the cap must act
  // on the bytes received.
  loader.max_bytes = 4LL * 1024 * 1024;
  QSignalSpy failed(&loader, &qx::DownLoader::failed);
  QSignalSpy done(&loader, &qx::DownLoader::downloaded);
  loader.do_download(QUrl(server.base() + "x.cif"));
  ASSERT_TRUE(failed.wait(10000));
  EXPECT_EQ(failed.at(0).at(0).toString(), "the file is larger than 4 MB");
  EXPECT_EQ(done.count(), 0);
  // What came in before the cap was reached is not kept as a partial file.
  EXPECT_TRUE(loader.get_data().isEmpty());
}

}  // namespace
