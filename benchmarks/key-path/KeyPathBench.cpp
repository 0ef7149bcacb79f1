// The key path on loopback: the time from ClientConnectionService::requestKey to the key in hand
// when the simulated phone answers at once, over the local road (a ready link to the phone found
// through Avahi) and over the relay (the development backend forwarding /api/message to the phone,
// while the local road finds nothing). Both peers are the real programs, tools/dev-backend and
// tools/phone-sim, as the end-to-end tests start them; discovery is avahi-daemon limited to
// loopback (scripts/services starts it, and a system D-Bus, when they are not running).
//
//   key_path_bench [--requests 100] [--warm-up 3]
//
// Each road first serves the warm-up requests (printed apart, the first one cold), then the
// measured ones, one after another; it prints the median, the 95th percentile (nearest rank), the
// fastest and the slowest. Every answer is checked: the right key, and the road the phone saw.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/phone/Async.h"
#include "main-app/account/JsonCoding.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/KeychainRecords.h"
#include "main-app/account/NetworkAccess.h"
#include "main-app/account/SessionService.h"
#include "main-app/phone/ClientConnectionService.h"
#include "main-app/phone/PhoneAccess.h"
#include "platform/bundle/Bundle.h"
#include "platform/deps/Dependencies.h"
#include "platform/dnssd/ServiceBrowser.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/log/SystemLog.h"
#include "tools/dev-backend/testing/DevBackend.h"
#include "tools/phone-sim/testing/PhoneSim.h"

namespace {

using namespace cindral;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using devbackend::testing::DevBackend;
using phonesim::testing::PhoneSim;
using phonesim::testing::PhoneSimOptions;

constexpr const char* token = "bench-key-path-token";
const QString deviceId = QStringLiteral("4B1E0C7A-92D3-4E58-A6F1-0D8C3B5E7A29");

platform::Bundle cindralBundle() {
    return platform::Bundle(QStringLiteral("/opt/korvi/Cindral.app"),
                            QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.dravik.Cindral")},
                                        {QStringLiteral("CFBundleName"), QStringLiteral("Cindral")},
                                        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
                                        {QStringLiteral("CFBundleVersion"), QStringLiteral("1")},
                                        {QStringLiteral("TeamIdentifierPrefix"), QStringLiteral("ZRWQ3HNV8B.")}});
}

// Runs the event loop until `done` or the time is up; returns done().
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= limit.count()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

struct Figures {
    std::vector<double> warmUpMs;
    std::vector<double> ms;  // the measured requests, in order
    int failures = 0;        // no key, a wrong key, or no answer in time
    int otherRoad = 0;       // requests the phone saw on the other road
};

double percentile(std::vector<double> values, double p) {  // nearest rank
    std::sort(values.begin(), values.end());
    const std::size_t rank = std::size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Bench {
public:
    bool start() {
        QString error;
        if (!backend_.start(&error)) {
            std::fprintf(stderr, "dev-backend did not start: %s\n", qPrintable(error));
            return false;
        }
        setExtraCaCertificateFiles({backend_.caFile()});
        backend_.seedAccount(nlohmann::json{{"token", token}, {"userId", "user-bench"}});
        platform::Bundle::setMain(cindralBundle());
        scope_.set<KeychainBackendKey>(std::make_shared<platform::keychain::InMemoryKeychain>());
        return platform::Dependencies::get<EnvironmentKeychainKey>().simple->storeData(
                   jsonEncoded(URLEnvironment{backend_.host()}), QStringLiteral("environment")) &&
               platform::Dependencies::get<DeviceKeychainKey>().simple->storeData(
                   jsonEncoded(Device{deviceId}), QString::fromLatin1(DeviceKeychain::account));
    }

    // One road: a fresh phone and a fresh service. With `local` the phone publishes its service
    // and the requests start once the link is ready; otherwise the paired name is never published.
    std::optional<Figures> run(bool local, int warmUp, int requests) {
        const QString name =
            phonesim::testing::uniqueServiceName(local ? QStringLiteral("korvi-bench") : QStringLiteral("korvi-absent"));
        PhoneSimOptions options;
        if (local) options.serviceName = name;
        options.backendControlPort = backend_.controlPort();
        options.clients.emplace(deviceId, macKey_.publicKey());
        PhoneSim phone;
        QString error;
        if (!phone.start(options, &error)) {
            std::fprintf(stderr, "phone-sim did not start: %s\n", qPrintable(error));
            return std::nullopt;
        }
        if (!pairWith(phone, name)) {
            std::fprintf(stderr, "the phone's credentials could not be stored\n");
            return std::nullopt;
        }
        auto service = std::make_shared<ClientConnectionService>(makeLivePhoneAccess(), platform::dnssd::avahiServiceBrowserFactory());
        service->restartBonjourBrowser();
        if (local && !waitUntil([&] { return service->isLinkReady() && !phone.events("initialize").empty(); }, 15s)) {
            std::fprintf(stderr, "the link to the published phone did not become ready\n");
            return std::nullopt;
        }

        Figures figures;
        const std::size_t seenBefore = phone.events("request").size();
        for (int i = 0; i < warmUp + requests; ++i) {
            const std::optional<double> ms = requestKey(*service, phone);
            if (!ms) ++figures.failures;
            else if (i < warmUp) figures.warmUpMs.push_back(*ms);
            else figures.ms.push_back(*ms);
        }
        // Which road each request took, as the phone saw it.
        waitUntil([&] { return phone.events("request").size() >= seenBefore + std::size_t(warmUp + requests); }, 5s);
        for (const auto& event : phone.events("request"))
            if (event.value("road", "") != (local ? "link" : "relay")) ++figures.otherRoad;
        service.reset();
        phone.stop();
        return figures;
    }

private:
    bool pairWith(const PhoneSim& phone, const QString& serviceName) {
        SecurityCredentials credentials;
        credentials.authToken = QString::fromLatin1(token);
        credentials.phoneEcdsaPublicKey = phone.keys().signing.publicKey().x963();
        credentials.phoneEcdhPublicKey = phone.keys().agreement.publicKey().x963();
        credentials.localNetworkConfig = common::LocalNetworkConfig{serviceName, QStringLiteral("1234")};
        if (!platform::Dependencies::get<SecurityCredentialsKeychainKey>().simple->storeData(
                jsonEncoded(credentials), QString::fromLatin1(SecurityCredentialsKeychain::account)))
            return false;
        SessionService::setSession(Session{QString::fromLatin1(token), deviceId, macKey_, phone.keys().signing.publicKey(),
                                           phone.keys().agreement.publicKey()});
        return true;
    }

    // Milliseconds from the call to the key in hand; none when no right key came within 30 s.
    std::optional<double> requestKey(ClientConnectionService& service, const PhoneSim& phone) {
        auto key = std::make_shared<std::optional<std::optional<platform::crypto::SymmetricKey>>>();
        auto end = std::make_shared<Clock::time_point>();
        const Clock::time_point begin = Clock::now();
        common::startTask(service.requestKey(CindralMessageType::unlock), [key, end](auto result) {
            *end = Clock::now();
            *key = std::move(result);
        });
        if (!waitUntil([&] { return key->has_value(); }, 30s)) return std::nullopt;
        const auto& got = key->value();
        if (!got || got->bytes().toByteArray() != phone.keys().safeKey) return std::nullopt;
        return std::chrono::duration<double, std::milli>(*end - begin).count();
    }

    DevBackend backend_;
    platform::DependencyScope scope_{platform::DependencyMode::test};
    platform::crypto::P256PrivateKey macKey_ = platform::crypto::P256PrivateKey::generate();
};

void print(const char* road, const Figures& figures) {
    if (figures.ms.empty()) {
        std::printf("%-6s no request got its key\n", road);
        return;
    }
    const auto [fastest, slowest] = std::minmax_element(figures.ms.begin(), figures.ms.end());
    std::printf("%-6s %9zu %10.2f %10.2f %10.2f %10.2f %9d %9d  ", road, figures.ms.size(), median(figures.ms),
                percentile(figures.ms, 95), *fastest, *slowest, figures.failures, figures.otherRoad);
    for (double ms : figures.warmUpMs) std::printf(" %.1f", ms);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    QCoreApplication app(argc, argv);
    int requests = 100, warmUp = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) requests = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--warm-up") == 0 && i + 1 < argc) warmUp = std::max(0, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--requests 100] [--warm-up 3]\n", argv[0]);
            return 2;
        }
    }
    // A system D-Bus and avahi-daemon on loopback only, when they are not running yet.
    if (QProcess::execute(QStringLiteral(KORVI_SERVICES_SCRIPT), {}) != 0 || !platform::dnssd::avahiAvailable()) {
        std::fprintf(stderr, "avahi-daemon is not reachable (scripts/services could not start it)\n");
        return 1;
    }
    platform::log::SystemLog::setSinks({});  // the service's log lines would drown the figures

    Bench bench;
    if (!bench.start()) return 1;
    const auto local = bench.run(true, warmUp, requests);
    const auto relay = bench.run(false, warmUp, requests);
    if (!local || !relay) return 1;

    std::printf("requestKey -> key in hand on loopback, the phone answering at once; milliseconds\n");
    std::printf("%-6s %9s %10s %10s %10s %10s %9s %9s   %s\n", "road", "requests", "median", "p95", "fastest", "slowest",
                "failures", "otherRoad", "warm-up (first cold)");
    print("local", *local);
    print("relay", *relay);
    const bool ok = local->failures == 0 && relay->failures == 0 && local->otherRoad == 0 && relay->otherRoad == 0;
    return ok ? 0 : 1;
}
