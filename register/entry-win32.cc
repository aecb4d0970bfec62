#include <windows.h>

#include <iostream>
#include <string>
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

// Waits until a key is pressed in the console.
void waitForKey() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1)
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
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
  if (alone && args.empty()) args.push_back("check");
  const int status = brenvale::registration::registerMain(args, std::cout, std::cerr);
  if (alone) {
    std::cout << "\nPress any key to close this window.\n" << std::flush;
    waitForKey();
  }
  return status;
}
