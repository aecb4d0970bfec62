/*
 * Makes the token, checks its form, and compares and masks Authorization values. Both
 * tokenAccepted and maskAuthorization rely on isBearer, so a value is masked as the token exactly
 * when it would match. The comparison is case-sensitive, scheme included; only the field's name
 * may vary in case.
 */
#include "tools/bridge-standin/token.h"

#include <random>

#include "tools/bridge-standin/text.h"

namespace brenvale::standin {

namespace {

bool isBearer(std::string_view value, std::string_view token) {
  constexpr std::string_view scheme = "Bearer ";
  return value.size() == scheme.size() + token.size() && value.starts_with(scheme) &&
         value.substr(scheme.size()) == token;
}

}  // namespace

bool isWellFormedToken(std::string_view text) {
  if (text.size() != tokenLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string makeToken() {
  std::random_device device;
  std::string bytes;
  // Eight words of four bytes, low byte first, fill the 32 bytes.
  while (bytes.size() < tokenLength / 2) {
    unsigned int word = device();
    for (int i = 0; i < 4 && bytes.size() < tokenLength / 2; ++i) {
      bytes += static_cast<char>(word & 0xFFu);
      word >>= 8;
    }
  }
  return toHex(bytes);
}

std::string maskAuthorization(std::string_view value, std::string_view token) {
  return isBearer(value, token) ? "Bearer <token>" : "<wrong token>";
}

bool tokenAccepted(const std::vector<headerField>& headers, std::string_view token) {
  int count = 0;
  bool matches = false;
  for (const headerField& field : headers) {
    if (equalsIgnoringCase(field.Name, "Authorization")) {
      ++count;
      matches = isBearer(field.Value, token);
    }
  }
  // The last field alone sets `matches`; the count rejects repeated fields.
  return count == 1 && matches;
}

}  // namespace brenvale::standin
