#include "installer/screens/VimeoService.h"

#include <QNetworkRequest>
#include <nlohmann/json.hpp>

#include "common/network/NetworkAccess.h"
#include "installer/screens/OverviewVideo.h"
#include "platform/deps/Dependencies.h"

namespace installer {

namespace {

using Json = nlohmann::json;

constexpr int maxAnswerDepth = 16;

struct TooDeep {};

}  // namespace

platform::Expected<VimeoOEmbedResponse, QString> VimeoOEmbedResponse::decode(const QByteArray& body) {
    Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t, Json&) {
        if (depth > maxAnswerDepth) throw TooDeep{};
        return true;
    };
    Json value;
    try {
        value = Json::parse(body.begin(), body.end(), limitDepth);
    } catch (const TooDeep&) {
        return platform::unexpected(QStringLiteral("The answer is nested too deeply"));
    } catch (const Json::parse_error& error) {
        return platform::unexpected(
            QStringLiteral("The data is not valid JSON (at byte %1)").arg(qulonglong(error.byte)));
    }
    if (!value.is_object()) return platform::unexpected(QStringLiteral("The answer is not a JSON object"));
    const auto member = value.find("thumbnail_url");
    if (member == value.end()) return platform::unexpected(QStringLiteral("No value for the key \"thumbnail_url\""));
    if (!member->is_string())
        return platform::unexpected(QStringLiteral("Expected a string for \"thumbnail_url\" but found %1")
                                        .arg(QString::fromLatin1(member->type_name())));
    return VimeoOEmbedResponse{QString::fromStdString(member->get<std::string>())};
}

QCoro::Task<platform::Expected<std::optional<QUrl>, QString>> VimeoService::thumbnailURL(QString videoId) const {
    using Result = platform::Expected<std::optional<QUrl>, QString>;
    if (videoId.isEmpty()) co_return Result(std::nullopt);
    const QUrl address = platform::Dependencies::get<VideoServiceSettingsKey>().oEmbedUrl(videoId);
    if (!address.isValid()) co_return Result(std::nullopt);

    QNetworkRequest request(address);
    common::prepareRequest(request);
    auto pending = common::transfer(request, QByteArrayLiteral("GET"), std::nullopt, {}, maxAnswerBytes);
    auto answer = co_await std::move(pending);
    if (!answer) co_return platform::unexpected(answer.error().description);

    const auto response = VimeoOEmbedResponse::decode(answer->body);
    if (!response) co_return platform::unexpected(response.error());
    const QUrl thumbnail(response->thumbnailUrl, QUrl::StrictMode);
    if (!thumbnail.isValid() || thumbnail.isRelative()) co_return Result(std::nullopt);
    co_return Result(thumbnail);
}

}  // namespace installer
