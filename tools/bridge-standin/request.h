#pragma once

#include <string>
#include <vector>

namespace brenvale::standin {

struct headerField {
  std::string Name;  // as sent
  std::string Value;
};

// One request as it arrived: headers in the order received, the body's exact bytes.
struct httpRequest {
  std::string Method;
  std::string Target;
  unsigned Version = 11;  // 10 or 11
  std::vector<headerField> Headers;
  std::string Body;
};

}  // namespace brenvale::standin
