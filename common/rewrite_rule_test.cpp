/*
 * Checks that the calls which rewrite, replace, move, erase or rename a file refuse a node that is
 * not a regular one and leave it as it was. For each kind in kSpecialNodeKinds a node is made in a
 * fresh temporary directory and the calls are tried on it; then the error's code and reason, the
 * node's type and the directory's names are compared. The first test also goes through a symbolic
 * link, where a move takes the link itself.
 */
#include "common/rewrite_rule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/dos_error.h"
#include "common/file_ops.h"
#include "common/move_file.h"
#include "common/output_file.h"
#include "common/rewrite.h"
#include "common/test_dir.h"

namespace sysopkit {
namespace {

// ---- Only regular files ----

mode_t TypeOf(const std::string& path) {
  // lstat does not follow a link, so a link reports S_IFLNK. A missing name leaves the zeroed st
  // and gives 0, which matches no kind.
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & S_IFMT;
}

TEST(RegularFilesOnly, EveryOtherKindIsRefusedBeforeAnythingIsCreated) {
  for (const char* kind : kSpecialNodeKinds) {
    for (bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (through_link ? " through a link" : ""));
      ScopedTempDir dir;
      // Making a device node takes root, so other users leave out this one kind.
      if (std::string_view(kind) == "a character device" && geteuid() != 0) continue;
      ASSERT_TRUE(MakeSpecialNode(kind, "node")) << "cannot make " << kind;
      if (through_link) {
        ASSERT_EQ(symlink("node", "n.fwd"), 0);
      }
      const std::string name = through_link ? "n.fwd" : "node";
      const mode_t type = TypeOf("node");
      // The unary plus turns each lambda into a plain function pointer, which gives them one
      // common element type.
      std::vector<void (*)(const std::string&)> attempts = {
          +[](const std::string& n) { BeginRewrite(n, "Temp.@@@"); },
          +[](const std::string& n) { BeginOutputFile(n); },
          +[](const std::string& n) { BeginRewriteByNameHost(n, n, "TEMP.@@@"); },
      };
      // A move takes a link as a link (below), never what it leads to.
      if (!through_link) attempts.push_back(+[](const std::string& n) { MoveFile(n, "moved"); });
      for (auto attempt : attempts) {
        try {
          attempt(name);
          ADD_FAILURE() << "not refused";
        } catch (const DosError& error) {
          EXPECT_EQ(error.code, kErrAccessDenied);
          EXPECT_NE(error.reason.find(kind), std::string::npos) << error.reason;
        }
        EXPECT_EQ(TypeOf("node"), type);
        const std::vector<std::string> names = through_link
                                                   ? std::vector<std::string>{"n.fwd", "node"}
                                                   : std::vector<std::string>{"node"};
        // A temporary file made before the refusal would show here as an extra name.
        EXPECT_EQ(DirectoryNames(), names);
      }
      if (through_link) {
        EXPECT_EQ(MoveFile(name, "moved"), Moved::kMoved);
        // The node has kept its own name and type; the new name belongs to the link.
        EXPECT_EQ(TypeOf("node"), type);
        EXPECT_EQ(TypeOf("moved"), static_cast<mode_t>(S_IFLNK));
        EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"moved", "node"}));
      }
    }
  }
}

TEST(RegularFilesOnly, EraseAndRenameLeaveEveryOtherKindAlone) {
  for (const char* kind : kSpecialNodeKinds) {
    SCOPED_TRACE(kind);
    ScopedTempDir dir;
    // Left out without root, as in the test above.
    if (std::string_view(kind) == "a character device" && geteuid() != 0) continue;
    ASSERT_TRUE(MakeSpecialNode(kind, "node"));
    const mode_t type = TypeOf("node");
    for (auto attempt :
         {+[] { EraseFile("node"); }, +[] { MoveFile("node", "renamed", kRenameRules); }}) {
      try {
        attempt();
        ADD_FAILURE() << "not refused";
      } catch (const DosError& error) {
        EXPECT_EQ(error.code, kErrAccessDenied);
        EXPECT_NE(error.reason.find(kind), std::string::npos) << error.reason;
      }
      EXPECT_EQ(TypeOf("node"), type);
      EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"node"});
    }
  }
}

}  // namespace
}  // namespace sysopkit
