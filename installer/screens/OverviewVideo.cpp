#include "installer/screens/OverviewVideo.h"

#include <QLocale>
#include <array>

namespace installer {

namespace {

// One row per video: the ids of the es, fr, de, pt, ru and default versions.
constexpr std::array<std::array<const char*, 6>, 3> videoIds = {{
    {"1043817301", "1043817329", "1043817352", "1043817388", "1043817410", "1043817265"},
    {"1043820117", "1043820146", "1043820173", "1043820195", "1043820228", "1043820089"},
    {"1043822514", "1043822537", "1043822569", "1043822590", "1043822618", "1043822482"},
}};

constexpr std::array<const char*, 5> languageColumns = {"es", "fr", "de", "pt", "ru"};

QString withoutTrailingSlash(const QUrl& url) {
    QString text = url.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

}  // namespace

QString rawValue(OverviewVideo video) {
    switch (video) {
        case OverviewVideo::oneMinuteOverview:
            return QStringLiteral("oneMinuteOverview");
        case OverviewVideo::howToUseCindral:
            return QStringLiteral("howToUseCindral");
        case OverviewVideo::howToUseKorvi:
            return QStringLiteral("howToUseKorvi");
    }
    return {};
}

std::optional<OverviewVideo> overviewVideoFromRaw(const QString& raw) {
    for (OverviewVideo video :
         {OverviewVideo::oneMinuteOverview, OverviewVideo::howToUseCindral, OverviewVideo::howToUseKorvi})
        if (rawValue(video) == raw) return video;
    return std::nullopt;
}

QString videoId(OverviewVideo video, const QString& languageCode) {
    const auto& row = videoIds.at(static_cast<std::size_t>(video));
    for (std::size_t column = 0; column < languageColumns.size(); ++column)
        if (languageCode == QLatin1String(languageColumns[column])) return QString::fromLatin1(row[column]);
    return QString::fromLatin1(row.back());
}

QString videoId(OverviewVideo video) { return videoId(video, currentLanguageCode()); }

QString currentLanguageCode() {
    const QLocale::Language language = QLocale().language();
    if (language == QLocale::AnyLanguage || language == QLocale::C) return QStringLiteral("en");
    const QString code = QLocale::languageToCode(language, QLocale::ISO639Part1);
    return code.isEmpty() ? QStringLiteral("en") : code;
}

VideoServiceSettings VideoServiceSettings::live() {
    return VideoServiceSettings{QUrl(QStringLiteral("https://vimeo.com")),
                                QUrl(QStringLiteral("https://player.vimeo.com"))};
}

QUrl VideoServiceSettings::oEmbedUrl(const QString& videoId) const {
    const QString service = withoutTrailingSlash(serviceUrl);
    return QUrl(service + QStringLiteral("/api/oembed.json?url=") + service + QLatin1Char('/') + videoId);
}

QUrl VideoServiceSettings::playerPage(const QString& videoId) const {
    return QUrl(withoutTrailingSlash(playerUrl) + QStringLiteral("/video/") + videoId);
}

}  // namespace installer
