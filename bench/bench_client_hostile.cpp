// The database client against servers that never stop: an endless answer, an endless CIF, pages
// that always link to one more, and a server that sends one byte a second. Each case runs once with
// the client's default bounds and reports its time, the bytes it kept and the process's peak memory;
// run one case per process (--benchmark_filter) to read each case's own peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QEventLoop>
#include <QTimer>
#include <memory>

#include "qxclient/local_server.h"
#include "qxfunctions/client/client.h"
#include "qxfunctions/client/downloader.h"
#include "qxfunctions/client/optimadeclient.h"

namespace {

using testing_http::Answer;
using testing_http::LocalServer;

const QByteArray kLinks = R"({"meta": {"provider": {"name": "Local"}}, "data": []})";

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

/// Runs the query of the window's client (its default bounds and time-out unless `timeout_s`).
void query(benchmark::State& state, LocalServer& server, double timeout_s = 0.0) {
  QString failure;
  qsizetype found = 0;
  for (auto _ : state) {
    qx::Client client("local", {{"Si", 2}}, {}, {{"local", server.base()}});
    if (timeout_s > 0.0) client.timeout_s = timeout_s;
    try {
      found = client.query().size();
    } catch (const std::exception&) {  // the reason is kept in `failure`
    }
    failure = client.failure;
  }
  state.counters["peak_MB"] = peak_mb();
  state.counters["identifiers"] = static_cast<double>(found);
  state.SetLabel(failure.toStdString());
}

void BM_EndlessAnswer(benchmark::State& state) {
  LocalServer server;
  server.set("/v1/links", {200, kLinks});
  server.set("/v1/structures", {200, R"({"data": [{"id": "1"},)", 0, Answer::Flow::Endless});
  query(state, server);
}
BENCHMARK(BM_EndlessAnswer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_EndlessPages(benchmark::State& state) {
  LocalServer server;
  server.set("/v1/links", {200, kLinks});
  auto served = std::make_shared<int>(0);
  server.set_dynamic("/v1/structures", [&server, served](const QString&) {
    const int page = ++*served;
    const QString next = server.base() + "v1/structures?page=" + QString::number(page);
    return Answer{200, R"({"data": [{"id": ")" + QByteArray::number(page) + R"("}], "links": {"next": ")" +
                           next.toUtf8() + R"("}})"};
  });
  query(state, server);
  state.counters["pages_served"] = *served;
}
BENCHMARK(BM_EndlessPages)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_OneByteASecond(benchmark::State& state) {
  LocalServer server;
  server.set("/v1/links", {200, kLinks});
  server.set("/v1/structures", {200, R"({"data": []})", 1000, Answer::Flow::Drip});
  // The window waits 240 s per request (Cancel ends it at any time); 20 s shows the same shape.
  query(state, server, 20.0);
}
BENCHMARK(BM_OneByteASecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_EndlessCif(benchmark::State& state) {
  LocalServer server;
  server.set("/x.cif", {200, "data_x\n_cell_length_a 5.43\n", 0, Answer::Flow::Endless});
  QString failure;
  for (auto _ : state) {
    qx::DownLoader loader;
    QEventLoop loop;
    QObject::connect(&loader, &qx::DownLoader::failed, &loop, [&](const QString& why) {
      failure = why;
      loop.quit();
    });
    QObject::connect(&loader, &qx::DownLoader::downloaded, &loop, &QEventLoop::quit);
    loader.do_download(QUrl(server.base() + "x.cif"));
    loop.exec();
  }
  state.counters["peak_MB"] = peak_mb();
  state.SetLabel(failure.toStdString());
}
BENCHMARK(BM_EndlessCif)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
