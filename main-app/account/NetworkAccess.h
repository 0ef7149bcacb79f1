#pragma once
// The HTTPS plumbing of the backend clients lives in common/network (the installer uses it too);
// Cindral's code names it in its own namespace. Google's token endpoint is Cindral's alone.

#include <QString>

#include "common/network/NetworkAccess.h"

namespace cindral {

using common::backendUrl;
using common::extraCaCertificates;
using common::HttpAnswer;
using common::networkAccessManager;
using common::prepareRequest;
using common::productionHost;
using common::RequestCancellation;
using common::setExtraCaCertificateFiles;
using common::transfer;
using common::TransferError;

// Google's OAuth 2.0 token endpoint, where the refresh token and the client id are posted: the
// bundle's Info.plist key "GoogleTokenURL", else Google's own address. The release program takes it
// from nowhere else; the test build may put another address into its bundle's keys (the
// development backend serves one on 127.0.0.1).
QString googleTokenAddress();

}  // namespace cindral
