#pragma once
// The request layer's error lives in common/network (the installer's requests return it too);
// Cindral's code names it in its own namespace.

#include "common/network/RequestError.h"

namespace cindral {

using common::debugDescription;
using common::redactedDescription;
using common::redactedReportedError;
using common::reportedError;
using common::RequestError;
using common::requestFailedBodyPrefix;

// The form reported for requests to other services than the backend (Google): the case with the
// status and the body's length, or the name of the transfer error; never an address, a token or
// the body itself.
QString redactedDescription(const RequestError& error);
platform::crash::ReportedError redactedReportedError(const RequestError& error);

}  // namespace cindral
