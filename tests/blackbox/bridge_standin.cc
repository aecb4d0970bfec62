#include "tests/blackbox/bridge_standin.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace brenvale::blackbox {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view listeningLine = "Bridge stand-in listening on 127.0.0.1:";

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bridgeStandin::bridgeStandin(const std::filesystem::path& workDir, const standinOptions& options)
    : log_(workDir / "requests.jsonl") {
  std::filesystem::create_directories(workDir);
  std::vector<std::string> argv{
      BRENVALE_STANDIN_PATH, "--quiet", "--token",    std::string(bridgeToken), "--mode",
      options.mode,          "--log",   log_.string()};
  if (options.writeDescriptor) {
    argv.insert(argv.end(), {"--config-dir", options.configDir.string()});
  } else {
    argv.push_back("--no-descriptor");
  }
  if (!options.scenario.empty()) {
    const auto scenarioFile = workDir / "scenario.json";
    std::ofstream(scenarioFile, std::ios::binary) << boost::json::serialize(options.scenario);
    argv.insert(argv.end(), {"--scenario", scenarioFile.string()});
  }
  if (options.live) argv.push_back("--live");

  process_ = std::make_unique<testing::child>(
      testing::childOptions{.Argv = argv, .Env = {"PATH=" + testing::pathVariable()}});
  if (!process_->started()) {
    problem_ = process_->startProblem();
    return;
  }
  const auto line = process_->readLine(10s);
  if (!line || !line->starts_with(listeningLine)) {
    const testing::childOutcome ended = process_->finish(2s);
    problem_ = "no listening line: " + ended.describe();
    return;
  }
  port_ = static_cast<std::uint16_t>(std::stoul(line->substr(listeningLine.size())));
}

bridgeStandin::~bridgeStandin() { stop(); }

void bridgeStandin::stop() {
  if (!process_) return;
  process_->sendSignal(SIGTERM);
  // Five seconds from now to stop cleanly, however long it has run; then killed by its pid.
  (void)process_->finishBy(testing::clock::now() + 5s);
  process_.reset();
}

std::vector<boost::json::object> bridgeStandin::requests() const {
  std::vector<boost::json::object> entries;
  std::ifstream in(log_, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    boost::system::error_code ec;
    boost::json::value entry = boost::json::parse(line, ec);
    if (!ec && entry.is_object()) {
      entries.push_back(entry.get_object());
    } else {
      entries.push_back(boost::json::object{{"unreadable log line", line}});
    }
  }
  return entries;
}

std::vector<boost::json::object> bridgeStandin::requestsTo(std::string_view target) const {
  std::vector<boost::json::object> matching;
  for (boost::json::object& entry : requests()) {
    if (text(entry["target"]) == target) matching.push_back(std::move(entry));
  }
  return matching;
}

std::optional<testing::clock::time_point> bridgeStandin::receivedAt(std::string_view target) const {
  for (const boost::json::object& entry : requestsTo(target)) {
    const boost::json::value* at = entry.if_contains("receivedAt");
    if (at == nullptr || !at->is_int64()) return std::nullopt;
    return testing::clock::time_point(std::chrono::microseconds(at->get_int64()));
  }
  return std::nullopt;
}

std::vector<std::string> headerValues(const boost::json::object& request, std::string_view name) {
  std::vector<std::string> values;
  const boost::json::value* headers = request.if_contains("headers");
  if (headers == nullptr || !headers->is_array()) return values;
  for (const boost::json::value& field : headers->get_array()) {
    if (!field.is_array() || field.get_array().size() != 2) continue;
    if (sameName(text(field.get_array()[0]), name)) values.push_back(text(field.get_array()[1]));
  }
  return values;
}

std::string text(const boost::json::value& value) {
  return value.is_string() ? std::string(value.get_string()) : std::string();
}

}  // namespace brenvale::blackbox
