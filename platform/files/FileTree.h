#pragma once
// Walking and removing folder trees through descriptors: every folder inside is opened without
// following a link, and a link is looked at or removed, never followed, so a tree that changes
// meanwhile cannot lead the walk or the removal anywhere outside it.

#include <sys/stat.h>

#include <functional>

namespace platform::files {

// Whether `accept` takes every entry inside the folder open at `folder`, at any depth: a folder as
// its opened descriptor shows it, anything else (a link itself, not what it leads to) as the folder
// that holds it lists it. At most `levels` levels of folders below it are opened. False at the
// first entry refused, and when a folder cannot be opened or listed or lies deeper.
bool everyEntryAt(int folder, int levels, const std::function<bool(const struct stat&)>& accept);

// Removes everything inside the folder open at `folder`, opening at most `levels` levels of folders
// below it. An entry already gone counts as removed. False when something stays.
bool removeContentsAt(int folder, int levels);

// Removes the entry `name` of the folder open at `parent`: a file or a link, or a folder with
// everything in it (that folder and at most `levels` - 1 levels below it are opened). An entry
// already gone counts as removed. False when something stays.
bool removeTreeAt(int parent, const char* name, int levels);

}  // namespace platform::files
