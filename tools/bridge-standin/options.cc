#include "tools/bridge-standin/options.h"

#include <charconv>
#include <cstdlib>

#include "tools/bridge-standin/token.h"

namespace brenvale::standin {

namespace {

std::optional<std::string> readVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

result<std::uint16_t> parsePort(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > 65535) {
    return fail(failure::invalidValue,
                "--port wants a number from 0 to 65535, not '" + std::string(text) + "'");
  }
  return static_cast<std::uint16_t>(value);
}

// XDG_CONFIG_HOME counts only when absolute, as the desktop application reads it.
result<std::filesystem::path> findDefaultConfigDir(const environment& env) {
  if (env.XdgConfigHome && !env.XdgConfigHome->empty() && env.XdgConfigHome->front() == '/') {
    return std::filesystem::path(*env.XdgConfigHome);
  }
  if (env.Home && !env.Home->empty()) return std::filesystem::path(*env.Home) / ".config";
  return fail(failure::notFound,
              "no configuration directory: give --config-dir, or set XDG_CONFIG_HOME or HOME");
}

}  // namespace

environment readEnvironment() {
  return environment{readVariable("XDG_CONFIG_HOME"), readVariable("HOME")};
}

result<options> parseOptions(std::span<const std::string_view> args, const environment& env) {
  options chosen;
  std::optional<std::filesystem::path> configDir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> inlineValue;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    auto flag = [&]() -> result<void> {
      if (inlineValue) return fail(failure::invalidValue, std::string(arg) + " takes no value");
      return {};
    };
    auto value = [&]() -> result<std::string_view> {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size())
        return fail(failure::invalidValue, std::string(arg) + " needs a value");
      return args[++i];
    };

    result<void> ok;
    if (arg == "--help" || arg == "-h") {
      ok = flag();
      chosen.Help = true;
    } else if (arg == "--live") {
      ok = flag();
      chosen.Live = true;
    } else if (arg == "--no-descriptor") {
      ok = flag();
      chosen.WriteDescriptor = false;
    } else if (arg == "--quiet") {
      ok = flag();
      chosen.Quiet = true;
    } else if (arg == "--config-dir" || arg == "--mode" || arg == "--port" || arg == "--token" ||
               arg == "--status" || arg == "--scenario" || arg == "--log") {
      auto v = value();
      if (!v) return v.error();
      if (v->empty())
        return fail(failure::invalidValue, std::string(arg) + " needs a non-empty value");
      if (arg == "--config-dir") {
        configDir = std::filesystem::path(*v);
      } else if (arg == "--mode") {
        if (*v != "public" && *v != "development") {
          return fail(failure::invalidValue,
                      "--mode is public or development, not '" + std::string(*v) + "'");
        }
        chosen.Mode = std::string(*v);
      } else if (arg == "--port") {
        auto port = parsePort(*v);
        if (!port) return port.error();
        chosen.Port = *port;
      } else if (arg == "--token") {
        if (!isWellFormedToken(*v))
          return fail(failure::invalidValue, "--token wants 64 lower-case hex digits");
        chosen.Token = std::string(*v);
      } else if (arg == "--status") {
        chosen.StatusFile = std::filesystem::path(*v);
      } else if (arg == "--scenario") {
        chosen.ScenarioFile = std::filesystem::path(*v);
      } else {
        chosen.LogFile = std::filesystem::path(*v);
      }
    } else {
      return fail(failure::invalidValue,
                  "unknown option '" + std::string(args[i]) + "' (see --help)");
    }
    if (!ok) return ok.error();
  }

  if (chosen.Help || !chosen.WriteDescriptor) return chosen;
  if (configDir) {
    chosen.ConfigDir = *configDir;
  } else {
    auto dir = findDefaultConfigDir(env);
    if (!dir) return dir.error();
    chosen.ConfigDir = *dir;
  }
  return chosen;
}

std::string_view describeUsage() {
  return R"(Usage: brenvale-bridge-standin [options]

Plays the desktop application's side of the local bridge on 127.0.0.1, for developing the
host and the browser extension without the application.

Options:
  --config-dir DIR   configuration directory for the connection descriptor
                     (default: $XDG_CONFIG_HOME, else $HOME/.config)
  --mode MODE        public (default) or development: which descriptor is written
  --port N           port to listen on; 0 (default) takes any free port
  --token HEX        the token, 64 lower-case hex digits (default: a fresh random one)
  --status FILE      JSON file served as the body of /v1/status (default: a built-in sample)
  --scenario FILE    JSON file of faults to inject, by request path
  --live             /v1/obs-status reports a live stream
  --log FILE         append one JSON line per request to FILE
  --no-descriptor    write no connection descriptor
  --quiet            print only the listening line
  --help             print this text

The first line printed is "Bridge stand-in listening on 127.0.0.1:PORT".
SIGINT or SIGTERM removes the descriptor and exits.
)";
}

}  // namespace brenvale::standin
