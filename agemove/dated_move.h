// agemove's pass: the files of one directory older than a number of months
// go into another directory, with one line per file examined.
//
// The search takes the ordinary files of the input directory (hidden ones
// and directories left out) in name order, collected before the first move.
// Each file gets a line on out: the input directory as the sysop wrote it
// with "\" after it when it is written with "\" and "/" otherwise, the name,
// three blanks, today's date, six blanks and the file's date, which is the
// date of its last change as the search reports it (no file is opened to
// read it, so a FIFO or device never is). A file older than the count of
// months is then moved with MoveFileHost (move_file.h): renamed within one
// file system, else copied whole and erased. A regular file of its name in
// the output directory, found without regard to case (the exact name first),
// is replaced where it is, under the name it has there, so that a clash, or
// a file left in both places by a run killed before its erase, never stops
// the pass; a read-only file, directory, device, FIFO, socket or symbolic
// link of that name is refused (5). A file that is the file of its name
// there already (a hard link, or where a moved link leads) stays, with a
// note on err, and so does the second of two files whose names differ only
// in case (the first is moved there, its original erased). A FIFO, device or
// socket never moves: it stays, with a note on err. A symbolic link moves by
// a rename only (as a link), and stays with a note where the output directory
// is on another file system. An output directory that is the input directory
// (however it is named) moves nothing. Before the search, the pass takes the
// directory lock of a rewrite in place (rewrite.h) on the input and the
// output directory, held to its end: while another run holds either, it is
// refused (5) after the month count line; a missing input directory takes
// none and still writes that line alone. Ctrl-C ends the pass between two
// files or during a copy (which is then removed); SIGTERM, SIGHUP and SIGQUIT
// are held back and act between two files; either way every line written
// before reaches out. Before the pass ends by itself, the input and the
// output directory are synced once each when a file moved (DirtyDirectories),
// so that the moves it reports survive a power cut; a failed sync is the
// run-time error, the moves standing. A name's bytes outside printable ASCII
// show as "\xhh".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "agemove/age.h"

namespace sysopkit {

// Runs the pass with the program's parameters and today's date, writing its
// lines to out and its notes (a file left in place, the output directory
// being the input directory) to err. Gives the exit code: 0 when it ends by
// itself, after a wrong parameter count or an invalid month too. A failed
// file operation raises DosError (and Ctrl-C during a copy CtrlBreak), for
// main to report; a failed write to out raises DosError too.
int RunAgemove(const std::vector<std::string>& params, Date today, std::FILE* out, std::FILE* err);

}  // namespace sysopkit
