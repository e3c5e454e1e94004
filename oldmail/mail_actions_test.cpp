#include "oldmail/mail_actions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/testing/test_dir.h"

namespace sysopkit {
namespace {

TEST(MailActionsTest, MenuKeysInEitherCase) {
  struct Case {
    int key;
    MenuChoice choice;
  };
  const Case cases[] = {
      {'D', MenuChoice::kDelete},
      {'d', MenuChoice::kDelete},
      {'R', MenuChoice::kRename},
      {'r', MenuChoice::kRename},
      {'Q', MenuChoice::kQuit},
      {'q', MenuChoice::kQuit},
      {13, MenuChoice::kKeep},
      {27, MenuChoice::kKeep},
      {' ', MenuChoice::kKeep},
      {'x', MenuChoice::kKeep},
      {kFunctionKey, MenuChoice::kKeep},
      // The scan codes of keys that give 0 first: never a choice of their own.
      {83, MenuChoice::kKeep},
      {3, MenuChoice::kKeep},
  };
  for (const Case& c : cases) EXPECT_EQ(MenuChoiceOf(c.key), c.choice) << c.key;
}

TEST(MailActionsTest, ArchiveKeysAndTails) {
  struct Case {
    int key;
    ArchiveChoice choice;
    std::string_view tail;
  };
  const Case cases[] = {
      {'A', ArchiveChoice::kKeepFiles, "U \\BBS\\OLDMAIL \\BBS\\OLDMAIL\\*.MAI"},
      {'a', ArchiveChoice::kKeepFiles, "U \\BBS\\OLDMAIL \\BBS\\OLDMAIL\\*.MAI"},
      {'D', ArchiveChoice::kDeleteFiles, "M \\BBS\\OLDMAIL \\BBS\\OLDMAIL\\*.MAI"},
      {'d', ArchiveChoice::kDeleteFiles, "M \\BBS\\OLDMAIL \\BBS\\OLDMAIL\\*.MAI"},
      {13, ArchiveChoice::kNone, ""},
      {27, ArchiveChoice::kNone, ""},
      {'u', ArchiveChoice::kNone, ""},
      {kFunctionKey, ArchiveChoice::kNone, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArchiveChoiceOf(c.key), c.choice) << c.key;
    EXPECT_EQ(ArchiverTail(ArchiveChoiceOf(c.key)), c.tail) << c.key;
  }
}

TEST(MailActionsTest, HeaderAndTotal) {
  EXPECT_EQ(HeaderText("KB1ABC.MAI", 900), "KB1ABC.MAI (900 bytes)");
  EXPECT_EQ(HeaderText("EMPTY.MAI", 0), "EMPTY.MAI (0 bytes)");
  EXPECT_EQ(HeaderText("BIG.MAI", 0xFFFFFFFFu), "BIG.MAI (4294967295 bytes)");
  EXPECT_EQ(TotalText(0), "Total size of this directory was 0 bytes");
  // Beyond 2 GiB the total stays positive.
  EXPECT_EQ(TotalText(std::int64_t{3} * 0xFFFFFFFFu),
            "Total size of this directory was 12884901885 bytes");
}

TEST(MailActionsTest, RenameTargets) {
  ScopedTempDir dir;
  ScopedEnv root("SYSOPKIT_ROOT", dir.path.c_str());
  mkdir("bbs", 0755);
  mkdir("bbs/oldmail", 0755);
  mkdir("bbs/kept", 0755);
  WriteFileBytes("bbs/oldmail/TAKEN.MAI", "t");
  const std::string mail = dir.path + "/bbs/oldmail/";
  struct Case {
    std::string match;
    std::string_view typed;
    std::string want;
  };
  const Case cases[] = {
      // A bare name stays beside the match, wherever the search looked.
      {mail + "A.MAI", "B.MAI", mail + "B.MAI"},
      {"A.MAI", "B.MAI", "B.MAI"},
      // The match's directory is a host path, never read again as a DOS
      // name: a "\" in it is part of a directory's name.
      {dir.path + "/we\\ird/A.MAI", "B.MAI", dir.path + "/we\\ird/B.MAI"},
      // A taken name is found in any case, so the rename is refused.
      {mail + "A.MAI", "taken.mai", mail + "TAKEN.MAI"},
      // A path is a DOS name: from the root, or from the current directory.
      {mail + "A.MAI", "\\BBS\\KEPT\\A.MAI", dir.path + "/bbs/kept/A.MAI"},
      {mail + "A.MAI", "C:\\bbs\\KEPT\\x.mai", dir.path + "/bbs/kept/x.mai"},
      {mail + "A.MAI", "bbs/kept/y.mai", "bbs/kept/y.mai"},
      {mail + "A.MAI", "..\\KEPT\\Z.MAI", "../KEPT/Z.MAI"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenameTargetHost(c.match, c.typed), c.want) << c.typed;
}

}  // namespace
}  // namespace sysopkit
