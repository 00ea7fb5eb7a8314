// vantrel-bench ping: start-up must not wait for the install ping. With a
// ping due and an endpoint that never answers (a local port that accepts
// the connection and says nothing, so the TLS handshake never ends), this
// times InstallStats::pingIfNeeded() from call to return, the first call of
// the process (TLS not loaded yet) and the later ones, and the longest
// stretch the main thread then spends in one pass of the event loop while
// the deferred request goes out. Beside it, in a fresh process (--direct 1),
// the same request posted at once on the main thread, as a ping without the
// deferral would.
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/Endpoint.h"
#include "app/InstallStats.h"
#include "bench/bench.h"
#include "bench/gui/GuiBench.h"
#include "platform/Defaults.h"

namespace {

// Accepts connections and never answers.
class SilentServer final : public QTcpServer {
 public:
  int accepted = 0;
  QList<QTcpSocket*> held;

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* s = new QTcpSocket(this);
    s->setSocketDescriptor(descriptor);
    held.push_back(s);
    ++accepted;
  }
};

// Runs the event loop until the server has seen a connection; the longest
// single pass meanwhile, in milliseconds.
double passUntilConnected(const SilentServer& server) {
  double longest = 0;
  bench::Stopwatch limit;
  while (server.accepted == 0 && limit.seconds() < 20) {
    bench::Stopwatch pass;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, pass.ms());
  }
  return longest;
}

int direct() {
  bench::GuiApp app("ping-direct");
  SilentServer server;
  server.listen(QHostAddress::LocalHost);
  platform::Defaults::shared().set("endpointHost", "127.0.0.1:" + std::to_string(server.serverPort()));
  bench::Stopwatch t;
  QNetworkReply* reply = Endpoint::post(*Endpoint::url(QStringLiteral("/dunar/ping")), QJsonObject(), 15000);
  const double ms = t.ms();
  passUntilConnected(server);
  delete reply;
  std::printf("direct_first_ms=%.3f\n", ms);
  return 0;
}

int run(const bench::Args& args) {
  if (args.get("direct")) return direct();
  const int64_t runs = args.getInt("runs", 50);
  if (runs < 2) {
    std::fprintf(stderr, "--runs must be at least 2\n");
    return 2;
  }
  bench::GuiApp app("ping");
  platform::Defaults& store = platform::Defaults::shared();
  store.remove("sendInstallStats");

  std::vector<double> calls;
  double firstPass = 0, longestPass = 0;
  for (int64_t i = 0; i < runs; ++i) {
    // A server of its own for each ping: requests to one host that never
    // answers would queue behind each other.
    SilentServer server;
    server.listen(QHostAddress::LocalHost);
    store.set("endpointHost", "127.0.0.1:" + std::to_string(server.serverPort()));
    store.remove("installPingAt");  // due again
    bench::Stopwatch t;
    InstallStats::pingIfNeeded();
    calls.push_back(t.ms());
    const double pass = passUntilConnected(server);
    if (i == 0) firstPass = pass;
    longestPass = std::max(longestPass, pass);
  }

  // The peer: a fresh process, so its TLS is cold too.
  const std::string out = bench::scratchDir() + "/bench-ping-direct.txt";
  double directMs = -1;
  if (bench::timeProcess({"/proc/self/exe", "ping", "--direct", "1"}, out) >= 0) {
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("direct_first_ms=", 0) == 0) directMs = std::stod(line.substr(16));
  }
  const double first = calls.front();
  std::vector<double> later(calls.begin() + 1, calls.end());
  std::fprintf(stderr,
               "pingIfNeeded: first call %.3f ms, later p50 %.3f ms, max %.3f ms; the deferred request's longest "
               "pass of the event loop: %.2f ms on the first ping, %.2f ms over all; a request posted at once on "
               "the main thread, cold: %.2f ms (%.0fx the first call)\n",
               first, bench::percentile(later, 50), bench::percentile(later, 100), firstPass, longestPass, directMs,
               first > 0 ? directMs / first : 0.0);
  std::printf("first_ms=%.3f p50_ms=%.3f max_ms=%.3f runs=%lld first_pass_ms=%.2f longest_pass_ms=%.2f "
              "direct_first_ms=%.2f\n",
              first, bench::percentile(later, 50), bench::percentile(later, 100), static_cast<long long>(runs),
              firstPass, longestPass, directMs);
  MainQueue::close();
  return 0;
}

bench::Register reg("ping", "[--runs N]", run);

}  // namespace
