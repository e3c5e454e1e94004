/*
 * Turns the bytes of a settings file into a NightlyConfig and a list of problems, and expands date
 * patterns. ReadConfigFile gathers the bytes and hands them to ParseConfig, which tests each line,
 * asks ValueProblem about its value and lets Store keep it only when nothing is wrong. Settings
 * that need each other are compared after the last line, since they may come in any order. A bad
 * line does not stop the parse, so one read reports the problems of the whole text.
 */
#include "nightly/config.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

#include "common/host/descriptor.h"
#include "common/host/dos_error.h"
#include "common/replace/rewrite_rule.h"
#include "common/host/sys_calls.h"

namespace sysopkit {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsKnownName(std::string_view name) {
  for (const char* known : kSettingNames) {
    if (name == known) return true;
  }
  return false;
}

// Five digits at most, so count stays at or under 99999 and cannot overflow a long before the
// range test. Leading zeros pass: "00003" is taken, "32768" and "-1" are not.
bool IsMonthCount(std::string_view value) {
  if (value.empty() || value.size() > 5) return false;
  long count = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + (c - '0');
  }
  return count <= 32767;
}

// The settings that hold one name each, and their places in the config.
struct PlainSetting {
  const char* name;
  std::string NightlyConfig::*member;
};

// SYSOPKIT_ROOT and TEXT_FILE have no row, as one is an optional and the other a list. A new plain
// setting needs a row here as well as its name in kSettingNames, or Store drops its value without
// a word.
constexpr PlainSetting kPlainSettings[] = {
    {"OLDMAIL_DIR", &NightlyConfig::oldmail_dir},
    {"OLDMAIL_MONTHS", &NightlyConfig::oldmail_months},
    {"AGED_DIR", &NightlyConfig::aged_dir},
    {"MESSAGE_FILE", &NightlyConfig::message_file},
    {"SPLIT_DIR", &NightlyConfig::split_dir},
    {"LOG", &NightlyConfig::log},
    {"LISTING", &NightlyConfig::listing},
};

void Store(NightlyConfig& config, std::string_view name, std::string value) {
  if (name == "SYSOPKIT_ROOT") {
    config.root = std::move(value);
  } else if (name == "TEXT_FILE") {
    // An empty TEXT_FILE adds no entry, so the list holds no empty names.
    if (!value.empty()) config.text_files.push_back(std::move(value));
  } else {
    for (const PlainSetting& setting : kPlainSettings) {
      if (name == setting.name) config.*setting.member = std::move(value);
    }
  }
}

// What a set value of the name must be, or "" when it is sound.
std::string ValueProblem(std::string_view name, std::string_view value) {
  // Comes before the test for an empty value: an empty root is a problem, while an empty value of
  // any other name means not set. The return on empty also keeps front() and back() off an empty
  // view.
  if (name == "SYSOPKIT_ROOT" && (value.empty() || value[0] != '/'))
    return "SYSOPKIT_ROOT must be a directory's absolute path (beginning with /)";
  if (value.empty()) return "";
  if (IsBlank(value.front()) || IsBlank(value.back()))
    return std::string(name) + " begins or ends with a blank";
  if (name == "OLDMAIL_MONTHS" && !IsMonthCount(value))
    return "OLDMAIL_MONTHS must be a whole number of months from 0 to 32767";
  // Whether the expansion fails depends on the pattern alone, so any date serves for this trial.
  if (name == "MESSAGE_FILE" && !ExpandDatePattern(value, 2000, 1, 1))
    return std::string("MESSAGE_FILE holds a % that begins none of the date fields ") + kDateFields;
  return "";
}

// A setting a step needs once its first setting (by) is set.
struct NeededSetting {
  const char* name;
  const char* by;
  const std::string NightlyConfig::*value;
  const std::string NightlyConfig::*by_value;
};

// No by name here is TEXT_FILE, whose lines are not recorded in given; ParseConfig relies on that
// when it looks up the line of by.
constexpr NeededSetting kNeeded[] = {
    {"OLDMAIL_MONTHS", "OLDMAIL_DIR", &NightlyConfig::oldmail_months, &NightlyConfig::oldmail_dir},
    {"AGED_DIR", "OLDMAIL_DIR", &NightlyConfig::aged_dir, &NightlyConfig::oldmail_dir},
    {"SPLIT_DIR", "MESSAGE_FILE", &NightlyConfig::split_dir, &NightlyConfig::message_file},
    {"LISTING", "LOG", &NightlyConfig::listing, &NightlyConfig::log},
};

}  // namespace

NightParams ParseNightParams(const std::vector<std::string>& params) {
  NightParams night;
  // Ends at the first error, so later parameters are not looked at. Of several --config the last
  // one holds.
  for (std::size_t i = 0; i < params.size() && night.error.empty(); ++i) {
    if (params[i] == "--check") {
      night.check = true;
    } else if (params[i] != "--config") {
      night.error = "unknown parameter " + params[i];
    } else if (i + 1 < params.size()) {
      // The next parameter is the file's name whatever it looks like, even "--check"; ++i keeps it
      // from being read again as a parameter.
      night.config_path = params[++i];
    } else {
      night.error = "--config needs the config file's name after it";
    }
  }
  return night;
}

ConfigRead ParseConfig(std::string_view text) {
  ConfigRead read;
  std::map<std::string, int, std::less<>> given;  // each name given, and its line
  int number = 0;
  while (!text.empty()) {
    ++number;
    // With no LF left, end is npos: the line is the whole rest and text becomes empty, which ends
    // the loop. An LF at the very end likewise leaves no further line to count.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto problem = [&](std::string what) { read.problems.push_back({number, std::move(what)}); };
    if (line.find('\0') != std::string_view::npos) {
      problem("a NUL byte in the line");
      continue;
    }
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      problem("no NAME=value: " + std::string(line));
      continue;
    }
    const std::string_view name = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (!IsKnownName(name)) {
      problem("unknown name " + std::string(name));
      continue;
    }
    // The name is recorded before its value is judged, so a line with a bad value still counts as
    // the first, and a good one after it is reported as a repeat.
    if (name != "TEXT_FILE" && !given.emplace(name, number).second) {
      problem(std::string(name) + " set a second time");
      continue;
    }
    if (std::string why = ValueProblem(name, value); !why.empty()) {
      problem(std::move(why));
      continue;
    }
    Store(read.config, name, std::string(value));
  }
  for (const NeededSetting& needed : kNeeded) {
    if (!(read.config.*needed.by_value).empty() && (read.config.*needed.value).empty()) {
      read.problems.push_back(
          {given.find(std::string_view(needed.by))->second,
           std::string(needed.by) + " is set, but " + needed.name + " is empty or missing"});
    }
  }
  // The problems of needed settings were added last but may belong to earlier lines. The sort is
  // stable, so problems of one line stay in the order found.
  std::stable_sort(read.problems.begin(), read.problems.end(),
                   [](const ConfigProblem& a, const ConfigProblem& b) { return a.line < b.line; });
  return read;
}

ConfigRead ReadConfigFile(const std::string& host_path) {
  ConfigRead failed;
  auto fail = [&](const std::string& why) {
    failed.problems.push_back({0, "cannot be read: " + why});
    return failed;
  };
  // Opened as the common layer opens every file it reads: a regular file
  // only, checked before and after the open, and no wait for a FIFO.
  Descriptor fd;
  try {
    struct stat st {};
    fd = OpenRegularForReading(host_path, host_path, st);
  } catch (const DosError& error) {
    return fail(error.reason);
  }
  std::string bytes;
  char block[8192];
  for (;;) {
    const ssize_t n = Sys().read(fd.fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
    // Tested after each block, so no more than one block beyond the limit is ever held.
    if (bytes.size() > kMaxConfigBytes) return fail("larger than a config file can be");
  }
  return ParseConfig(bytes);
}

std::optional<std::string> ExpandDatePattern(std::string_view pattern, int year, int month,
                                             int day) {
  static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // For 1 March 2024 this is 59 + 1 + 1 = 61, for 1 March 2023 it is 60. A month outside 1 to 12
  // adds 0 instead of reading outside the table.
  const int day_of_year =
      (month >= 1 && month <= 12 ? kDaysBefore[month - 1] : 0) + day + (leap && month > 2 ? 1 : 0);
  std::string name;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      name += pattern[i];
      continue;
    }
    // Steps on to the field's letter; a "%" that is the last byte has none.
    if (++i == pattern.size()) return std::nullopt;
    char field[8];
    switch (pattern[i]) {
      // The remainders here and below limit the digits, so each number fits in field with its NUL.
      case 'Y': std::snprintf(field, sizeof field, "%04d", year % 10000); break;
      case 'y': std::snprintf(field, sizeof field, "%02d", year % 100); break;
      case 'm': std::snprintf(field, sizeof field, "%02d", month % 100); break;
      case 'd': std::snprintf(field, sizeof field, "%02d", day % 100); break;
      case 'j': std::snprintf(field, sizeof field, "%03d", day_of_year % 1000); break;
      case '%': std::snprintf(field, sizeof field, "%%"); break;
      default: return std::nullopt;
    }
    name += field;
  }
  return name;
}

}  // namespace sysopkit
