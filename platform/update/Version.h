#pragma once
// Version comparison as appcast feeds expect it. A version is read as runs of digits (compared as
// numbers, so 1.10 is newer than 1.9), runs of other text (compared as text) and separators
// ("." and blanks). A number is newer than text in the same place (1.0.1 > 1.0b), and a version
// that only adds text is older (1.0 > 1.0b1) while one that adds numbers is newer (1.0.1 > 1.0).

#include <QString>

namespace platform::update {

// Negative when `a` is older than `b`, zero when they are the same version, positive when newer.
int compareVersions(const QString& a, const QString& b);

}  // namespace platform::update
