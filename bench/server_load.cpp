// Load on the game server: the pimloria_server program runs in a second
// process on a free loopback port with a fresh database; one player is
// registered, then every iteration opens N keep-alive connections and posts
// signed "item/get_item.php" requests (each writes a deal to the database)
// over them, as fast as the answers come, until kRequests are answered.
// Reported per N (1, 16, 64, 256): requests_per_second, p50_ms and p99_ms
// of the answers' round trips, unanswered (connections left without an
// answer for kAnswerWait at least once) and failures (requests without a
// good answer).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "multipart.h"
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

constexpr int kRequests = 20000;  // per iteration
// A connection the server leaves this long without an answer counts as unanswered.
constexpr std::chrono::seconds kAnswerWait{1};
const std::string kBoundary = "MPFD-0123456789abcdef0123456789abcdef01234567";

struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    std::filesystem::path dir;
    std::string uid;
    std::string token;
};
ServerProcess g_server;

std::string serverBinary() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pimloria_server").string();
}

bool startServer() {
    char pattern[] = "/tmp/pimloria-bench-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    g_server.dir = pattern;
    const std::string binary = serverBinary();
    const std::string db = (g_server.dir / "bench.sqlite").string();
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {binary, "--port", "0", "--db", db};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&g_server.pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        std::cerr << "cannot start " << binary << "\n";
        close(out[0]);
        return false;
    }
    // "listening on http://127.0.0.1:N/side/pimloria/"
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) {
        std::cerr << "unexpected server output: " << line << "\n";
        return false;
    }
    g_server.port = std::atoi(line.c_str() + prefix.size());

    httplib::Client client("127.0.0.1", g_server.port);
    auto res = client.Post("/side/pimloria/user/register.php",
                           gameserver::Multipart::build(kBoundary, {{"platform", "Android"}, {"app_ver", "1"}}),
                           "multipart/form-data; boundary=" + kBoundary);
    if (!res || res->status != 200) return false;
    auto profile = nlohmann::json::parse(res->body)["profile"];
    g_server.uid = profile["uid"];
    g_server.token = profile["token"];
    return true;
}

void stopServer() {
    if (g_server.pid > 0) {
        kill(g_server.pid, SIGTERM);
        int status = 0;
        waitpid(g_server.pid, &status, 0);
    }
    std::error_code ec;
    if (!g_server.dir.empty()) std::filesystem::remove_all(g_server.dir, ec);
}

// Processor time the server process has used so far, in seconds.
double serverCpuSeconds() {
    std::ifstream stat("/proc/" + std::to_string(g_server.pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// `rate` 0: each connection posts its next request as soon as the answer
// comes (the most the server can do); otherwise the requests are spread
// evenly at `rate` a second over the connections, and a round trip counts
// from the moment its request was due, so an answer late because the
// server fell behind counts as late.
void runGetItem(benchmark::State& state, int connections, double rate) {
    const std::string body = gameserver::Multipart::build(
        kBoundary, {{"token", g_server.token}, {"uid", g_server.uid}, {"product_id", "2"}});
    const std::string type = "multipart/form-data; boundary=" + kBoundary;
    std::atomic<int> failures{0};
    int unanswered = 0;
    std::int64_t answered = 0;
    std::vector<double> latencies;  // ms
    double seconds = 0;
    const double cpuBefore = serverCpuSeconds();
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::vector<double>> perThread(static_cast<std::size_t>(connections));
        std::vector<int> answersOf(static_cast<std::size_t>(connections), 0);
        std::vector<char> leftWaiting(static_cast<std::size_t>(connections), 0);
        std::vector<std::thread> threads;
        std::chrono::steady_clock::time_point begin;
        for (int t = 0; t < connections; ++t) {
            threads.emplace_back([&, t] {
                httplib::Client client("127.0.0.1", g_server.port);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                client.set_read_timeout(kAnswerWait);
                auto& mine = perThread[static_cast<std::size_t>(t)];
                mine.reserve(static_cast<std::size_t>(kRequests / connections + 16));
                ++ready;
                while (!go) std::this_thread::yield();
                for (int k; (k = next.fetch_add(1)) < kRequests;) {
                    auto start = std::chrono::steady_clock::now();
                    if (rate > 0) {
                        start = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(k / rate));
                        std::this_thread::sleep_until(start);
                    }
                    auto res = client.Post("/side/pimloria/item/get_item.php", body, type);
                    auto end = std::chrono::steady_clock::now();
                    if (!res || res->status != 200 || res->body.find("deal_token") == std::string::npos) {
                        if (!res) leftWaiting[static_cast<std::size_t>(t)] = 1;
                        ++failures;
                        continue;
                    }
                    ++answersOf[static_cast<std::size_t>(t)];
                    mine.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                }
            });
        }
        while (ready < connections) std::this_thread::yield();
        auto start = std::chrono::steady_clock::now();
        begin = start;
        go = true;
        for (auto& th : threads) th.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int unansweredNow = 0;
        for (int t = 0; t < connections; ++t) {
            if (answersOf[static_cast<std::size_t>(t)] == 0 || leftWaiting[static_cast<std::size_t>(t)]) ++unansweredNow;
            answered += answersOf[static_cast<std::size_t>(t)];
            latencies.insert(latencies.end(), perThread[static_cast<std::size_t>(t)].begin(),
                             perThread[static_cast<std::size_t>(t)].end());
        }
        unanswered = std::max(unanswered, unansweredNow);  // of one iteration's connections
    }
    const double cpu = serverCpuSeconds() - cpuBefore;
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        if (latencies.empty()) return 0.0;
        return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
    };
    state.counters["requests_per_second"] = seconds > 0 ? static_cast<double>(answered) / seconds : 0;
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["unanswered"] = unanswered;
    state.counters["failures"] = failures.load();
    state.counters["server_cores"] = seconds > 0 ? cpu / seconds : 0;
}
void BM_GetItem(benchmark::State& state) { runGetItem(state, static_cast<int>(state.range(0)), 0); }
BENCHMARK(BM_GetItem)->ArgName("connections")->Arg(1)->Arg(16)->Arg(64)->Arg(256)
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Round trips at 10,000 requests a second.
void BM_GetItemAt10000PerSecond(benchmark::State& state) {
    runGetItem(state, static_cast<int>(state.range(0)), 10000);
}
BENCHMARK(BM_GetItemAt10000PerSecond)->ArgName("connections")->Arg(16)->Arg(64)->Arg(256)
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!startServer()) {
        stopServer();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopServer();
    return 0;
}
