#pragma once
// Removing folder trees through descriptors: every folder inside is opened without following a
// link, and a link is removed, never followed, so a tree that changes meanwhile cannot lead the
// removal anywhere outside it.

namespace platform::files {

// Removes everything inside the folder open at `folder`, opening at most `levels` levels of folders
// below it. An entry already gone counts as removed. False when something stays.
bool removeContentsAt(int folder, int levels);

// Removes the entry `name` of the folder open at `parent`: a file or a link, or a folder with
// everything in it (that folder and at most `levels` - 1 levels below it are opened). An entry
// already gone counts as removed. False when something stays.
bool removeTreeAt(int parent, const char* name, int levels);

}  // namespace platform::files
