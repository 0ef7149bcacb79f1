// The overview videos: the version picked for the UI language, the oEmbed lookup of a thumbnail
// against a loopback stand-in of the video service (its request, its answers, its failures), the
// thumbnail model's state, and the player sheet's loading and alert states.
#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/phone/Async.h"
#include "installer/core/InstallerSettings.h"
#include "installer/screens/VideoPlayerState.h"
#include "installer/screens/VideoThumbnailViewModel.h"
#include "tests/installer/pairing/InstallerTestSupport.h"
#include "tests/installer/screens/VideoServer.h"
#include "tests/support/TestSupport.h"

namespace overview_video_test {  // this file's own names, apart from its unity batch's

using installer::OverviewVideo;
using installer::VideoThumbnailViewModel;

namespace {

// Each of the three videos must have its own 10-character id in every one of the five listed
// languages, distinct from its English id; any other code falls back to the English id, including
// "ES" in uppercase, a region tag such as "pt-BR" and the empty string.
TEST(OverviewVideos, PickTheVersionOfTheUiLanguage) {
    // Collects every id seen so that the count at the end proves that no two videos or languages
    // share an id.
    std::set<QString> ids;
    for (OverviewVideo video :
         {OverviewVideo::oneMinuteOverview, OverviewVideo::howToUseCindral, OverviewVideo::howToUseKorvi}) {
        const QString fallback = installer::videoId(video, QStringLiteral("en"));
        for (const char* code : {"es", "fr", "de", "pt", "ru"}) {
            const QString id = installer::videoId(video, QString::fromLatin1(code));
            EXPECT_NE(id, fallback) << code;
            EXPECT_EQ(id.size(), 10);
            ids.insert(id);
        }
        ids.insert(fallback);
        for (const char* other : {"it", "ja", "", "ES", "pt-BR"})
            EXPECT_EQ(installer::videoId(video, QString::fromLatin1(other)), fallback) << other;
    }
    // Three videos times six ids each (five languages plus the fallback) gives 18 only when no id
    // repeats.
    EXPECT_EQ(ids.size(), 18u);

    // Keeps the process-wide default locale so it can be put back at the end and later tests see
    // it unchanged.
    const QLocale previous;
    // A Brazilian Portuguese locale must reduce to the bare language code "pt", the same form
    // videoId takes above.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(installer::currentLanguageCode(), QStringLiteral("pt"));
    // The C locale is expected to read as "en", the code that selects the fallback versions.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(installer::currentLanguageCode(), QStringLiteral("en"));
    QLocale::setDefault(previous);
}

// The trailing slash on the service address must not be doubled: both the oEmbed path and the page
// address in its url parameter join the id with a single slash, and the parameter is expected
// unencoded; the player address gets "/video/" and then the id.
TEST(OverviewVideos, ServiceAddressesAreBuiltFromTheSettings) {
    const installer::VideoServiceSettings settings{QUrl(QStringLiteral("https://video.example/")),
                                                   QUrl(QStringLiteral("https://player.video.example"))};
    EXPECT_EQ(settings.oEmbedUrl(QStringLiteral("1043817265")).toString(),
              QStringLiteral("https://video.example/api/oembed.json?url=https://video.example/1043817265"));
    EXPECT_EQ(settings.playerPage(QStringLiteral("1043817265")).toString(),
              QStringLiteral("https://player.video.example/video/1043817265"));
}

TEST(OverviewVideos, TheProgramsOwnSettingsTakeNoTestSwitch) {
    // Only tests set these, and only the installer's test build takes them: the settings the
    // program that is handed out reads are the built-in ones whatever the environment says.
    const std::pair<const char*, const char*> switches[] = {{"KORVI_VIDEO_SERVICE_URL", "http://127.0.0.1:9"},
                                                            {"KORVI_VIDEO_PLAYER_URL", "http://127.0.0.1:9"},
                                                            {"KORVI_PKEXEC", "/bin/true"}};
    // Holds each variable's earlier value, or nullopt when it was unset, so the loop below can
    // restore it exactly, and unset it again where it was absent.
    std::vector<std::optional<QByteArray>> before;
    for (const auto& [name, value] : switches) {
        before.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        // Every switch points away from its built-in value, so seeing the built-in value below
        // shows that the variable was ignored.
        qputenv(name, value);
    }
    const installer::VideoServiceSettings videos = installer::VideoServiceSettingsKey::liveValue();
    const installer::InstallerSettings settings = installer::InstallerSettingsKey::liveValue();
    // Restores the variables before any check, so a failed expectation cannot leave them set for
    // later tests.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i])
            qputenv(switches[i].first, *before[i]);
        else
            qunsetenv(switches[i].first);
    }
    EXPECT_EQ(videos.serviceUrl, QUrl(QStringLiteral("https://vimeo.com")));
    EXPECT_EQ(videos.playerUrl, QUrl(QStringLiteral("https://player.vimeo.com")));
    EXPECT_EQ(settings.pkexecPath, QStringLiteral("/usr/bin/pkexec"));
}

// Any JSON object whose thumbnail_url is a string decodes, even when the string is empty. A body
// that is not JSON, a missing or non-string field, a top-level array and input nested 40 levels
// deep are all rejected, and each rejection must carry a non-empty error message.
TEST(OverviewVideos, DecodesOnlyAnAnswerWithAThumbnailAddress) {
    struct Case {
        const char* body;
        bool decodes;
    };
    // Forty nested arrays, built at run time rather than written out by hand.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const Case cases[] = {
        {R"({"thumbnail_url":"https://i.example/1.jpg","title":"x","width":640})", true},
        {R"({"thumbnail_url":""})", true},
        {"<html>Not found</html>", false},
        {R"({"title":"x"})", false},
        {R"({"thumbnail_url":42})", false},
        {R"(["thumbnail_url"])", false},
        {deep.c_str(), false},
    };
    for (const Case& c : cases) {
        const auto decoded = installer::VimeoOEmbedResponse::decode(QByteArray(c.body));
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.body;
        if (!decoded) {
            EXPECT_FALSE(decoded.error().isEmpty());
        }
    }
}

// Before each test the fixture starts the loopback server and points the scoped video settings at
// it, so every model built in the test does its lookups there.
class Thumbnails : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test when the server cannot start, before any lookup is
        // tried.
        ASSERT_TRUE(server.start());
        environment.scope.set<installer::VideoServiceSettingsKey>(server.settings());
    }

    installertest::Environment environment;
    installertest::VideoServer server;
};

// Before initialize, the state already holds the title, the subtitle, the id and the player link,
// but no thumbnail. Initialize sends exactly one oEmbed request and, when it succeeds, prints
// nothing.
TEST_F(Thumbnails, AModelLooksItsThumbnailUpOnce) {
    VideoThumbnailViewModel model(QStringLiteral("How to use Korvi?"), OverviewVideo::howToUseKorvi);
    const QString id = installer::videoId(OverviewVideo::howToUseKorvi);
    EXPECT_EQ(model.state().title, QStringLiteral("How to use Korvi?"));
    EXPECT_EQ(model.state().subtitle, QStringLiteral("by Korvi"));
    EXPECT_EQ(model.state().videoLinkId, id);
    EXPECT_EQ(model.state().videoURL, QUrl(server.base().toString() + QStringLiteral("/video/") + id));
    EXPECT_FALSE(model.state().thumbnailURL);

    model.initialize();
    // The lookup is asynchronous, so the test waits for the thumbnail to appear instead of reading
    // the state right after initialize.
    ASSERT_TRUE(testsupport::waitUntil([&] { return model.state().thumbnailURL.has_value(); }));
    EXPECT_EQ(*model.state().thumbnailURL, QUrl(server.base().toString() + QStringLiteral("/thumbs/") + id + ".png"));
    // A single recorded request proves that no second lookup was made; its url parameter is the
    // page address built on the same base.
    EXPECT_EQ(server.requests(),
              QStringList{QStringLiteral("/api/oembed.json?url=") + server.base().toString() + QLatin1Char('/') + id});
    EXPECT_TRUE(environment.console.lines().isEmpty());
}

// A failed lookup leaves the state untouched and emits no stateChanged. An error page and an
// answer without the field each print one line, while a thumbnail_url string that is not a valid
// address is dropped without any output.
TEST_F(Thumbnails, AFailedLookupPrintsOneLineAndChangesNothing) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool printed;
    };
    const Case cases[] = {
        {"an error page", 404, "<html>Not found</html>", true},
        {"no thumbnail", 200, R"({"title":"x"})", true},
        {"a thumbnail that is no address", 200, R"({"thumbnail_url":"::not an address"})", false},
    };
    for (const Case& c : cases) {
        // The server is set up again for each case, and the model and console are fresh, so the
        // counts cover that case alone.
        server.answerOEmbedWith(c.status, c.body);
        environment.console.clear();
        VideoThumbnailViewModel model(QStringLiteral("Korvi app"), OverviewVideo::oneMinuteOverview);
        QSignalSpy changed(&model, &VideoThumbnailViewModel::stateChanged);
        bool done = false;
        // Sending Initialize as a task, rather than calling initialize, gives a completion
        // callback; this lets the test know the lookup has fully ended before it checks that
        // nothing changed.
        common::startTask(model.send(VideoThumbnailViewModel::Initialize{}), [&] { done = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return done; })) << c.name;
        EXPECT_EQ(changed.count(), 0) << c.name;
        EXPECT_FALSE(model.state().thumbnailURL) << c.name;
        const QStringList lines = environment.console.lines();
        if (c.printed) {
            ASSERT_EQ(lines.size(), 1) << c.name;
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Failed to load Vimeo thumbnail: "))) << c.name;
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.name;
        }
    }

    // The service is down.
    environment.scope.set<installer::VideoServiceSettingsKey>(
        {installertest::VideoServer::closedAddress(), installertest::VideoServer::closedAddress()});
    // Once the settings point at a closed address there is no completion to wait on, so the test
    // waits for the first printed line instead.
    environment.console.clear();
    VideoThumbnailViewModel offline(QStringLiteral("Korvi app"), OverviewVideo::oneMinuteOverview);
    offline.initialize();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !environment.console.lines().isEmpty(); }));
    EXPECT_TRUE(environment.console.lines()[0].startsWith(QStringLiteral("Failed to load Vimeo thumbnail: ")));
    EXPECT_FALSE(offline.state().thumbnailURL);
}

// Only a real change emits stateChanged: the second setPlaying(true) changes nothing, so four
// calls yield three signals. None of these actions starts a lookup, as the empty request list at
// the end shows.
TEST_F(Thumbnails, PlayingImageAndHoverAreSetByTheirActions) {
    VideoThumbnailViewModel model(QStringLiteral("Korvi app"), OverviewVideo::oneMinuteOverview);
    QSignalSpy changed(&model, &VideoThumbnailViewModel::stateChanged);
    model.setPlaying(true);
    model.setPlaying(true);
    model.setHovered(true);
    model.setImageLoaded(true);
    EXPECT_TRUE(model.isPlaying());
    EXPECT_TRUE(model.isHovered());
    EXPECT_TRUE(model.imageLoaded());
    EXPECT_EQ(changed.count(), 3);
    model.setPlaying(false);
    EXPECT_FALSE(model.isPlaying());
    EXPECT_TRUE(server.requests().isEmpty());
}

// A new player state starts out loading. A finished navigation ends loading with no alert; a
// failed navigation ends loading and raises the alert, which stays until alertClosed clears it.
TEST(VideoPlayer, LoadsOnceAndAlertsOnFailure) {
    installer::VideoPlayerState loaded;
    EXPECT_TRUE(loaded.isLoading());
    loaded.loadStarted();
    loaded.navigationFinished();
    EXPECT_FALSE(loaded.isLoading());
    EXPECT_FALSE(loaded.showNoInternetAlert());

    installer::VideoPlayerState failed;
    failed.loadStarted();
    failed.navigationFailed();
    EXPECT_FALSE(failed.isLoading());
    EXPECT_TRUE(failed.showNoInternetAlert());
    failed.alertClosed();
    EXPECT_FALSE(failed.showNoInternetAlert());

    // A page that never answers counts as failed once the load timeout has passed.
    installer::VideoPlayerState silent;
    // A 10 ms timeout keeps the wait short; with no navigation call at all, the timeout alone has
    // to end loading and show the alert.
    silent.setLoadTimeoutMs(10);
    silent.loadStarted();
    ASSERT_TRUE(testsupport::waitUntil([&] { return silent.showNoInternetAlert(); }));
    EXPECT_FALSE(silent.isLoading());
}

}  // namespace

}  // namespace overview_video_test
