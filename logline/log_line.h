// The lines of the BBS log: the kinds of line the log tools recognise by
// fixed columns and markers, and the two fields they take out of a line.
//
// A log line is the text of one line as read, at most kLogLineMax bytes
// (ReadLogLine cuts a longer one and skips its rest). Every test and field
// works on plain bytes: columns count from 1 at the first byte; a test of a
// column beyond the end of the line is false, and a field never takes bytes
// from beyond the end. Letters are compared exactly, never case-folded. None
// of these functions raises, whatever the bytes (NUL, CR, LF, 80h-FFh).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/files/text_file.h"

namespace sysopkit {

constexpr std::size_t kLogLineMax = 255;      // bytes of a line that are read
constexpr std::size_t kCallsignMax = 6;       // CallsignField's maximum
constexpr std::size_t kMessageNumberMax = 5;  // MessageNumberField's maximum

// Opens the log for reading from its first line, through one large buffer.
// The log may be a regular file, a FIFO or a pipe (such as a shell's
// <(zcat ...)): it is only ever read, from its start to its end, never
// sought; a Ctrl-Z or the physical end ends it, and a last line without CR is
// still a line. A log compressed by gzip (such as logrotate's bbs.log.2.gz),
// whatever its name, reads as its plain text (ReadGzipAsText); damaged or cut
// short, its reading raises 161. Raises DosError: a missing log 2, also an
// empty name (it never stands for the standard input, which holds the keys),
// a missing directory 3, a directory or the printer 5; CtrlBreak for a
// Ctrl-Break pressed before the open or while it waits (a FIFO with no writer yet).
// buffer_size is for tests.
TextFile OpenLog(std::string_view name, std::size_t buffer_size = kTextBufferSize);

// The next line of the open log, cut to kLogLineMax bytes (the rest of a
// longer line is skipped). Raises DosError as ReadLine does.
std::string ReadLogLine(TextFile& log);

// The same without a copy where it can (ReadLineView): a view that holds
// until the next read of log or change of spill.
std::string_view ReadLogLine(TextFile& log, std::string& spill);

// Column 11 holds "C": a station's visit starts; its call is CallsignField.
bool IsVisitStart(std::string_view line);

// The first "X" of the line stands in column 11: the visit ends.
bool IsVisitEnd(std::string_view line);

// The first "F" of the line stands in column 11: file activity.
bool IsFileActivity(std::string_view line);

// Column 11 holds "F" and column 12 "U": an upload.
bool IsUpload(std::string_view line);

// The first "KT" of the line begins in column 12.
bool IsKtLine(std::string_view line);

// The first "MF" of the line begins in column 11.
bool IsMfLine(std::string_view line);

// The line is longer than 21 bytes and, for k = 16, 17 or 18, column k holds
// a digit 0-9, column k+1 "T" and column k+2 a blank.
bool HasTMark(std::string_view line);

// The line holds "***" anywhere: from here on the sysop is the one acting.
bool HasSysopMark(std::string_view line);

// The line holds "V:" directly followed by callsign, anywhere (so a longer
// call that begins with callsign matches too; an empty callsign asks only
// whether the line holds "V:").
bool NamesStation(std::string_view line, std::string_view callsign);

// The callsign of a visit-start line, at most kCallsignMax bytes: the bytes
// of columns 14 to 19 (as far as the line reaches), ended just before the
// first blank among their positions 3 to 6; positions 1 and 2 always stay.
std::string CallsignField(std::string_view line);

// The message number, at most kMessageNumberMax bytes: up to five bytes after
// the first blank of the line (from column 1 when there is none), ended just
// before the first non-digit among their positions 3 to 5; positions 1 and 2
// always stay, whatever they hold.
std::string MessageNumberField(std::string_view line);

}  // namespace sysopkit
