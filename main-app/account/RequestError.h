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

}  // namespace cindral
