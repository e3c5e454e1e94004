// The nightly job's settings: a file of NAME=value lines.
//
// Each line is a setting NAME=value, a comment (its first byte that is not a
// blank is "#") or blank; a line may end in LF or CR LF. A name is one of
// kSettingNames, written as listed; a value is everything after the first
// "=", taken as it is: no quotes, no shell, no variables. Its only expansion
// is the date of MESSAGE_FILE (ExpandDatePattern), done when the night's
// plan is made. A value that begins or ends with a blank, a name not known,
// a line with no "=", a byte NUL, a setting given twice (TEXT_FILE aside,
// which names one file a line), a SYSOPKIT_ROOT that is no absolute path,
// an OLDMAIL_MONTHS that is no whole number from 0 to 32767 and a
// MESSAGE_FILE with a date field not known are problems, each with the
// number of its line; so is a setting that its step needs left empty while
// the step's first one is set (at the line of that one; a step whose first
// setting is empty or missing is skipped). The command line, which names
// the file, is read here too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysopkit {

// Where the job reads its settings unless told otherwise.
constexpr const char* kDefaultConfigPath = "/etc/sysopkit/nightly.conf";

// Every name a line may set, in the order the steps use them.
constexpr const char* kSettingNames[] = {
    "SYSOPKIT_ROOT", "OLDMAIL_DIR", "OLDMAIL_MONTHS", "AGED_DIR",  "MESSAGE_FILE",
    "SPLIT_DIR",     "LOG",         "LISTING",        "TEXT_FILE",
};

// The settings as read; a setting not given is empty.
struct NightlyConfig {
  std::optional<std::string> root;      // SYSOPKIT_ROOT, when the file gives it
  std::string oldmail_dir;              // agemove's input directory (DOS name)
  std::string oldmail_months;           // its age in months, 0 to 32767
  std::string aged_dir;                 // where aged files go
  std::string message_file;             // the date pattern of yesterday's message file
  std::string split_dir;                // where msgsplit writes its messages
  std::string log;                      // the BBS log logproc condenses
  std::string listing;                  // the listing it writes
  std::vector<std::string> text_files;  // the files trailtrim cleans, in order
};

// What is wrong with one line (0: with the file as a whole).
struct ConfigProblem {
  int line = 0;
  std::string text;  // unescaped: a message escapes it
};

struct ConfigRead {
  NightlyConfig config;
  std::vector<ConfigProblem> problems;  // in line order; none when the file is sound
};

// What the command line asks for: sysopkit-nightly [--check] [--config FILE].
struct NightParams {
  bool check = false;                            // --check: look, change nothing
  std::string config_path = kDefaultConfigPath;  // a host path, never a DOS name
  std::string error;                             // what is wrong with the parameters, or ""
};

// Reads the parameters (the program's name left out), in any order.
NightParams ParseNightParams(const std::vector<std::string>& params);

// Reads the settings from the bytes of a config file.
ConfigRead ParseConfig(std::string_view text);

// The largest config file read: a bigger one is no config of ours.
constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

// Reads the config file at the host path (taken as it is, never as a DOS
// name) through Sys() and parses it. A file that cannot be opened or read,
// is no regular file or is larger than kMaxConfigBytes gives one problem of
// line 0, naming the reason, and no settings.
ConfigRead ReadConfigFile(const std::string& host_path);

// The fields a date pattern may hold.
constexpr const char* kDateFields =
    "%Y (year, 4 digits), %y (year, 2 digits), %m (month), "
    "%d (day), %j (day of the year), %% (a %)";

// The pattern with each field replaced by the date's (month 1 to 12, day 1
// to 31); nothing when it holds a "%" that begins no field of kDateFields.
std::optional<std::string> ExpandDatePattern(std::string_view pattern, int year, int month,
                                             int day);

}  // namespace sysopkit
