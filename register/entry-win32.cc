#include <windows.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"
#include "base/wide_text.h"
#include "register/commands.h"

namespace {

// True when no other program shares this console: the tool was started on its own, from
// Explorer or the Start menu, and its window closes as soon as it ends.
bool ownsConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

// The columns of the console's window; 80 when it cannot be told.
std::size_t findConsoleWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 80;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  // The last column left free: a line that fills it would wrap the cursor onto a blank line.
  return width > 20 ? static_cast<std::size_t>(width - 1) : 80;
}

// Shows prompt and waits until a key is pressed in the console; the character it gives, 0 for
// one without. What was typed while the tool worked is dropped before the prompt shows, never
// after: a key pressed as soon as the prompt shows is the answer.
wchar_t askForKey(std::string_view prompt) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  std::cout << prompt << std::endl;
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1)
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
      return record.Event.KeyEvent.uChar.UnicodeChar;
  return 0;
}

}  // namespace

// wmain: the arguments arrive as UTF-16, whatever the console's code page.
int wmain(int argc, wchar_t** argv) {
  // The messages are UTF-8; a console shows them right only when told so.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(brenvale::utf8FromWide(argv[i]));
  // In a window of its own, the tool would flash its answer and vanish: double-clicked, it
  // checks, which is what someone double-clicking it wants to know, and keeps the window open.
  const bool alone = ownsConsole();
  if (!alone) return brenvale::registration::registerMain(args, std::cout, std::cerr);
  if (args.empty()) args.push_back("check");
  const std::size_t width = findConsoleWidth();
  bool repairable = false;
  int status =
      brenvale::registration::registerMainInConsole(args, width, std::cout, std::cerr, repairable);
  if (repairable) {
    const wchar_t key = askForKey("\nPress R to repair, any other key to close.");
    if (key != L'r' && key != L'R') return status;
    args.push_back("--fix");
    std::cout << "\n";
    status =
        brenvale::registration::registerMainInConsole(args, width, std::cout, std::cerr, repairable);
  }
  askForKey("\nPress any key to close this window.");
  return status;
}
