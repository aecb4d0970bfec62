#pragma once

#include <string>

namespace brenvale::platform {

// Windows only: the system's own sentence for a system error code or a registry status, without
// the closing full stop; "error N" when the system has none. Failures of system calls carry it
// as their text.
std::string windowsErrorText(unsigned long code);

}  // namespace brenvale::platform
