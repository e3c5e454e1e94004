#include "oldmail/mail_pages.h"

namespace sysopkit {

void ShowMailPages(const AnyLineSource& source, const MailPageSink& sink) {
  // The line read last is held until it is known whether another follows:
  // the last line of the file goes one row lower than the next free row.
  std::string line;
  source.read_line(line);
  int row = kFirstTextRow;
  while (!source.at_end()) {
    if (row <= kLastTextRow) {
      sink.place(row, line);
      source.read_line(line);
    } else {
      row = 0;
      sink.more();
    }
    ++row;
  }
  sink.place(row + 1, line);
}

}  // namespace sysopkit
