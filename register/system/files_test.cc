/*
 * Runs replaceFile and readSmallFile on real entries in a temporary folder: files, links, named
 * pipes and folders. The fixture puts one kind of entry at the manifest's name and lookAt takes a
 * snapshot of it; after the call, a second snapshot and the folder's list of names show whether
 * the entry came back, was replaced or left stray files behind. A failing write is forced by
 * lowering the process's file size limit for the length of a scope.
 */
#include "register/system/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// An entry as far as putting it back exactly must keep it: its kind, mode, identity, where a
// link leads and what a file holds.
struct entry {
  // The default stands for an absent entry, which lookAt returns when lstat fails, so nothing
  // before and nothing after compare equal.
  std::string Kind = "nothing";
  mode_t Mode = 0;
  // Tells the same entry moved back from a copy with equal content and mode.
  ino_t Inode = 0;
  std::string LinkTarget;
  std::string Content;
  friend bool operator==(const entry&, const entry&) = default;
};

std::ostream& operator<<(std::ostream& out, const entry& e) {
  return out << e.Kind << " mode " << std::oct << e.Mode << std::dec << " inode " << e.Inode
             << " -> '" << e.LinkTarget << "' holding '" << e.Content << "'";
}

entry lookAt(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return {};
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  entry e{"other", st.st_mode & 07777, st.st_ino, "", ""};
  if (S_ISLNK(st.st_mode)) {
    e.Kind = "link";
    e.LinkTarget = fs::read_symlink(p).string();
  } else if (S_ISREG(st.st_mode)) {
    e.Kind = "file";
    std::ifstream in(p, std::ios::binary);
    e.Content.assign(std::istreambuf_iterator<char>(in), {});
  } else if (S_ISFIFO(st.st_mode)) {
    // Not opened, since opening a pipe for reading would wait for a writer.
    e.Kind = "named pipe";
  }
  return e;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    // Another's file of mode 0600 elsewhere, which a link at the name may lead to.
    fs::create_directories(elsewhere.parent_path());
    std::ofstream(elsewhere) << "another's secret";
    fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
  }

  // The ways something can stand at the name before the tool writes it.
  void place(std::string_view kind) const {
    if (kind == "a file of mode 0600") {
      std::ofstream(file) << "the former manifest";
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    } else if (kind == "a link to another's file") {
      fs::create_symlink(elsewhere, file);
    } else if (kind == "a link that leads nowhere") {
      fs::create_symlink(dir.path() / "gone", file);
    } else if (kind == "a named pipe") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
  }

  // Declared first because the paths below are built from it, and members are initialised in order
  // of declaration.
  testing::tempDir dir;
  fs::path folder = dir.path() / "NativeMessagingHosts";
  fs::path file = folder / "com.okomari.brenvale.json";
  fs::path elsewhere = dir.path() / "elsewhere" / "secret.json";
};

const char* const kinds[] = {"nothing", "a file of mode 0600", "a link to another's file",
                             "a link that leads nowhere", "a named pipe"};

// The new manifest as replaceFile writes it.
void expectNewManifest(const entry& written) {
  EXPECT_EQ(written.Kind, "file");
  EXPECT_EQ(written.Mode, 0644u);
  EXPECT_EQ(written.Content, "new manifest\n");
}

// Undone, the entry that stood at the name comes back exactly; kept, the new file replaces
// the entry itself. Either way what a link led to is untouched and no other name is left.
TEST_F(ReplaceFile, LeavesExactlyWhatStoodThereOrTheNewFileAlone) {
  const struct {
    const char* ending;
    bool undone;
  } endings[] = {{"undone", true}, {"kept", false}};
  for (const auto& e : endings) {
    for (const char* kind : kinds) {
      SCOPED_TRACE(std::string(e.ending) + ", over " + kind);
      place(kind);
      const entry before = lookAt(file);
      const entry target = lookAt(elsewhere);
      const std::set<std::string> names = namesIn(folder);
      {
        // The log ends with this scope, before the names are checked: in the kept case no former
        // entry set aside may be left by then.
        undoLog log;
        ASSERT_TRUE(replaceFile(file, "new manifest\n", log));
        expectNewManifest(lookAt(file));
        if (e.undone) {
          EXPECT_TRUE(rollBack(log).empty());
        }
      }
      EXPECT_EQ(lookAt(elsewhere), target);
      if (e.undone) {
        EXPECT_EQ(lookAt(file), before);
        EXPECT_EQ(namesIn(folder), names);
      } else {
        expectNewManifest(lookAt(file));
        EXPECT_EQ(namesIn(folder), std::set<std::string>{file.filename().string()});
      }
      // All ten cases share one folder, so the name is cleared for the next; a link is removed
      // itself, and its target stays.
      fs::remove(file);
    }
  }
}

// Files of at most 4 bytes for the test's time: every write of the manifest fails.
class tinyFiles {
 public:
  tinyFiles() {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit drops; with the hard one kept, the destructor may raise it again without
    // privileges.
    const rlimit tiny{4, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    // Going over the limit sends SIGXFSZ, which ends the process by default; with it ignored,
    // write fails with an error instead, as the new manifest's 13 bytes don't fit into 4.
    signal_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  ~tinyFiles() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, signal_);
  }
  tinyFiles(const tinyFiles&) = delete;
  tinyFiles& operator=(const tinyFiles&) = delete;

 private:
  rlimit previous_{};
  void (*signal_)(int) = nullptr;
};

TEST_F(ReplaceFile, AFailedWriteLeavesWhatStoodThereAsItWas) {
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    // Comes before the limit is set, since the former manifest is itself longer than 4 bytes.
    place(kind);
    const entry before = lookAt(file);
    const std::set<std::string> names = namesIn(folder);
    undoLog log;
    {
      const tinyFiles limited;
      auto failed = replaceFile(file, "new manifest\n", log);
      ASSERT_FALSE(failed);
      EXPECT_TRUE(failed.error().Text.starts_with("cannot write " + file.string() + ": "))
          << failed.error().Text;
    }
    // The failed call has to put the entry back itself, so no undo step may remain.
    EXPECT_TRUE(log.Steps.empty());
    EXPECT_EQ(lookAt(file), before);
    EXPECT_EQ(namesIn(folder), names);
    fs::remove(file);
  }
}

TEST_F(ReplaceFile, AFolderAtTheNameIsLeftAloneAndReported) {
  fs::create_directories(file / "inside");
  undoLog log;
  auto refused = replaceFile(file, "new manifest\n", log);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text, "cannot write " + file.string() + ": a folder stands there");
  EXPECT_TRUE(log.Steps.empty());
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  // No second name: the folder wasn't moved aside either.
  EXPECT_EQ(namesIn(folder), std::set<std::string>{file.filename().string()});
}

TEST(ReadSmallFile, ReadsOnlyARegularFileAndNeverWaits) {
  testing::tempDir dir;
  const fs::path fifo = dir.path() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer has the pipe open, so a plain blocking open would hang here; returning at all is
  // part of the check.
  auto pipe = readSmallFile(fifo);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().Text, "cannot read " + fifo.string() + ": a named pipe, not a file");
  fs::create_symlink(dir.write("real.json", "{}"), dir.path() / "link.json");
  EXPECT_EQ(readSmallFile(dir.path() / "link.json").value_or("?"), "{}");
  // A failure would give "?", so this tells a missing file from one that can't be read.
  EXPECT_EQ(readSmallFile(dir.path() / "none.json").value_or("?"), std::nullopt);
}

}  // namespace
}  // namespace brenvale::registration
