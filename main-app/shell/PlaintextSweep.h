#pragma once
// Plaintext that a crash or a kill left on disk is removed when Cindral starts, before any safe
// is opened: the private temporary folders beside every user's safe in the documents folder, and
// the copies of opened files.

#include <QString>

namespace cindral {

// Removes the temporary folders left beside the documents folder and each user's safe in it (not
// following links), and everything in `openedFilesDirectory`. Returns how many temporary folders
// went. Either path may be empty (nothing to do there).
int sweepPlaintextLeftovers(const QString& documentsDirectory, const QString& openedFilesDirectory);

}  // namespace cindral
