// The choices and fixed texts of the old-mail manager, apart from its screens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sysopkit {

constexpr std::string_view kDefaultSearchPattern = "*.mai";
constexpr std::size_t kMaxSearchPattern = 255;
constexpr std::size_t kMaxNewName = 255;

// The archiver and its two command tails; the archiver is relied on to add
// ".ARC" to the archive name.
constexpr std::string_view kArchiverPath = "\\BBS\\PKARC.COM";
constexpr std::string_view kArchiveKeepTail = "U \\BBS\\OLDMAIL \\BBS\\OLDMAIL\\*.MAI";
constexpr std::string_view kArchiveDeleteTail = "M \\BBS\\OLDMAIL \\BBS\\OLDMAIL\\*.MAI";

// The menu key read after a file is shown. A function or cursor key gives
// kFunctionKey (its second code has been read too) and, like any other key,
// leaves the file as it is.
constexpr int kFunctionKey = 0;

enum class MenuChoice { kDelete, kRename, kQuit, kKeep };

// D, R and Q in either case; any other key keeps the file.
MenuChoice MenuChoiceOf(int key);

enum class ArchiveChoice { kKeepFiles, kDeleteFiles, kNone };

// A and D in either case; any other key runs nothing.
ArchiveChoice ArchiveChoiceOf(int key);

// The command tail for a choice ("" for kNone).
std::string_view ArchiverTail(ArchiveChoice choice);

// The header on row 1: "NAME (SIZE bytes)".
std::string HeaderText(std::string_view name, std::uint32_t size);

// "Total size of this directory was N bytes".
std::string TotalText(std::int64_t total_bytes);

// The host path a typed new name gives a match at match_host: a bare name
// stays in the match's directory; a name with a directory part or a drive is
// mapped as every DOS name is (relative to the current directory, or the
// DOS root for one that begins with "\").
std::string RenameTargetHost(const std::string& match_host, std::string_view new_name);

}  // namespace sysopkit
