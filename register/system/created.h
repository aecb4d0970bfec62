#pragma once

#include <string>
#include <string_view>
#include <vector>

// What install created on the way to a registration, kept beside it so that uninstall takes
// away exactly that and nothing that was there before: the folders (Linux, macOS) or the keys
// (Windows) that were missing, outermost first. system-posix.cc keeps it in a file beside the
// manifest it registers, system-win32.cc in a value of the host's key.
namespace brenvale::registration {

// The record's file name, beside the manifest of a registration (Linux, macOS) or in the folder
// of this user's own copies of the host.
std::string createdRecordName();

// The record's text: a small JSON document.
std::string composeCreatedRecord(const std::vector<std::string>& created);

// The folders or keys in a record's text; none when the text is not a record.
std::vector<std::string> readCreatedRecord(std::string_view text);

}  // namespace brenvale::registration
