#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "register/browsers/browser.h"
#include "register/options/options.h"
#include "register/system/system.h"

// What the commands share in what they say.
namespace brenvale::registration {

// One line on the error stream: "brenvale-register: text".
void complain(std::ostream& err, std::string_view text);

// The browsers a command works on: those named, or all of them.
std::span<const browser> chooseBrowsers(const options& chosen);

// "chrome: ".
std::string label(browser b);

// "; Brave reads Google Chrome's registration" when b reads another browser's, else empty.
std::string describeSharing(browser b, const target& t);

// text between quotation marks, as the tool quotes a name or a sentence.
std::string quote(std::string_view text);

// The texts joined by ", " and, before the last, " and ".
std::string joinTexts(std::span<const std::string> texts);

}  // namespace brenvale::registration
