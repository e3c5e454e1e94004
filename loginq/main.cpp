// loginq: the log inquiry. Its flow and screens: the log's name, the
// information screen, the menu, the output device, and the frame of the five
// searches. Which lines a search writes is log_search; the device is
// output_device; the log is read through logline's OpenLog.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/host/bounded_string.h"
#include "common/host/command_line.h"
#include "common/screen/console.h"
#include "common/screen/program_main.h"
#include "common/files/text_file.h"
#include "common/screen/usage.h"
#include "loginq/information_text.h"
#include "loginq/log_search.h"
#include "loginq/output_device.h"
#include "logline/log_line.h"

namespace sysopkit {
namespace {

const ProgramUsage kUsage{
    .program = "loginq",
    .synopsis = {"loginq [LOG]"},
    .parameters = {{"LOG", "the BBS log to search; asked for when not given"}},
    .page = "loginq(1)"};

constexpr std::size_t kLogNameMax = 255;

struct LogInquiry {
  std::string LogName;
  TextFile LogFile;
  OutputDevice device;
};

void ShowInformation(Console& console) {
  ClrScr(console);
  HighVideo(console);
  WriteLn(console, kInformationTitle);
  LowVideo(console);
  for (std::string_view line : kInformationText) WriteLn(console, line);
}

void DrawMenu(Console& console) {
  ClrScr(console);
  HighVideo(console);
  WriteAt(console, 25, 1, "VORKAL LOG INQUIRY MENU");
  WriteAt(console, 33, 2, "=========");
  LowVideo(console);
  WriteAt(console, 25, 4, "1. SEARCH FOR STRING");
  WriteAt(console, 25, 6, "2. PRINT FILE ACTIVITY");
  WriteAt(console, 25, 8, "3. PRINT MSG# ACTIVITY");
  WriteAt(console, 25, 10, "4. PRINT UPLOAD ACTIVITY");
  WriteAt(console, 25, 12, "5. PRINT STATION ACTIVITY");
  WriteAt(console, 25, 14, "6. CHANGE OUPUT DEVICE");
  WriteAt(console, 25, 16, "0. QUIT");
  GotoXY(console, 1, 17);
}

void ChooseDevice(Console& console, OutputDevice& device) {
  ClrScr(console);
  WriteLn(console, "Enter the file name to send output to or enter");
  HighVideo(console);
  Write(console, "LPT1");
  LowVideo(console);
  Write(console, " for printer output or ");
  HighVideo(console);
  Write(console, "SCRN");
  LowVideo(console);
  WriteLn(console, " for screen output only.");
  ChooseOutputDevice(device, ReadLine(console), IsConsoleTerminal(console, STDOUT_FILENO));
}

// The log afresh from its first line, and the output device afresh.
void OpenSearch(Console& console, LogInquiry& inquiry) {
  inquiry.LogFile = OpenLog(inquiry.LogName);
  // A log from a pipe can keep the search waiting: the lines found so far
  // are on the terminal meanwhile.
  inquiry.LogFile.before_wait = [&console] { Refresh(console); };
  OpenOutput(inquiry.device);
}

void WritePrompt(Console& console, Search search, std::string_view log_name) {
  HighVideo(console);
  switch (search) {
    case Search::kString:
      WriteLn(console, "Type in the string you wish to search " + std::string(log_name) + " for.");
      break;
    case Search::kFileActivity:
      Write(console, "What file would you like to search for? ");
      LowVideo(console);
      WriteLn(console, " If you are looking");
      WriteLn(console, "for FW activity then search for \"W\".  If you want to see all");
      WriteLn(console, "file activity then just hit a <CR>.  If the full file path is");
      WriteLn(console, "known it can be put in, but the more narrow you make the search");
      WriteLn(console, "the greater the chance that you will not find what you are");
      WriteLn(console, "searching for.");
      WriteLn(console);
      WriteLn(console);
      break;
    case Search::kMessageActivity:
      WriteLn(console, "What message Number do you want to look for?");
      break;
    case Search::kStationActivity:
      WriteLn(console, "Input the Callsign that you want to print all activity on");
      break;
    case Search::kUploadActivity: break;
  }
  LowVideo(console);
}

void FinishSearch(Console& console) {
  WriteLn(console);
  HighVideo(console);
  WriteLn(console, "Press any key to return to Menu");
  LowVideo(console);
  ReadKey(console);
}

void RunSearchScreen(Console& console, LogInquiry& inquiry, Search search) {
  ClrScr(console);
  if (search == Search::kString) OpenSearch(console, inquiry);
  std::string answer;
  if (HasPrompt(search)) {
    WritePrompt(console, search, inquiry.LogName);
    answer = ReadLine(console);
  }
  SearchState state = StartSearch(search, answer);
  if (search != Search::kString) OpenSearch(console, inquiry);

  OutputDevice& device = inquiry.device;
  // The file search shows a line before it goes to the device; the others
  // send it to the device first.
  const bool screen_first = search == Search::kFileActivity;
  // The standard output that is the terminal takes its copy through the
  // screen, where it stands below the other.
  auto to_device = [&](std::string_view line) {
    if (device.on_screen) {
      WriteLn(console, line);
    } else {
      WriteOutput(device, line);
    }
  };
  RunSearch(state, inquiry.LogFile, [&](std::string_view line) {
    if (device.ScreenOnly) {
      WriteLn(console, line);
    } else if (screen_first) {
      WriteLn(console, line);
      to_device(line);
    } else {
      to_device(line);
      WriteLn(console, line);
    }
  });
  // The search's lines are all there: a file takes them now, so that a
  // Ctrl-Break at the closing prompt cannot lose them.
  CloseOutput(device);
  FinishSearch(console);
}

int Run(Console& console, const std::vector<std::string>& params) {
  LogInquiry inquiry;
  if (params.size() == 1) {
    inquiry.LogName = CutTo(params[0], kLogNameMax);
  } else {
    // The prompt comes where the cursor stands, on what the terminal shows.
    StartAtTerminalCursor(console);
    HighVideo(console);
    WriteLn(console, "Input name of log file");
    LowVideo(console);
    inquiry.LogName = CutTo(ReadLine(console), kLogNameMax);
  }
  inquiry.device.LogName = inquiry.LogName;
  ShowInformation(console);
  Pause(console, 1000);

  for (;;) {
    // Back from the device choice: the device is closed (a search has
    // closed it already).
    CloseOutput(inquiry.device);
    DrawMenu(console);
    Search search{};
    int key = ReadKey(console);
    for (; key != '0' && key != '6' && !SearchOfKey(key, search); key = ReadKey(console)) {
      DrawMenu(console);
    }
    if (key == '0') return 0;
    if (key == '6') {
      ChooseDevice(console, inquiry.device);
    } else {
      RunSearchScreen(console, inquiry, search);
    }
  }
}

}  // namespace
}  // namespace sysopkit

int main(int argc, char** argv) {
  if (auto answered = sysopkit::AnswerUsageRequest(sysopkit::kUsage, argc, argv)) return *answered;
  return sysopkit::RunConsoleMain("loginq", argc, argv, sysopkit::Run);
}
