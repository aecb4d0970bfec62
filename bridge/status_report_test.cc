#include "bridge/status_report.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale {
namespace {

std::vector<action> numbered(std::string_view prefix, std::size_t count, std::size_t from = 0) {
  std::vector<action> entries;
  for (std::size_t i = from; i < from + count; ++i)
    entries.push_back({std::string(prefix) + std::to_string(i), "Label " + std::to_string(i)});
  return entries;
}

TEST(FilterActions, KeepsValidDistinctEntriesInOrderUpTo500) {
  auto many = numbered("sound:", 600);
  auto kept = filterActions(many, "sound:");
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept.front().ID, "sound:0");
  EXPECT_EQ(kept.back().ID, "sound:499");

  // Dropped entries ahead of 500 good ones do not count towards the 500.
  std::vector<action> mixed(100, action{"sound:", "prefix only"});
  for (auto& e : numbered("sound:", 500)) mixed.push_back(e);
  EXPECT_EQ(filterActions(mixed, "sound:").size(), 500u);
}

TEST(FilterActions, DropsEachEntryThatBreaksARule) {
  const std::vector<action> entries = {
      {"sound:", "prefix alone"},
      {"sound:" + std::string(250, 'x'), "256 bytes"},
      {"sound:" + std::string(251, 'x'), "257 bytes"},
      {"sound:a\nb", "line feed"},
      {"stream-transform:a", "other prefix"},
      {"sound:dup", ""},                    // empty label: dropped, id still free
      {"sound:dup", "second, good label"},  // accepted
      {"sound:dup", "third"},               // duplicate
      {"sound:long", std::string(513, 'l')},
      {"sound:edge", std::string(512, 'l')},
      {"sound:Dup", "case differs"},
  };
  const auto kept = filterActions(entries, "sound:");
  std::vector<std::string> ids;
  for (const auto& e : kept) ids.push_back(e.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"sound:" + std::string(250, 'x'), "sound:dup",
                                           "sound:edge", "sound:Dup"}));
  EXPECT_EQ(kept[1].Label, "second, good label");
  EXPECT_TRUE(filterActions({}, "sound:").empty());
}

TEST(Normalise, BackendAndVersion) {
  for (const char* backend : {"obs", "studio", "none"}) EXPECT_EQ(normalBackend(backend), backend);
  for (const char* backend : {"OBS", " obs", "obs ", "", "other"})
    EXPECT_EQ(normalBackend(backend), "unknown") << backend;
  EXPECT_EQ(normalVersion(std::string(40, '9')), std::string(40, '9'));
  EXPECT_EQ(normalVersion(std::string(41, '9')), "unknown");
  EXPECT_EQ(normalVersion(""), "");
}

TEST(BroadcastStateFrom, NeedsA200WithOkAndAStreamFlag) {
  const std::tuple<int, std::optional<std::string>, std::string> cases[] = {
      {200, R"({"ok":true,"stream":true})", "live"},
      {200, R"({"ok":true,"stream":false})", "offline"},
      {200, R"({"OK":true,"Stream":false,"other":1})", "offline"},
      {200, R"({"ok":true})", "unknown"},
      {200, R"({"ok":true,"stream":null})", "unknown"},
      {200, R"({"ok":true,"stream":true,"stream":null})", "unknown"},
      {200, R"({"ok":false,"stream":true})", "unknown"},
      {200, R"({"stream":true})", "unknown"},
      {200, R"({"ok":true,"stream":"true"})", "unknown"},
      {200, R"({"ok":true,"stream":true}x)", "unknown"},
      {200, std::nullopt, "unknown"},
      {201, R"({"ok":true,"stream":true})", "unknown"},
      {302, R"({"ok":true,"stream":true})", "unknown"},
      {500, R"({"ok":true,"stream":true})", "unknown"},
  };
  for (const auto& [code, body, state] : cases) {
    SCOPED_TRACE(std::to_string(code) + " " + body.value_or("(unread)"));
    EXPECT_EQ(broadcastStateFrom(code, body), state);
  }
}

}  // namespace
}  // namespace brenvale
