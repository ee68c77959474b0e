#pragma once
// Files the jobs make under names of their own and remove when they end. A run killed hard
// (SIGKILL, out of memory, power loss) leaves them: a full plaintext dump among them.

#include <cstdint>
#include <string>
#include <vector>

// The backup's dump (bck<yyyy-mm-dd_hh_nn_ss>.bak) and the temporaries beside an archive
// (<name>.kbk.part-<random tail>, .kbk.tmp, .kbk.tmp.enc; .kbk.part from earlier versions). Never
// an archive under its final name, a damaged archive set aside (.kbk.damaged), or a restore's dump
// (Rbck...bak), which may be kept on purpose or be the only whole copy of an Access file.
bool IsJobLeftoverName(const std::string& fileName);

// Removes from folder the regular files with those names last written before `before`
// (nanoseconds since 1970 UTC: the moment the caller's folder lock was taken, so whoever wrote
// them has ended). Returns the paths removed.
std::vector<std::string> RemoveJobLeftovers(const std::string& folder, int64_t before);
