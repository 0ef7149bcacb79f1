#pragma once
// The installer's three overview videos, each in six language versions (Spanish, French, German,
// Portuguese, Russian and a default one), hosted on the video service; and where that service is.
//
//   videoId(howToUseKorvi, "pt")   the Portuguese version's id ("pt-BR" systems included)
//   videoId(howToUseKorvi, "it")   the default version's id

#include <QString>
#include <QUrl>
#include <optional>

namespace installer {

enum class OverviewVideo : quint8 { oneMinuteOverview = 0, howToUseCindral = 1, howToUseKorvi = 2 };

// "oneMinuteOverview", "howToUseCindral", "howToUseKorvi" (what QML names a video by)
QString rawValue(OverviewVideo video);
std::optional<OverviewVideo> overviewVideoFromRaw(const QString& raw);

// The id of the video's version for a language code: "es", "fr", "de", "pt" or "ru" pick that
// language's version (compared exactly), anything else the default one. Ids are 10 decimal digits.
QString videoId(OverviewVideo video, const QString& languageCode);
// The same for the UI language.
QString videoId(OverviewVideo video);
// The UI language's code ("pt" for Portuguese (Brazil)); "en" when the locale names none.
QString currentLanguageCode();

// Where the video service is: its main address (the oEmbed endpoint and the videos' own pages)
// and its player's address. Settings, not constants, so tests point them at a loopback server (the
// installer's test build takes them from KORVI_VIDEO_SERVICE_URL and KORVI_VIDEO_PLAYER_URL).
//
//   serviceUrl  https://vimeo.com
//   playerUrl   https://player.vimeo.com
struct VideoServiceSettings {
    QUrl serviceUrl;
    QUrl playerUrl;

    static VideoServiceSettings live();
    // <service>/api/oembed.json?url=<service>/<id>, the inner address appended as it stands.
    QUrl oEmbedUrl(const QString& videoId) const;
    // <player>/video/<id>
    QUrl playerPage(const QString& videoId) const;
};

struct VideoServiceSettingsKey {
    using Value = VideoServiceSettings;
    static Value liveValue() { return VideoServiceSettings::live(); }
    static Value testValue() { return VideoServiceSettings::live(); }
};

}  // namespace installer
