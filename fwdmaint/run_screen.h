// fwdmaint's run screen: the double frame, the heading of the change, the
// forward file being rewritten, and the status fields that the pass keeps up
// to date through its observer: the phase line (row kPhaseRow), the
// subsection line at (26, 11) and the line counter at (35, 14). The pass
// itself knows no screen place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/screen/console.h"
#include "fwdmaint/entry_changes.h"
#include "fwdmaint/forward_pass.h"

namespace sysopkit {

// Row of the phase line.
constexpr int kPhaseRow = 22;

// Where a phase is drawn on row kPhaseRow: a field of blanks of `columns`
// columns from first_column, with text starting at word_column.
struct PhaseField {
  std::string_view text;
  int word_column;
  int first_column;
  int columns;
};

// The field of one phase: 2 to 77 for every phase, 2 to 38 for "WRITING TO DISK".
PhaseField PhaseFieldOf(Phase phase);

// The whole field of one phase as it is written from first_column: blanks
// with the phase text at its column.
std::string PhaseFieldText(Phase phase);

// The subsection line written at (26, 11): "BBS SubSection ", the BBS name
// and 4 blanks; for a plain block "BBS SubSection " and 9 blanks.
std::string SubsectionLineText(std::string_view bbs_name, bool plain_block);

// The same line as its three parts, which the run screen writes one after
// the other, so that a BBS name of any length is never copied.
std::array<std::string_view, 3> SubsectionLineParts(std::string_view bbs_name, bool plain_block);

// Clears the screen and draws the double frame of rows 1 to 24.
void DrawRunFrame(Console& console);

// Shows the forward file being rewritten at (26, 9) and the heading of the
// change at the top right (none for a sort without heading).
void ShowRewriting(Console& console, std::string_view name, const ForwardChange& change);

// Writes the phase's field on the phase line.
void ShowPhase(Console& console, Phase phase);

// The observer of the run over the forward files (forward_files.h) that
// shows each file as ShowRewriting does and keeps the run screen's status
// fields up to date (see PassObserver); the console must outlive it.
struct RunScreenObserver {
  Console& console;
  void file_started(std::string_view name, const ForwardChange& change) const;
  void phase_changed(Phase phase) const;
  void subsection_shown(std::string_view bbs_name, bool plain_block) const;
  void line_counted(std::uint16_t counter) const;
};

}  // namespace sysopkit
