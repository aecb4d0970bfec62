#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What can stand at the name of a file that the host reads instead of the file itself: things
// that any process of the same user can leave there.
namespace brenvale::blackbox {

struct fileKind {
  std::string Name;
  bool Regular;  // read as the file it leads to
};

// A named pipe, links to /dev/zero and /dev/urandom, a folder, and a link to a regular file.
const std::vector<fileKind>& fileKinds();

// Replaces whatever stands at `at` with `kind`; a link to a regular file leads to a file beside
// it that holds `content`. False when it cannot be made.
bool placeFileKind(const std::filesystem::path& at, const fileKind& kind, std::string_view content);

}  // namespace brenvale::blackbox
