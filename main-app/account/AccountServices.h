#pragma once
// The account and device services behind the dependency registry: each turns a failed request
// into a crash-reporter report and a neutral result, so callers only decide what to show.

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "main-app/account/BackendRequests.h"
#include "platform/core/Expected.h"

namespace cindral {

// The Drive backup service's errors; the account service fails with unableToGetSession when no
// session is cached.
enum class ServiceError { unableToGetSession, unexpectedWebResponse, backupFileResponseEmpty, unableToRecover };
QString toString(ServiceError error);

class UserAccountService {
public:
    // The account's devices, or nothing ("Retrieve Available devices failed with: " is reported).
    QCoro::Task<std::optional<UserDevicesResponse>> availableDevices() const;
    // The same with the failure, so a refusal can be told from a network fault.
    QCoro::Task<RequestResult<UserDevicesResponse>> devices() const;
    // Registers a device; false on failure ("Add device failed with: ").
    QCoro::Task<bool> addDevice(QString id, std::optional<QString> name, std::optional<QString> cloudEmail) const;
    // Updates the entry `queryDeviceId` ("Update device failed with: " on failure).
    QCoro::Task<RequestResult<bool>> updateDevice(QString queryDeviceId, QString bodyDeviceId, std::optional<QString> name,
                                                  std::optional<QString> cloudEmail) const;
};

// The backend answered and refused this Mac's session (401, 403): no network fault, and trying
// again changes nothing.
bool isRefusedSession(const RequestError& error);

class AccountService {
public:
    // Fails with unableToGetSession before any request when no session is cached; otherwise the
    // account, or nothing ("Retrieve account response failed with: ").
    QCoro::Task<platform::Expected<std::optional<AccountResponse>, ServiceError>> account() const;
    // The same for the user id ("User Id response failed with: ").
    QCoro::Task<platform::Expected<std::optional<QString>, ServiceError>> userId() const;
};

struct UserAccountServiceKey {
    using Value = std::shared_ptr<UserAccountService>;
    static Value liveValue() { return std::make_shared<UserAccountService>(); }
    static Value testValue() { return liveValue(); }
};

struct AccountServiceKey {
    using Value = std::shared_ptr<AccountService>;
    static Value liveValue() { return std::make_shared<AccountService>(); }
    static Value testValue() { return liveValue(); }
};

}  // namespace cindral
