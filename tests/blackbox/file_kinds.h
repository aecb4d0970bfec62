#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What can stand at the name of a file that the host reads instead of the file itself: things
// that any process of the same user can leave there.
namespace brenvale::blackbox {

struct fileKind {
  std::string Name;
  bool Regular;  // read as the file it leads to
};

// A named pipe that holds the content, links to /dev/zero and /dev/urandom, a folder, and a link
// to a regular file.
const std::vector<fileKind>& fileKinds();

// What placeFileKind left at a name. A named pipe keeps the content in it while this lives (this
// holds both of its ends), so that a host that read the pipe would find a sound file in it.
class placedFile {
 public:
  explicit placedFile(int pipe = -1) : pipe_(pipe) {}
  placedFile(placedFile&& other) noexcept : pipe_(std::exchange(other.pipe_, -1)) {}
  placedFile& operator=(placedFile&&) = delete;
  ~placedFile();

  // What is still in the named pipe, read without waiting; empty for the other kinds.
  std::string unread();

 private:
  int pipe_;
};

// Replaces whatever stands at `at` with `kind`, holding `content` where the kind can: a named
// pipe holds it, a link to a regular file leads to a file beside it that does. nullopt when it
// cannot be made.
std::optional<placedFile> placeFileKind(const std::filesystem::path& at, const fileKind& kind,
                                        std::string_view content);

}  // namespace brenvale::blackbox
