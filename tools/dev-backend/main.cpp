// dev-backend: the backend API on 127.0.0.1 over TLS, with a control port for tests.
//
//   dev-backend --cert-out <file.pem> [--port N] [--control-port N]
//
// Writes its self-signed certificate to the given file (clients add it as an extra trusted CA),
// prints "READY https=<port> control=<port>" when both servers listen, and exits when standard
// input closes or on SIGTERM/SIGINT.

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "tools/dev-backend/BackendState.h"
#include "tools/dev-backend/Certificate.h"
#include "tools/dev-backend/Endpoints.h"

using namespace devbackend;

namespace {

constexpr const char* loopback = "127.0.0.1";

// Records the request, then answers it as a matching rule says or with the endpoint's handler.
// Runs inside the route handler, so the request's body has been read in full.
void serve(const httplib::Request& request, httplib::Response& response, BackendState& state, const Handler& handler) {
    std::optional<ResponseRule> rule;
    {
        RecordedRequest recorded{request.method, request.path, {}, {}, {}, request.body};
        const auto mark = request.target.find('?');
        recorded.rawPath = request.target.substr(0, mark);
        if (mark != std::string::npos) recorded.query = request.target.substr(mark + 1);
        for (const auto& [name, value] : request.headers) {
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
            recorded.headers.emplace_back(name, value);
        }
        std::lock_guard lock(state.mutex);
        state.requests.push_back(std::move(recorded));
        rule = state.takeRule(request.method, request.path);
    }
    if (rule && rule->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule->delayMs));
    if (rule && (rule->drop || rule->dropAnswer)) {
        // The request takes effect first when only its answer is lost.
        if (rule->dropAnswer) {
            handler(request, response, state);
            response.body.clear();
            response.headers.clear();
        }
        // Headers go out, then the connection closes before the promised body.
        response.status = 200;
        response.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (rule && rule->status) {
        response.status = *rule->status;
        // Informational, 204 and 304 answers carry no body in HTTP; the connection is not reused.
        const bool bodiless = *rule->status < 200 || *rule->status == 204 || *rule->status == 304;
        response.set_content(bodiless ? std::string() : rule->body, rule->contentType.c_str());
        for (const auto& [name, value] : rule->headers) response.set_header(name, value);
        if (bodiless) response.set_header("Connection", "close");
        return;
    }
    handler(request, response, state);
    if (rule && rule->truncate) response.body.resize(response.body.size() / 2);
}

void notFound(const httplib::Request&, httplib::Response& response, BackendState&) {
    sendJson(response, 404, Json{{"error", "not found"}});
}

void install(httplib::Server& server, std::vector<Endpoint> endpoints, BackendState& state, bool withRules) {
    if (withRules)
        for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) endpoints.push_back({method, ".*", notFound});
    for (const Endpoint& endpoint : endpoints) {
        auto handler = [&state, withRules, h = endpoint.handler](const httplib::Request& request, httplib::Response& response) {
            // A handler that meets a body of the wrong form answers 400 instead of ending the program.
            try {
                if (withRules)
                    serve(request, response, state, h);
                else
                    h(request, response, state);
            } catch (const Json::exception& error) {
                sendJson(response, 400, Json{{"error", error.what()}});
            } catch (const std::exception& error) {
                sendJson(response, 500, Json{{"error", error.what()}});
            }
        };
        if (endpoint.method == "GET") server.Get(endpoint.pattern, handler);
        else if (endpoint.method == "POST") server.Post(endpoint.pattern, handler);
        else if (endpoint.method == "PUT") server.Put(endpoint.pattern, handler);
        else if (endpoint.method == "DELETE") server.Delete(endpoint.pattern, handler);
        else if (endpoint.method == "PATCH") server.Patch(endpoint.pattern, handler);
    }
}

int argumentValue(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

const char* argumentText(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return nullptr;
}

int bind(httplib::Server& server, int port) {
    if (port == 0) return server.bind_to_any_port(loopback);
    return server.bind_to_port(loopback, port) ? port : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* certOut = argumentText(argc, argv, "--cert-out");
    if (!certOut) {
        std::cerr << "usage: dev-backend --cert-out <file.pem> [--port N] [--control-port N]\n";
        return 2;
    }

    // SIGTERM and SIGINT are taken by a waiting thread; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Identity identity = makeSelfSignedIdentity();
    {
        std::ofstream pem(certOut, std::ios::trunc);
        pem << certificatePem(identity);
        if (!pem) {
            std::cerr << "dev-backend: cannot write " << certOut << "\n";
            return 1;
        }
    }

    BackendState state;
    httplib::SSLServer api(identity.certificate.get(), identity.key.get());
    httplib::Server control;
    if (!api.is_valid()) {
        std::cerr << "dev-backend: TLS setup failed\n";
        return 1;
    }
    api.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Answers go out at once: a response's header and body are two writes, and the body must not
    // wait for the client's delayed acknowledgement of the header.
    api.set_tcp_nodelay(true);
    api.set_keep_alive_max_count(1000);  // Drive clients send many small requests in a row
    control.new_task_queue = [] { return new httplib::ThreadPool(4); };
    install(api, apiEndpoints(), state, /*withRules=*/true);
    install(control, controlEndpoints(), state, /*withRules=*/false);

    const int apiPort = bind(api, argumentValue(argc, argv, "--port", 0));
    const int controlPort = bind(control, argumentValue(argc, argv, "--control-port", 0));
    if (apiPort <= 0 || controlPort <= 0) {
        std::cerr << "dev-backend: cannot listen on " << loopback << "\n";
        return 1;
    }

    std::thread apiThread([&] { api.listen_after_bind(); });
    std::thread controlThread([&] { control.listen_after_bind(); });
    while (!api.is_running() || !control.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::cout << "READY https=" << apiPort << " control=" << controlPort << std::endl;

    std::thread stdinWatcher([&] {
        char buffer[256];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        kill(getpid(), SIGTERM);
    });
    stdinWatcher.detach();
    int received = 0;
    sigwait(&stopSignals, &received);
    // Nothing is kept, so there is nothing to finish: open keep-alive connections are not waited for.
    std::fflush(nullptr);
    _exit(0);
}
