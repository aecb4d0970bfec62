#pragma once

#include <filesystem>
#include <string_view>

#include "bridge/outcome.h"
#include "channel/records.h"

namespace brenvale {

// Serves one request from the browser: admission, the selected installation's descriptor,
// one exchange with the bridge and its result, and for a status request the status record.
// Every outcome, refusal or failure included, is a response with one fixed sentence.
// underWay.Stage follows the stages as they run.
response process(std::string_view mode, std::string_view op, std::string_view id,
                 const std::filesystem::path& configurationDirectory, progress& underWay);

}  // namespace brenvale
