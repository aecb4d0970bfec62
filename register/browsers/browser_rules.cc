/*
 * Turns an outcome into the words a browser shows for it. Two outcomes stand for a pair of
 * sentences, so browserWords spreads them over two slots, and describeBrowserWords joins the
 * filled slots into one phrase.
 */
#include "register/browsers/browser_rules.h"

namespace brenvale::registration {

std::array<std::string_view, 2> browserWords(std::string_view outcome) {
  if (outcome == browserMessage::endedEarly)
    return {browserMessage::exited, browserMessage::communicating};
  if (outcome == browserMessage::unreadable)
    return {browserMessage::invalidJson, browserMessage::communicating};
  // The first slot views the caller's text, which must outlive the result; the empty second slot
  // tells describeBrowserWords to leave out "or".
  return {outcome, {}};
}

bool browserSays(std::string_view outcome) {
  for (const std::string_view own : {browserMessage::notFound, browserMessage::forbidden,
                                     browserMessage::exited, browserMessage::communicating,
                                     browserMessage::invalidJson,
                                     browserMessage::endedEarly, browserMessage::unreadable})
    if (outcome == own) return true;
  return false;
}

std::string describeBrowserWords(std::string_view title, std::string_view outcome) {
  const auto words = browserWords(outcome);
  std::string said = std::string(title) + " says \"" + std::string(words[0]) + "\"";
  if (!words[1].empty()) said += " or \"" + std::string(words[1]) + "\"";
  return said;
}

}  // namespace brenvale::registration
