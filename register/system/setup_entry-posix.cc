/*
 * Always answers nullopt, without looking at the system at all.
 */
#include "register/system/setup_entry.h"

namespace brenvale::registration {

std::optional<std::filesystem::path> findSetupFolder() { return std::nullopt; }

}  // namespace brenvale::registration
