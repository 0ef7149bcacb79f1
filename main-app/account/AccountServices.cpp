#include "main-app/account/AccountServices.h"

#include "common/logger/Logger.h"
#include "main-app/account/SessionService.h"

namespace cindral {

namespace {

void reportFailure(const char* text, const RequestError& error) {
    common::Logger::capture(reportedError(error), QString::fromUtf8(text) + debugDescription(error));
}

}  // namespace

QString toString(ServiceError error) {
    switch (error) {
    case ServiceError::unableToGetSession: return QStringLiteral("unableToGetSession");
    case ServiceError::unexpectedWebResponse: return QStringLiteral("unexpectedWebResponse");
    case ServiceError::backupFileResponseEmpty: return QStringLiteral("backupFileResponseEmpty");
    case ServiceError::unableToRecover: return QStringLiteral("unableToRecover");
    }
    return {};
}

QCoro::Task<RequestResult<UserDevicesResponse>> UserAccountService::devices() const {
    auto pending = send(UserAvailableDevicesRequest{});
    auto result = co_await std::move(pending);
    if (!result) reportFailure("Retrieve Available devices failed with: ", result.error());
    co_return result;
}

QCoro::Task<std::optional<UserDevicesResponse>> UserAccountService::availableDevices() const {
    auto asking = devices();
    auto result = co_await std::move(asking);
    if (!result) co_return std::nullopt;
    co_return std::move(*result);
}

bool isRefusedSession(const RequestError& error) {
    return error.kind == RequestError::Kind::requestFailed && (error.statusCode == 401 || error.statusCode == 403);
}

QCoro::Task<bool> UserAccountService::addDevice(QString id, std::optional<QString> name,
                                                std::optional<QString> cloudEmail) const {
    auto pending = send(UserDeviceRequest{id, name, cloudEmail});
    auto result = co_await std::move(pending);
    if (!result) {
        reportFailure("Add device failed with: ", result.error());
        co_return false;
    }
    co_return *result;
}

QCoro::Task<RequestResult<bool>> UserAccountService::updateDevice(QString queryDeviceId, QString bodyDeviceId,
                                                                  std::optional<QString> name,
                                                                  std::optional<QString> cloudEmail) const {
    auto pending = send(UpdateUserDeviceRequest{queryDeviceId, bodyDeviceId, name, cloudEmail});
    auto result = co_await std::move(pending);
    if (!result) reportFailure("Update device failed with: ", result.error());
    co_return result;
}

QCoro::Task<platform::Expected<std::optional<AccountResponse>, ServiceError>> AccountService::account() const {
    const auto session = SessionService::session();
    if (!session) co_return platform::unexpected(ServiceError::unableToGetSession);
    auto pending = send(AccountRequest{session->authToken});
    auto result = co_await std::move(pending);
    if (!result) {
        reportFailure("Retrieve account response failed with: ", result.error());
        co_return std::optional<AccountResponse>{};
    }
    co_return std::optional<AccountResponse>{std::move(*result)};
}

QCoro::Task<platform::Expected<std::optional<QString>, ServiceError>> AccountService::userId() const {
    const auto session = SessionService::session();
    if (!session) co_return platform::unexpected(ServiceError::unableToGetSession);
    auto pending = send(UserIdRequest{session->authToken});
    auto result = co_await std::move(pending);
    if (!result) {
        reportFailure("User Id response failed with: ", result.error());
        co_return std::optional<QString>{};
    }
    co_return std::optional<QString>{std::move(*result)};
}

}  // namespace cindral
