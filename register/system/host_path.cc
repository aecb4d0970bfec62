#include <system_error>

#include "register/system/system.h"

namespace brenvale::registration {

namespace fs = std::filesystem;

result<fs::path> resolveHostPath(const fs::path& given) {
  std::error_code code;
  const fs::path absolute = fs::absolute(given, code);
  if (code)
    return fail(failure::notFound,
                "cannot make " + showPath(given) + " absolute: " + code.message());
  if constexpr (thisFamily != osFamily::windows) {
    const fs::path resolved = fs::weakly_canonical(absolute, code);
    if (!code) return resolved;
  }
  return absolute.lexically_normal();
}

}  // namespace brenvale::registration
