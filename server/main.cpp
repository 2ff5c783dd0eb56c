// pimloria_server: the local game server.
//
//   pimloria_server --port N --db FILE [--config FILE] [--host 127.0.0.1]
//                   [--assets DIR] [--store-key KEY] [--public-base URL] [--test-control]
//
// The store key is best given in the environment variable PIMLORIA_STORE_KEY:
// a command line is visible to every user of the machine.

#include "config.h"
#include "database.h"
#include "game_server.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace {

const char* const kUsage =
    "usage: pimloria_server --port N --db FILE [--config FILE] [--host ADDRESS]\n"
    "                       [--assets DIR] [--store-key KEY] [--public-base URL]\n"
    "                       [--test-control]\n"
    "The store key may also come from the environment variable PIMLORIA_STORE_KEY.\n";

// Returns the exit status as well as printing, so main can end with `return fail(...)` wherever a
// check does not hold.
int fail(const std::string& message) {
    std::cerr << "pimloria_server: " << message << "\n";
    return 1;
}

// Accepts decimal digits only, so "+80", "-1" and " 80" give nothing. The length is checked before
// std::stoi so that the conversion cannot overflow: the largest text to reach it is "99999", which
// the range check then refuses. 0 is allowed and asks for any free port.
std::optional<int> parsePort(const std::string& text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    int port = std::stoi(text);
    if (port > 65535) return std::nullopt;
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    gameserver::ServerOptions options;
    // Optional, so that a missing --port can be told from an explicit "--port 0".
    std::optional<int> port;
    std::string configPath;
    std::optional<std::string> storeKey;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures `i` by reference and advances it, so the loop does not read the value again as
        // an argument. Whatever follows is taken, even if it looks like an option: "--db --host"
        // sets the database path to "--host".
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            (void)name;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--test-control") {
            options.testControl = true;
        } else if (arg == "--port" || arg == "--db" || arg == "--config" || arg == "--host" ||
                   arg == "--assets" || arg == "--store-key" || arg == "--public-base") {
            auto v = value(arg.c_str());
            if (!v) return fail(arg + " needs a value\n" + kUsage);
            if (arg == "--port") {
                port = parsePort(*v);
                if (!port) return fail("--port must be a number from 0 to 65535, not '" + *v + "'");
            } else if (arg == "--db") {
                options.databasePath = *v;
            } else if (arg == "--config") {
                configPath = *v;
            } else if (arg == "--host") {
                options.host = *v;
            } else if (arg == "--assets") {
                options.assetsDir = *v;
            } else if (arg == "--public-base") {
                options.publicBase = *v;
            } else {
                // Reached by elimination for --store-key. An option added to the condition above
                // needs its own branch, or its value would end up here as the key.
                storeKey = *v;
            }
        } else {
            return fail("unknown argument '" + arg + "'\n" + kUsage);
        }
    }
    if (!port) return fail(std::string("--port is required\n") + kUsage);
    if (options.databasePath.empty()) return fail(std::string("--db is required\n") + kUsage);
    options.port = *port;
    if (!options.assetsDir.empty() && !std::filesystem::is_directory(options.assetsDir)) {
        return fail("--assets " + options.assetsDir + " is not a folder");
    }
    // An empty key on the command line is an error, while an empty environment variable below
    // counts as unset.
    if (storeKey && storeKey->empty()) return fail("--store-key must not be empty");
    if (!storeKey) {
        if (const char* key = std::getenv("PIMLORIA_STORE_KEY"); key && *key) storeKey = key;
    }
    if (!options.publicBase.empty()) {
        const std::string& b = options.publicBase;
        bool web = b.rfind("http://", 0) == 0 || b.rfind("https://", 0) == 0;
        // Refuses spaces, control characters and every byte outside ASCII. The lambda takes
        // unsigned char so that bytes from 0x80 up do not turn negative.
        bool plain = std::all_of(b.begin(), b.end(), [](unsigned char c) { return c > ' ' && c < 0x7f; });
        if (!web || !plain || b.size() <= std::string("https://").size()) {
            return fail("--public-base must be an http:// or https:// address, not '" + b + "'");
        }
        if (b.back() != '/') options.publicBase += '/';
    }

    gameserver::Config config;
    try {
        // A missing file is only reported here; load is still called with its path.
        if (!configPath.empty() && !std::filesystem::exists(configPath)) {
            std::cerr << "pimloria_server: no config file " << configPath << ", using the defaults\n";
        }
        config = configPath.empty() ? gameserver::Config::defaults() : gameserver::Config::load(configPath);
    } catch (const gameserver::ConfigError& e) {
        return fail(e.what());
    }
    // Done after loading, so a key from the command line or the environment replaces the one in
    // the config.
    if (storeKey) config.storeKey = *storeKey;

    // Stop signals are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the server starts its thread. A thread without this mask could receive
    // SIGTERM and end the process before stop() runs.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed then fails with an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        gameserver::GameServer server(std::move(config), options);
        server.start();
        // Printed after start() because with port 0 the real port is not known earlier. std::endl
        // flushes, so a program reading the output through a pipe sees the address at once.
        std::cout << "listening on " << server.baseUrl() << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    } catch (const gameserver::DatabaseError& e) {
        return fail(e.what());
    } catch (const gameserver::StartError& e) {
        return fail(e.what());
    }
    return 0;
}
