/*
 * Checks which command lines count as a request, the exact text of both answers, and the error
 * raised when an answer cannot be written. The first three tests work on values alone; the last
 * needs a stream whose writes fail.
 */
#include "common/screen/usage.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/host/dos_error.h"

namespace sysopkit {
namespace {

TEST(UsageTest, OnlyOneOfTheWordsAloneAsks) {
  struct Case {
    std::vector<std::string> params;
    UsageRequest request;
  };
  // The kNone rows hold the match to whole words: case, a trailing space, a single dash or a
  // second parameter each defeat it.
  const Case cases[] = {
      {{"--help"}, UsageRequest::kHelp},
      {{"-h"}, UsageRequest::kHelp},
      {{"--version"}, UsageRequest::kVersion},
      {{}, UsageRequest::kNone},
      {{"-h", "x"}, UsageRequest::kNone},  // "trailtrim -h x" cleans the file -h
      {{"--help", "--help"}, UsageRequest::kNone},
      {{"x", "--version"}, UsageRequest::kNone},
      {{"--HELP"}, UsageRequest::kNone},
      {{"-H"}, UsageRequest::kNone},
      {{"-help"}, UsageRequest::kNone},
      {{"--help "}, UsageRequest::kNone},
      {{"-v"}, UsageRequest::kNone},
      {{"/?"}, UsageRequest::kNone},
      {{""}, UsageRequest::kNone},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets make an empty parameter or a trailing space visible in a failure message.
    for (const std::string& p : c.params) shown += "[" + p + "]";
    EXPECT_EQ(UsageRequestOf(c.params), c.request) << shown;
  }
}

TEST(UsageTest, TheUsageListsSynopsisParametersOptionsAndPage) {
  const ProgramUsage usage{.program = "msgsort",
                           .synopsis = {"msgsort FIRST SECOND CALL OUTDIR", "msgsort"},
                           .parameters = {{"FIRST", "the first file"}, {"CALL", "a callsign"}},
                           .notes = {"A note."},
                           .page = "msgsort(1)"};
  // The longest name here is "--help, -h" with 10 characters, so every text starts after 2 + 10 +
  // 2 columns.
  EXPECT_EQ(UsageText(usage),
            "Usage: msgsort FIRST SECOND CALL OUTDIR\n"
            "       msgsort\n"
            "  FIRST       the first file\n"
            "  CALL        a callsign\n"
            "  --help, -h  show this usage and end\n"
            "  --version   show the program's name and the suite's version and end\n"
            "A note.\n"
            "The manual page: msgsort(1)\n");
}

TEST(UsageTest, TheVersionIsTheProjects) {
  // SYSOPKIT_VERSION is joined to its neighbours by the compiler, so it must be a string literal.
  EXPECT_EQ(VersionText("agemove"), "agemove (sysopkit) " SYSOPKIT_VERSION "\n");
  EXPECT_FALSE(SuiteVersion().empty());
}

TEST(UsageTest, AnAnswerThatCannotBeWrittenIsTheRuntimeError) {
  const ProgramUsage usage{
      .program = "trailtrim", .synopsis = {"trailtrim [FILE]"}, .page = "trailtrim(1)"};
  // On Linux this device opens normally but fails writes with ENOSPC, as a full disk does.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  for (const UsageRequest request : {UsageRequest::kHelp, UsageRequest::kVersion}) {
    try {
      WriteUsageAnswer(usage, request, full);
      // ADD_FAILURE records the failure without throwing, so the loop goes on to the other
      // request.
      ADD_FAILURE() << "no error for a full disk";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code, kErrDiskWrite);
      EXPECT_EQ(error.operation, "write");
    }
    // The stream serves both requests, so the error mark of the first is cleared before the
    // second.
    std::clearerr(full);
  }
  std::fclose(full);
}

}  // namespace
}  // namespace sysopkit
