// Goes through the installer's wizard as a person would, for the installer tests under Wine:
// presses the default button of each page (Next, Install, Finish) until the wizard has gone,
// and writes the texts of its last page (with --every-page, those of each page before it
// first), one a line in UTF-8, to standard output. Exits 0; 101 when a label of the last page
// is too small for its text, which the page then cuts off (the texts are written all the same,
// and each such label on standard error); or 100 and a line on standard error when no wizard
// went through to its end in time.
//   wizard-driver.exe TITLE [--every-page]     TITLE: the start of the wizard's window title
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD limitMs = 120000;
constexpr int defaultButton = 1;  // Next, Install and Finish of an NSIS wizard

std::wstring textOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(),
                                                      static_cast<int>(text.size()))));
  return text;
}

std::string utf8(const std::wstring& text) {
  std::string out(text.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// Whether a label that wraps its text needs more lines than it has room for, in its own font:
// the text reads in full through the window's text, but on the screen its end is cut off.
bool cutOff(HWND window, const std::wstring& text) {
  wchar_t kind[8] = {};
  GetClassNameW(window, kind, 8);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG type = style & SS_TYPEMASK;
  if (lstrcmpiW(kind, L"Static") != 0 || (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT))
    return false;
  RECT room{};
  GetClientRect(window, &room);
  RECT needed = room;
  const HDC dc = GetDC(window);
  const HGDIOBJ font =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
  SelectObject(dc, font);
  ReleaseDC(window, dc);
  return needed.bottom > room.bottom;
}

struct label {
  std::wstring Text;
  bool CutOff = false;
};

BOOL CALLBACK collect(HWND window, LPARAM labels) {
  if (IsWindowVisible(window)) {
    std::wstring text = textOf(window);
    const bool cut = !text.empty() && cutOff(window, text);
    if (!text.empty())
      reinterpret_cast<std::vector<label>*>(labels)->push_back({std::move(text), cut});
  }
  return TRUE;
}

// The first visible window whose title starts with title (NSIS ends its title with a blank).
HWND findWizard(const std::wstring& title) {
  struct search {
    const std::wstring& Title;
    HWND Found = nullptr;
  } wanted{title};
  EnumWindows(
      [](HWND window, LPARAM found) -> BOOL {
        auto& s = *reinterpret_cast<search*>(found);
        if (!IsWindowVisible(window) || !textOf(window).starts_with(s.Title)) return TRUE;
        s.Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&wanted));
  return wanted.Found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool everyPage = argc == 3 && std::wstring(argv[2]) == L"--every-page";
  if (argc != 2 && !everyPage) {
    std::fputs("usage: wizard-driver.exe TITLE [--every-page]\n", stderr);
    return 100;
  }
  // The texts of the page last seen before its button was pressed (every page's, in turn):
  // once the wizard has gone, those of its last page.
  std::vector<label> seen, before;
  bool found = false;
  const ULONGLONG until = GetTickCount64() + limitMs;
  while (GetTickCount64() < until) {
    Sleep(500);
    const HWND wizard = findWizard(argv[1]);
    if (wizard == nullptr && found) {
      int status = 0;
      for (const label& l : before) std::printf("%s\n", utf8(l.Text).c_str());
      for (const label& l : seen) {
        std::printf("%s\n", utf8(l.Text).c_str());
        if (!l.CutOff) continue;
        std::fprintf(stderr, "wizard-driver: the page cuts off the end of: %s\n",
                     utf8(l.Text).c_str());
        status = 101;
      }
      return status;
    }
    if (wizard == nullptr) continue;
    // Until the wizard is idle: a page may run a while before it shows (the finish page runs
    // brenvale-register check).
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(wizard, WM_NULL, 0, 0, SMTO_NORMAL, limitMs, &ignored);
    const HWND button = GetDlgItem(wizard, defaultButton);
    if (button == nullptr || !IsWindowEnabled(button)) continue;
    found = true;
    if (everyPage)
      for (label& l : seen) {
        l.CutOff = false;  // only the last page's labels are measured
        before.push_back(std::move(l));
      }
    seen.clear();
    EnumChildWindows(wizard, collect, reinterpret_cast<LPARAM>(&seen));
    SendMessageTimeoutW(wizard, WM_COMMAND, MAKEWPARAM(defaultButton, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button), SMTO_NORMAL, limitMs, &ignored);
  }
  std::vector<label> titles;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&titles));
  std::fputs("wizard-driver: no wizard went through to its end in time; windows:\n", stderr);
  for (const label& title : titles) std::fprintf(stderr, "  %s\n", utf8(title.Text).c_str());
  return 100;
}
