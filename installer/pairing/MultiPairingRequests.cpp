/*
 * Describes the two multi-pairing requests and decodes their answers. Both decoders parse through
 * parseAnswer, which caps nesting and turns parse errors into Failure. The pairing JSON field
 * readers throw Failure as well. Each decoder catches Failure and any other nlohmann exception and
 * returns the text as the error, so no exception leaves a decoder.
 */
#include "installer/pairing/MultiPairingRequests.h"

#include "common/pairing/PairingJson.h"

namespace installer {

namespace {

using common::pairingjson::Failure;
using Json = nlohmann::json;

// Backend answers are small and flat; deeper nesting than this is not an answer of ours.
constexpr int maxAnswerDepth = 16;

// Parses the whole body. The callback sees each parse event with its current depth, so at depth 17
// the parse stops with a Failure before the deeper value is built.
Json parseAnswer(const QByteArray& body) {
    Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t, Json&) {
        if (depth > maxAnswerDepth) throw Failure(QStringLiteral("The answer is nested too deeply"));
        // Returning true keeps every parsed value; under the nlohmann callback rules, false would
        // drop it from the result.
        return true;
    };
    try {
        return Json::parse(body.begin(), body.end(), limitDepth);
    } catch (const Json::parse_error& error) {
        // error.byte is the position the parser had reached, so the message points at where the
        // body stops being JSON.
        throw Failure(QStringLiteral("The data is not valid JSON (at byte %1)").arg(qulonglong(error.byte)));
    }
}

}  // namespace

platform::Expected<MultiPairingInitializationResponse, QString> MultiPairingInitializationResponse::decode(
    const QByteArray& body) {
    try {
        const Json value = parseAnswer(body);
        // An empty path names the top level in the helpers' error texts; the list decoder passes
        // "[i]" for its elements instead.
        common::pairingjson::requireObject(value, {});
        MultiPairingInitializationResponse response;
        // The optional readers accept an absent token or expiry. Whether a missing one is
        // acceptable is decided by the caller.
        response.pairingToken = common::pairingjson::optionalString(value, "pairingToken", {});
        response.expirationDate = common::pairingjson::optionalString(value, "expirationDate", {});
        return response;
    } catch (const Failure& failure) {
        return platform::unexpected(failure.text());
    } catch (const Json::exception& error) {
        return platform::unexpected(QString::fromUtf8(error.what()));
    }
}

platform::Expected<std::vector<MultiPairingAuthorizedClientResponse>, QString>
MultiPairingAuthorizedClientResponse::decodeList(const QByteArray& body) {
    try {
        const Json value = parseAnswer(body);
        // A top level that is not an array is rejected at once with its JSON type name, for
        // example "object" for {}.
        if (!value.is_array())
            return platform::unexpected(
                QStringLiteral("Expected an array at the top level but found %1").arg(value.type_name()));
        std::vector<MultiPairingAuthorizedClientResponse> list;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // The element's path, such as "[2]", goes to each helper so that its error names the
            // failing element.
            const QString path = QStringLiteral("[%1]").arg(i);
            common::pairingjson::requireObject(value[i], path);
            // An element missing any of the three strings, or holding another type, fails the
            // whole list; no partial list is returned.
            list.push_back({common::pairingjson::requiredString(value[i], "clientId", path),
                            common::pairingjson::requiredString(value[i], "pairingPayload", path),
                            common::pairingjson::requiredString(value[i], "authenticationToken", path)});
        }
        return list;
    } catch (const Failure& failure) {
        return platform::unexpected(failure.text());
    } catch (const Json::exception& error) {
        return platform::unexpected(QString::fromUtf8(error.what()));
    }
}

RequestDescription MultiPairingRequest::description(const InstallerSettings& settings) const {
    // The initialize call carries the settings' anti-forgery token as a header and a JSON body
    // holding only the sealed list's Base64 text.
    return RequestDescription{QStringLiteral("/api/multi-pairing/initialize"),
                              QStringLiteral("POST"),
                              {{QLatin1String(antiForgeryHeader), settings.antiForgeryToken}},
                              Json{{"encryptedPayload", common::pairingjson::toStd(encryptedPayload)}}};
}

RequestDescription MultiParingRetrieveClientsRequest::description(const InstallerSettings& settings) const {
    // The clients fetch sends no body (std::nullopt). The session's pairing token travels in its
    // own header beside the anti-forgery token.
    return RequestDescription{QStringLiteral("/api/multi-pairing/clients"),
                              QStringLiteral("GET"),
                              {{QLatin1String(antiForgeryHeader), settings.antiForgeryToken},
                               {QLatin1String(pairingTokenHeader), pairingToken}},
                              std::nullopt};
}

}  // namespace installer
