#pragma once

#include <string>
#include <vector>

namespace brenvale::standin {

struct headerField {
  std::string name;  // as sent
  std::string value;
};

// One request as it arrived: headers in the order received, the body's exact bytes.
struct httpRequest {
  std::string method;
  std::string target;
  unsigned version = 11;  // 10 or 11
  std::vector<headerField> headers;
  std::string body;
};

}  // namespace brenvale::standin
