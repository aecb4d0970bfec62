#include "tools/bridge-standin/json_document.h"

#include <cstddef>
#include <string>

namespace brenvale::standin {
namespace {

std::string describePlace(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;  // a UTF-8 continuation byte belongs to the character before it
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

result<boost::json::value> parseJsonDocument(std::string_view text) {
  boost::json::stream_parser parser;
  boost::system::error_code ec;
  std::size_t offset = parser.write(text.data(), text.size(), ec);
  if (!ec) {
    parser.finish(ec);
    if (ec) offset = text.size();  // the text ended before the value did
  }
  if (ec) return fail(failure::malformed, ec.message() + " at " + describePlace(text, offset));
  return parser.release();
}

}  // namespace brenvale::standin
