/*
 * One table drives both directions: names built by composeScratchName must give back their parts,
 * and names written out by hand must be refused.
 */
#include "base/scratch_name.h"

#include <gtest/gtest.h>

namespace brenvale {
namespace {

TEST(ScratchName, ReadsBackWhatWasComposedAndNothingElse) {
  // In order, the refused names lack the leading dot, have an unknown kind, lack the attempt, have
  // a letter in the run id, have an empty attempt, have an empty file name, and hold a run id too
  // large for 64 bits.
  const struct {
    std::string Name;
    std::optional<std::string> FileName;  // nullopt: not a scratch name
    std::uint64_t RunID = 0;
    std::string Kind;
  } cases[] = {
      {composeScratchName("brenvale-host", 4711, 0, "tmp"), "brenvale-host", 4711, "tmp"},
      {composeScratchName("com.okomari.brenvale.json", 12, 99, "kept"), "com.okomari.brenvale.json",
       12, "kept"},
      {composeScratchName(".com.okomari.brenvale.created.json", 1, 3, "tmp"),
       ".com.okomari.brenvale.created.json", 1, "tmp"},
      {"com.okomari.brenvale.json", std::nullopt, 0, ""},
      {".com.okomari.brenvale.json.12-0.bak", std::nullopt, 0, ""},
      {".com.okomari.brenvale.json.12.tmp", std::nullopt, 0, ""},
      {".com.okomari.brenvale.json.x1-0.tmp", std::nullopt, 0, ""},
      {".json.12-.tmp", std::nullopt, 0, ""},
      {"..12-0.tmp", std::nullopt, 0, ""},
      {".brenvale-host.99999999999999999999999-0.tmp", std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto read = readScratchName(c.Name);
    // Stops the test on a mismatch, so that both optionals hold a value where they are
    // dereferenced below.
    ASSERT_EQ(read.has_value(), c.FileName.has_value());
    if (!read) continue;
    EXPECT_EQ(read->FileName, *c.FileName);
    EXPECT_EQ(read->RunID, c.RunID);
    EXPECT_EQ(read->Kind, c.Kind);
  }
}

}  // namespace
}  // namespace brenvale
