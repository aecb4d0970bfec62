/*
 * Decides from the request's text and fixed tables whether it may go on, and with what deadline.
 * admit sets underWay.Stage before each test, so the stage left behind at a refusal tells which
 * test it was; after an admission it stays at the action stage.
 */
#include "bridge/admission.h"

#include <algorithm>

#include "json/byte_scan.h"

namespace brenvale {

namespace {

// Whether text holds a carriage return, a line feed or a NUL byte: a scan for control
// characters, of which these are three (a status answer brings a thousand identifiers).
bool holdsLineBreakOrNul(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  for (;;) {
    // The scan also stops at characters that are allowed here, such as a tab; those are stepped
    // over.
    at = json::scan::findStop<false>(at, end);
    if (at == end) return false;
    if (*at == '\r' || *at == '\n' || *at == '\0') return true;
    ++at;
  }
}

}  // namespace

bool dynamicID(std::string_view id, std::string_view prefix) {
  // The length is tested before the scan, which therefore covers at most 256 bytes.
  return id.starts_with(prefix) && id.size() > prefix.size() && id.size() <= maxDynamicIDLength &&
         !holdsLineBreakOrNul(id);
}

bool validAction(std::string_view id) {
  return std::ranges::find(fixedActions, id, &fixedAction::ID) != fixedActions.end() ||
         dynamicID(id, transformPrefix) || dynamicID(id, soundPrefix);
}

result<admission> admit(std::string_view mode, std::string_view op, std::string_view id,
                        progress& underWay) {
  underWay.Stage = stage::selection;
  if (mode != "public" && mode != "development")
    return fail(failure::refused, "unknown installation selection");

  underWay.Stage = stage::operation;
  const auto row = std::ranges::find(operations, op, &operation::Name);
  if (row == operations.end()) return fail(failure::refused, "unknown operation");

  underWay.Stage = stage::action;
  if (row->TakesAction ? !validAction(id) : !id.empty())
    return fail(failure::refused, "unknown action");

  std::chrono::seconds deadline = row->Deadline;
  // A deadline of zero in the action's row keeps the operation's own, as does a dynamic
  // identifier, which has no row.
  if (const auto fixed = std::ranges::find(fixedActions, id, &fixedAction::ID);
      row->TakesAction && fixed != fixedActions.end() && fixed->Deadline.count() > 0)
    deadline = fixed->Deadline;
  // Holds views of mode and id, so the caller's text must outlive the admission.
  return admission{mode, &*row, row->TakesAction ? id : std::string_view(), deadline};
}

}  // namespace brenvale
