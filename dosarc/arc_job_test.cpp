/*
 * Checks how command words become an ArcJob and how arc's output is judged before a move may
 * delete, all without starting arc. The file-based tests build a small DOS tree, let
 * ArchiveHostPath pick the archive first and AddJobFiles sort names into files and skipped, then
 * compare whole vectors, so order counts as well as content. The argument and stored-copy tests
 * work on plain values.
 */
#include "dosarc/arc_job.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

using Words = std::vector<std::string>;

TEST(ArcJobTest, CommandLetters) {
  EXPECT_EQ(ArcCommandOf("U"), ArcCommand::kUpdate);
  EXPECT_EQ(ArcCommandOf("u"), ArcCommand::kUpdate);
  EXPECT_EQ(ArcCommandOf("M"), ArcCommand::kMove);
  EXPECT_EQ(ArcCommandOf("m"), ArcCommand::kMove);
  // The whole word has to match: "UM" starts with a valid letter and "-u" ends with one, yet both
  // give nullopt.
  for (const char* word : {"", "A", "d", "UM", "x", "-u"}) {
    EXPECT_FALSE(ArcCommandOf(word).has_value()) << word;
  }
}

// A DOS root with the old-mail directory.
struct ArcJobFiles : ::testing::Test {
  // dir is declared before root, so its path exists when root's initializer reads it; the members
  // must keep that order. The relative mkdir names work because the temporary directory is also
  // the current one.
  ArcJobFiles() : root("SYSOPKIT_ROOT", dir.path.c_str()) {
    mkdir("bbs", 0755);
    mkdir("bbs/oldmail", 0755);
  }
  std::string Host(const std::string& relative) const { return dir.path + "/" + relative; }
  ScopedTempDir dir;
  ScopedEnv root;
};

TEST_F(ArcJobFiles, TheArchiveThatExistsIsNamedInItsOwnCase) {
  struct Case {
    std::vector<std::string> existing;
    std::string_view name;
    std::string want;  // relative to the root
  };
  // With no archive there, OLDMAIL still becomes oldmail.arc: the existing directory oldmail lends
  // the name its lower case, which selects .arc. NEWARC matches no entry and keeps its capitals,
  // hence .ARC. Of two archives differing in case, OLDMAIL.ARC wins because 'O' (0x4F) sorts
  // before 'o' (0x6F).
  const Case cases[] = {
      {{}, "\\BBS\\OLDMAIL", "bbs/oldmail.arc"},
      {{"bbs/OLDMAIL.ARC"}, "\\BBS\\OLDMAIL", "bbs/OLDMAIL.ARC"},
      {{"bbs/OldMail.Arc"}, "\\BBS\\OLDMAIL", "bbs/OldMail.Arc"},
      {{"bbs/oldmail.arc", "bbs/OLDMAIL.ARC"}, "\\BBS\\OLDMAIL", "bbs/OLDMAIL.ARC"},
      {{}, "\\BBS\\NEWARC", "bbs/NEWARC.ARC"},
      {{}, "\\BBS\\NewArc", "bbs/NewArc.arc"},
      // An extension is kept as given; an existing file is found in any case.
      {{}, "\\BBS\\MAIL.PAK", "bbs/MAIL.PAK"},
      {{"bbs/mail.pak"}, "\\BBS\\MAIL.PAK", "bbs/mail.pak"},
  };
  for (const Case& c : cases) {
    ScopedTempDir case_dir;
    ScopedEnv case_root("SYSOPKIT_ROOT", case_dir.path.c_str());
    mkdir("bbs", 0755);
    mkdir("bbs/oldmail", 0755);
    for (const std::string& name : c.existing) WriteFileBytes(name, "");
    EXPECT_EQ(ArchiveHostPath(c.name), case_dir.path + "/" + c.want) << c.name;
  }
}

TEST_F(ArcJobFiles, AnArchiveThatIsNoRegularFileIsRefused) {
  mkdir("bbs/OLDMAIL.ARC", 0755);
  EXPECT_EQ(DosCodeOf([] { ArchiveHostPath("\\BBS\\OLDMAIL"); }), 5);
  EXPECT_EQ(DosCodeOf([] { ArchiveHostPath("\\BBS\\OLDMAIL.ARC"); }), 5);
}

TEST_F(ArcJobFiles, FilesAreTheSearchsMatches) {
  WriteFileBytes("bbs/oldmail/b.mai", "b");
  WriteFileBytes("bbs/oldmail/A.MAI", "a");
  WriteFileBytes("bbs/oldmail/c.Mai", "c");
  WriteFileBytes("bbs/oldmail/notes.txt", "n");
  WriteFileBytes("bbs/oldmail/.hidden.mai", "h");
  WriteFileBytes("bbs/oldmail/x*y.mai", "w");
  WriteFileBytes("bbs/oldmail/[a].mai", "w");
  // arc shows each name it stores on the terminal as it stands.
  WriteFileBytes("bbs/oldmail/\x1b]0;x\x07.mai", "c");
  WriteFileBytes("bbs/oldmail/del\x7f.mai", "c");
  // An ARC archive holds names of 12 characters at most.
  WriteFileBytes("bbs/oldmail/ABCDEFGH.MAI", "12");
  // 9 + 1 + 3 = 13 characters, the shortest length refused; the file above has 8 + 1 + 3 = 12 and
  // is stored.
  WriteFileBytes("bbs/oldmail/ABCDEFGHI.MAI", "13");
  WriteFileBytes("bbs/oldmail/LONGER-THAN-12.MAI", "long");
  mkdir("bbs/oldmail/dir.mai", 0755);
  const std::string mail = Host("bbs/oldmail/");
  struct Case {
    Words words;
    Words files;
  };
  // Wildcard matches come in byte order, so A.MAI precedes ABCDEFGH.MAI ('.' is 0x2E, 'B' is
  // 0x42). Host paths keep the order of the words instead. A directory that does not exist yields
  // no files and raises nothing.
  const Case cases[] = {
      {{"\\BBS\\OLDMAIL\\*.MAI"},
       {mail + "A.MAI", mail + "ABCDEFGH.MAI", mail + "b.mai", mail + "c.Mai"}},
      // Words already expanded to host paths are taken as they are.
      {{mail + "b.mai", mail + "A.MAI"}, {mail + "b.mai", mail + "A.MAI"}},
      {{"\\BBS\\OLDMAIL\\*.ZZZ"}, {}},
      {{"\\NOWHERE\\*.MAI"}, {}},
      {{mail + "missing.mai", mail + "dir.mai"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    ArcJob job;
    job.archive = ArchiveHostPath("\\BBS\\OLDMAIL");
    AddJobFiles(job, c.words);
    EXPECT_EQ(job.files, c.files) << (c.words.empty() ? "" : c.words[0]);
  }
  // The names an ARC archive cannot hold, or arc would read as wildcards or
  // show as control codes, are passed over with the reason; the files stay.
  ArcJob job;
  job.archive = ArchiveHostPath("\\BBS\\OLDMAIL");
  AddJobFiles(job, {"\\BBS\\OLDMAIL\\*.MAI", "\\BBS\\OLDMAIL\\*.*"});
  const std::vector<PassedOver> passed_over{{mail + "\x1b]0;x\x07.mai", PassOver::kUnprintable},
                                            {mail + "ABCDEFGHI.MAI", PassOver::kNameTooLong},
                                            {mail + "LONGER-THAN-12.MAI", PassOver::kNameTooLong},
                                            {mail + "[a].mai", PassOver::kArcWildcard},
                                            {mail + "del\x7f.mai", PassOver::kUnprintable},
                                            {mail + "x*y.mai", PassOver::kArcWildcard}};
  // Both words match the same six names and skipped keeps duplicates: each word appends its own
  // six, giving twelve entries.
  std::vector<PassedOver> twice = passed_over;
  twice.insert(twice.end(), passed_over.begin(), passed_over.end());
  EXPECT_EQ(job.skipped, twice);
  for (const PassedOver& passed : passed_over) EXPECT_TRUE(KeepsAFile(passed.why));
}

TEST_F(ArcJobFiles, AHostPathIsTakenAsItIs) {
  // A name that holds "\\" is one entry, never a path into a subdirectory.
  WriteFileBytes("bbs/oldmail/x\\y.MAI", "entry");
  mkdir("bbs/oldmail/x", 0755);
  WriteFileBytes("bbs/oldmail/x/y.MAI", "another file");
  const std::string entry = Host("bbs/oldmail/x\\y.MAI");
  // The same entry is reached by name and by wildcard. Were its backslash turned into a separator,
  // the job would hold x/y.MAI, and a move would delete the wrong file.
  for (const Words& words : {Words{entry}, Words{"\\BBS\\OLDMAIL\\*.MAI"}}) {
    ArcJob job;
    job.archive = ArchiveHostPath(Host("bbs/oldmail"));
    AddJobFiles(job, words);
    EXPECT_EQ(job.files, Words{entry}) << words[0];
  }
  EXPECT_EQ(ArchiveHostPath(Host("bbs/oldmail")), Host("bbs/oldmail.arc"));
}

TEST_F(ArcJobFiles, TheArchiveIsNeverAFileToStore) {
  WriteFileBytes("bbs/oldmail/a.mai", "a");
  WriteFileBytes("bbs/oldmail/MAIL.ARC", "");
  ArcJob job;
  // The archive has to be set before AddJobFiles, which compares the matches with it; *.* matches
  // MAIL.ARC too.
  job.archive = ArchiveHostPath("\\BBS\\OLDMAIL\\MAIL");
  AddJobFiles(job, {"\\BBS\\OLDMAIL\\*.*"});
  EXPECT_EQ(job.files, (Words{Host("bbs/oldmail/a.mai")}));
  EXPECT_EQ(job.skipped,
            (std::vector<PassedOver>{{Host("bbs/oldmail/MAIL.ARC"), PassOver::kTheArchive}}));
  EXPECT_FALSE(KeepsAFile(PassOver::kTheArchive));
}

TEST(ArcJobTest, ArcArguments) {
  ArcJob job;
  job.archive = "/r/bbs/OLDMAIL.ARC";
  job.files = {"/r/bbs/oldmail/A.MAI", "/r/bbs/oldmail/b.mai"};
  EXPECT_EQ(ArcStoreArguments(job), (Words{"uw", job.archive, job.files[0], job.files[1]}));
  job.command = ArcCommand::kMove;
  EXPECT_EQ(ArcStoreArguments(job), (Words{"aw", job.archive, job.files[0], job.files[1]}));
  // Storing takes full host paths, but printing asks for the member by its bare name, without the
  // directory.
  EXPECT_EQ(ArcPrintArguments(job, job.files[1]), (Words{"pw", job.archive, "b.mai"}));
}

TEST(ArcJobTest, StoredCopyIsTheFileAndTheFormFeed) {
  struct Case {
    std::string_view printed, file;
    bool same;
  };
  // Exactly one trailing form feed is arc's. A file that itself ends in one prints as "abc\f\f",
  // so "abc\f" for that file is a byte short. An empty file prints as "\f", so empty output does
  // not match even that.
  const Case cases[] = {
      {"abc\f", "abc", true}, {"\f", "", true},          {"abc\f\f", "abc\f", true},
      {"abc", "abc", false},  {"abc\f", "abc\f", false}, {"abd\f", "abc", false},
      {"ab\f", "abc", false}, {"", "", false},           {"abc\fabc\f", "abc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsStoredCopy(c.printed, c.file), c.same) << c.printed;
  }
  // The length is given because the data holds a NUL; built from the literal alone, the string
  // would stop after 4 of its 6 bytes.
  const std::string binary("a\r\n\x1a\0b", 6);
  EXPECT_TRUE(IsStoredCopy(binary + "\f", binary));
}

// A copy that arc gives back other than the file (one byte short, as
// Debian's arc does for some squeezed files) is said to differ, not to be
// missing.
TEST(ArcJobTest, WhatTheArchiveHoldsOfAFile) {
  struct Case {
    int status;
    std::string_view printed;
    std::optional<std::string> file;
    StoredCopy finding;
    std::string_view reason;
  };
  // The exit status is judged first: status 1 gives kNone even when the file is unreadable. With
  // status 0 and a readable file the bytes decide, so empty output is kDiffers. In the second row
  // the file has 7 bytes and arc returned 6 before its form feed.
  const Case cases[] = {
      {0, "first\r\n\f", "first\r\n", StoredCopy::kSame, ""},
      {0, "first\r\f", "first\r\n", StoredCopy::kDiffers,
       "the copy in the archive differs from the file"},
      {0, "first\r\n\n\f", "first\r\n", StoredCopy::kDiffers,
       "the copy in the archive differs from the file"},
      {0, "", "first\r\n", StoredCopy::kDiffers, "the copy in the archive differs from the file"},
      {1, "File not found: A.MAI\n", "first\r\n", StoredCopy::kNone,
       "the archive holds no copy of it"},
      {1, "", std::nullopt, StoredCopy::kNone, "the archive holds no copy of it"},
      {0, "first\r\n\f", std::nullopt, StoredCopy::kUnreadable,
       "it could not be read to be compared with the archive's copy"},
  };
  for (const Case& c : cases) {
    const StoredCopy finding = CompareStoredCopy(c.status, c.printed, c.file);
    EXPECT_EQ(finding, c.finding) << c.printed;
    EXPECT_EQ(StaysReason(finding), c.reason) << c.printed;
  }
}

}  // namespace
}  // namespace sysopkit
