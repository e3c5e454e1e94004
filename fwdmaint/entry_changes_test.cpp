/*
 * Checks how typed entries are stored, how a subsection is selected, and what an add or delete
 * pass then does with the calls. The tests are tables of cases run in a loop, with a message on
 * each check to tell which case failed. Added calls are judged by the lines WriteEntryGroups gives
 * out, so those cases depend on the sorting and grouping of the entry arrays as well.
 */
#include "fwdmaint/entry_changes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sysopkit {
namespace {

TEST(StoreTypedEntryTest, UpperCasesCutsToNineAndDropsTheSixteenth) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  // The 13 characters of "@gbr.eu.world" keep their first nine, "@GBR.EU.W". Three blanks stay
  // three blanks, since storing trims nothing, and the byte E4h passes unchanged because only a to
  // z are folded.
  const Case cases[] = {
      {"w1aw", "W1AW"},           {"all", "ALL"}, {"@gbr.eu.world", "@GBR.EU.W"}, {"   ", "   "},
      {"k1\xe4x-1", "K1\xe4X-1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list;
    EXPECT_TRUE(StoreTypedEntry(list, c.typed)) << c.typed;
    EXPECT_EQ(list, std::vector<std::string>{c.stored}) << c.typed;
  }
  std::vector<std::string> list;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(StoreTypedEntry(list, "c" + std::to_string(i)));
  // The list holds "C0" to "C14" by now. The size and the last entry are checked afterwards to
  // show that the refused line neither grew the list nor replaced an entry.
  EXPECT_FALSE(StoreTypedEntry(list, "extra"));
  ASSERT_EQ(list.size(), 15u);
  EXPECT_EQ(list.back(), "C14");
}

TEST(IsSelectedTest, NeedsAllOrTheExactBbsName) {
  struct Case {
    std::vector<std::string> bbs_list;
    const char* bbs_name;
    bool selected;
  };
  // "ALL" selects even an empty name, while a trailing blank on either side, lower case or a mere
  // prefix spoils the match.
  const Case cases[] =
      {
          {{"ALL"}, "W1AW", true},        {{"ALL"}, "", true},
          {{"W1AW-1"}, "W1AW-1", true},   {{"K1A", "W1AW"}, "W1AW", true},
          {{"W1AW"}, "W1AW-1", false},  // the suffix is part of the name
          {{"W1AW-1"}, "W1AW-1 ", false}, {{"W1AW "}, "W1AW", false},
          {{"ALL "}, "W1AW", false},      {{"all"}, "W1AW", false},
          {{"W1"}, "W1AW", false},        {{}, "W1AW", false},
      };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSelected(c.bbs_list, c.bbs_name), c.selected)
        << "name '" << c.bbs_name << "', " << c.bbs_list.size() << " entries";
  }
}

TEST(AddEnteredCallsTest, PlacesTheCallsOnceIntoSelectedSubsectionsOfAnAddPass) {
  struct Case {
    const char* what;
    ForwardChange change;
    const char* bbs_name;
    std::vector<std::string> written;  // BBS name line and the entries
  };
  // One call for each of several groups, typed out of order, so the first case shows the written
  // order too: NTSCT, !2, 1X, @USA, K1ABC, $HOLD. W1AW is missing there because it is that
  // subsection's own name.
  const std::vector<std::string> calls = {"K1ABC", "$HOLD", "1X", "!2", "NTSCT", "@USA", "W1AW"};
  const Case cases[] = {
      {"ALL and the own name",
       {Operation::kAdd, calls, {"ALL", "W1AW"}},
       "W1AW",
       {"W1AW", "NTSCT", "!2", "1X", "@USA", "K1ABC", "$HOLD"}},
      {"name with suffix", {Operation::kAdd, {"K1ABC"}, {"W1AW-1"}}, "W1AW-1", {"W1AW-1", "K1ABC"}},
      {"name without the suffix", {Operation::kAdd, {"K1ABC"}, {"W1AW"}}, "W1AW-1", {"W1AW-1"}},
      {"empty BbsList", {Operation::kAdd, {"K1ABC"}, {}}, "W1AW", {"W1AW"}},
      {"empty CallList", {Operation::kAdd, {}, {"ALL"}}, "W1AW", {"W1AW"}},
      {"delete pass", {Operation::kDelete, {"K1ABC"}, {"ALL"}}, "W1AW", {"W1AW"}},
      {"sort pass", {Operation::kSort, {"K1ABC"}, {"ALL"}}, "W1AW", {"W1AW"}},
      {"blanks typed", {Operation::kAdd, {"   "}, {"ALL"}}, "W1AW", {"W1AW", ""}},
  };
  auto arrays = std::make_unique<EntryArrays>();
  for (const Case& c : cases) {
    // The cases share one set of arrays; without this, entries of an earlier case would be written
    // again in the next.
    EmptyEntryArrays(*arrays);
    AddEnteredCalls(c.change, c.bbs_name, *arrays);
    std::vector<std::string> written;
    WriteEntryGroups(*arrays, c.bbs_name,
                     [&](std::string_view line) { written.emplace_back(line); });
    EXPECT_EQ(written, c.written) << c.what;
  }
}

TEST(IsDeletedLineTest, MatchesWholeLinesInSelectedSubsectionsOfADeletePass) {
  struct Case {
    ForwardChange change;
    const char* bbs_name;
    const char* line;
    bool deleted;
  };
  // Each false case breaks a single condition of a deletion: the name, the exact bytes of the
  // line, a filled list or the operation.
  const Case cases[] = {
      {{Operation::kDelete, {"K1ABC"}, {"ALL"}}, "W1AW", "K1ABC", true},
      {{Operation::kDelete, {"K2X", "K1ABC"}, {"W1AW-1"}}, "W1AW-1", "K1ABC", true},
      {{Operation::kDelete, {"K1ABC"}, {"W1AW"}}, "W1AW-1", "K1ABC", false},
      {{Operation::kDelete, {"K1ABC"}, {"ALL"}}, "W1AW", "K1ABC ", false},
      {{Operation::kDelete, {"K1ABC"}, {"ALL"}}, "W1AW", "k1abc", false},
      {{Operation::kDelete, {"K1ABC"}, {"ALL"}}, "W1AW", "K1AB", false},
      {{Operation::kDelete, {"K1ABC"}, {}}, "W1AW", "K1ABC", false},
      {{Operation::kDelete, {}, {"ALL"}}, "W1AW", "K1ABC", false},
      {{Operation::kAdd, {"K1ABC"}, {"ALL"}}, "W1AW", "K1ABC", false},
      {{Operation::kSortWithoutHeading, {"K1ABC"}, {"ALL"}}, "W1AW", "K1ABC", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDeletedLine(c.change, c.bbs_name, c.line), c.deleted)
        << "line '" << c.line << "' in " << c.bbs_name;
  }
}

}  // namespace
}  // namespace sysopkit
