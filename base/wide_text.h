#pragma once

#include <string>
#include <string_view>

namespace brenvale {

// UTF-16 as UTF-8; each unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

// The system's wide text as UTF-8: UTF-16 on Windows, UTF-32 elsewhere. Unpaired surrogates
// and values beyond U+10FFFF become U+FFFD.
std::string utf8FromWide(std::wstring_view text);

}  // namespace brenvale
