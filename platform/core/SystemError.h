#pragma once
// The system's words for an error it reported (an errno value), as our messages quote them.

#include <QString>
#include <cstring>

namespace platform {

inline QString systemErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

}  // namespace platform
