// The spool, where a door's applications land.
#pragma once

#include <string>

// The spool may belong to the group's account and be shared with its readers: it is made when
// missing (mode 0750) and must be a directory. A symbolic link in its place is refused: in a
// shared directory another user could plant one and have the applications land in a directory
// of theirs. Throws.
void EnsureSpoolDir(const std::string& spool);
