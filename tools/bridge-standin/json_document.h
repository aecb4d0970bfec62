#pragma once

#include <boost/json.hpp>
#include <string_view>

#include "base/error.h"

namespace brenvale::standin {

// Parses one whole JSON document. A text that is not JSON fails with the parser's reason and
// where it stopped, "syntax error at line 3, column 7", so that a hand-edited file can be
// mended; columns count characters, not bytes.
[[nodiscard]] result<boost::json::value> parseJsonDocument(std::string_view text);

}  // namespace brenvale::standin
