#include "tools/bridge-standin/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvale::standin {
namespace {

const std::string token(64, 'b');

result<options> parse(std::vector<std::string_view> args,
                      const environment& env = {std::nullopt, "/home/dev"}) {
  return parseOptions(args, env);
}

TEST(OptionsTest, DefaultsAndEveryOption) {
  auto defaults = parse({});
  ASSERT_TRUE(defaults) << defaults.error().Text;
  EXPECT_EQ(defaults->ConfigDir, "/home/dev/.config");
  EXPECT_EQ(defaults->Mode, "public");
  EXPECT_EQ(defaults->Port, 0);
  EXPECT_FALSE(defaults->Token);
  EXPECT_TRUE(defaults->WriteDescriptor);
  EXPECT_FALSE(defaults->Live || defaults->Quiet || defaults->Help);

  auto all =
      parse({"--config-dir", "/cfg", "--mode=development", "--port", "65535", "--token", token,
             "--status", "s.json", "--scenario=f.json", "--live", "--log", "l.jsonl", "--quiet"});
  ASSERT_TRUE(all) << all.error().Text;
  EXPECT_EQ(all->ConfigDir, "/cfg");
  EXPECT_EQ(all->Mode, "development");
  EXPECT_EQ(all->Port, 65535);
  EXPECT_EQ(all->Token, token);
  EXPECT_EQ(all->StatusFile, "s.json");
  EXPECT_EQ(all->ScenarioFile, "f.json");
  EXPECT_EQ(all->LogFile, "l.jsonl");
  EXPECT_TRUE(all->Live && all->Quiet);

  auto help = parse({"--help"});
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->Help);
}

TEST(OptionsTest, ConfigurationDirectoryComesFromTheEnvironment) {
  struct envCase {
    environment Env;
    bool WriteDescriptor;
    std::optional<std::string> Expected;  // none: an error
  };
  const envCase cases[] = {
      {{"/xdg", "/home/dev"}, true, "/xdg"},
      {{"relative/xdg", "/home/dev"}, true, "/home/dev/.config"},  // only an absolute one counts
      {{"", "/home/dev"}, true, "/home/dev/.config"},
      {{std::nullopt, ""}, true, std::nullopt},
      {{std::nullopt, std::nullopt}, true, std::nullopt},
      {{std::nullopt, std::nullopt}, false, ""},  // no descriptor, no directory needed
  };
  for (const envCase& c : cases) {
    std::vector<std::string_view> args;
    if (!c.WriteDescriptor) args.push_back("--no-descriptor");
    auto parsed = parse(args, c.Env);
    ASSERT_EQ(parsed.has_value(), c.Expected.has_value()) << c.Env.Home.value_or("(no HOME)");
    if (parsed) {
      EXPECT_EQ(parsed->ConfigDir, *c.Expected);
    }
  }
  auto explicitDir = parse({"--config-dir", "/given"}, {std::nullopt, std::nullopt});
  ASSERT_TRUE(explicitDir);
  EXPECT_EQ(explicitDir->ConfigDir, "/given");
}

TEST(OptionsTest, RejectsBadArguments) {
  const std::string upper(64, 'B');
  const std::string shortToken(63, 'b');
  const std::vector<std::vector<std::string_view>> cases = {
      {"--bogus"},         {"positional"},     {"--port"},
      {"--port", "65536"}, {"--port", "-1"},   {"--port", "80x"},
      {"--port="},         {"--token", upper}, {"--token", shortToken},
      {"--mode", "beta"},  {"--live=yes"},     {"--status", ""},
  };
  for (const auto& args : cases) {
    auto parsed = parse(args);
    EXPECT_FALSE(parsed) << args[0] << (args.size() > 1 ? " " + std::string(args[1]) : "");
    if (!parsed) {
      EXPECT_FALSE(parsed.error().Text.empty());
    }
  }
}

}  // namespace
}  // namespace brenvale::standin
