/*
 * Runs against a reachable avahi-daemon. The first test publishes a service for a loopback TCP
 * server, browses for it, and checks the resolved fields and the added and removed changes. The
 * second checks that another publisher under the same name fails. Without the daemon the tests are
 * skipped, unless KORVI_REQUIRE_AVAHI=1 turns the skip into a failure.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QUuid>
#include <cstdlib>

#include "platform/dnssd/ServiceBrowser.h"
#include "platform/dnssd/ServicePublisher.h"
#include "tests/support/TestSupport.h"

namespace avahi_service_browser_test {  // this file's own names, apart from its unity batch's

namespace {

using namespace platform::dnssd;
using namespace std::chrono_literals;

// Only the exact value 1 makes a missing daemon a failure.
bool requireAvahi() { return qEnvironmentVariableIntValue("KORVI_REQUIRE_AVAHI") == 1; }

// The do/while(0) lets the macro stand as one statement. FAIL() returns from the test, so the skip
// after it runs only when failing is not required.
#define NEED_AVAHI()                                                                              \
    do {                                                                                          \
        if (!avahiAvailable()) {                                                                  \
            if (requireAvahi()) FAIL() << "avahi-daemon is not reachable (run scripts/services)"; \
            GTEST_SKIP() << "avahi-daemon is not reachable";                                      \
        }                                                                                         \
    } while (0)

// Each test publishes under its own name: a removed service is reported only about a second
// after its publisher goes.
QString uniqueName() { return QStringLiteral("korvi-dnssd-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12)); }

// The first result with this name, or nullopt when there is none.
std::optional<ServiceInfo> find(const QList<ServiceInfo>& results, const QString& name) {
    for (const auto& service : results)
        if (service.name == name) return service;
    return std::nullopt;
}

TEST(AvahiServiceBrowser, FindsResolvesAndLosesALoopbackService) {
    NEED_AVAHI();
    QTcpServer server;
    // Port 0 lets the system pick a free port; `serverPort()` then gives the real one to publish.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString name = uniqueName();
    auto publisher = std::make_unique<ServicePublisher>(name, QStringLiteral("_dravik._tcp"), server.serverPort());
    // Waits for registration to settle, then requires success, with the publisher's error text
    // shown otherwise.
    ASSERT_TRUE(testsupport::waitUntil([&] { return publisher->state() != ServicePublisher::State::registering; }))
        << "the publisher did not finish registering";
    ASSERT_EQ(publisher->state(), ServicePublisher::State::established) << publisher->errorText().toStdString();

    auto browser = makeAvahiServiceBrowser();
    std::vector<BrowserState> states;
    QList<ServiceInfo> results;
    std::vector<ServiceChange> ours;
    // Both handlers are set before `start`, so no early callback is lost. Only changes for this
    // test's name are kept, since other services of the type may appear.
    browser->setStateHandler([&](BrowserState state, const std::optional<BrowserError>&) { states.push_back(state); });
    browser->setResultsHandler([&](const QList<ServiceInfo>& now, const QList<ServiceChange>& changes) {
        results = now;
        for (const auto& change : changes)
            if (change.service.name == name) ours.push_back(change);
    });
    browser->start(QStringLiteral("_dravik._tcp"));

    ASSERT_TRUE(testsupport::waitUntil([&] { return find(results, name).has_value(); }, 15s));
    auto service = *find(results, name);
    EXPECT_EQ(service.type, QStringLiteral("_dravik._tcp"));
    EXPECT_EQ(service.address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(service.port, server.serverPort());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), BrowserState::ready);
    // Exactly one change is seen for the name by now: its addition.
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].kind, ServiceChange::Kind::added);
    EXPECT_TRUE(find(browser->results(), name).has_value());

    // Destroying the publisher withdraws the service. The browser must then drop it from the
    // results, with the removal as the second change.
    publisher.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !find(results, name).has_value(); }, 15s));
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[1].kind, ServiceChange::Kind::removed);

    // Cancelling twice must report the cancelled state only once.
    browser->cancel();
    browser->cancel();
    EXPECT_EQ(std::count(states.begin(), states.end(), BrowserState::cancelled), 1);
}

TEST(AvahiServiceBrowser, SecondPublisherOfTheSameNameFails) {
    NEED_AVAHI();
    const QString name = uniqueName();
    ServicePublisher first(name, QStringLiteral("_dravik._tcp"), 40001);
    // The first publisher must be established before the second starts, so the second meets a name
    // already taken and must end up failed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.state() == ServicePublisher::State::established; }));
    ServicePublisher second(name, QStringLiteral("_dravik._tcp"), 40002);
    ASSERT_TRUE(testsupport::waitUntil([&] { return second.state() != ServicePublisher::State::registering; }));
    EXPECT_EQ(second.state(), ServicePublisher::State::failed);
}

}  // namespace

}  // namespace avahi_service_browser_test
