#include "shell/webview2/close_dialog.h"

#include <commctrl.h>

#include <string>

#include "shell/close_question.h"
#include "shell/windows/wide_text.h"

namespace quorvane::shell::webview2 {

namespace {

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Found at run time: only version 6 of the common controls (the program's
// manifest asks for it) has task dialogs, and a program linked to it would
// not even start without that manifest.
TaskDialogFunction taskDialog() {
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  if (controls == nullptr) controls = LoadLibraryW(L"comctl32.dll");
  if (controls == nullptr) return nullptr;
  return reinterpret_cast<TaskDialogFunction>(
      reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
}

}  // namespace

bool mayClose(HWND owner, const std::function<std::size_t()>& runningTasks) {
  const auto question = closeQuestion(runningTasks ? runningTasks() : 0);
  if (!question) return true;
  const std::wstring title = windows::widen(question->title);
  const std::wstring text = windows::widen(question->text);
  const std::wstring close = windows::widen(question->closeButton);
  const std::wstring cancel = windows::widen(question->cancelButton);

  if (TaskDialogFunction show = taskDialog()) {
    const TASKDIALOG_BUTTON buttons[] = {{IDOK, close.c_str()}, {IDCANCEL, cancel.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    // Escape and the dialog's own close button answer 取消.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = text.c_str();
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    // Enter keeps the tasks running: closing takes a choice of its own.
    config.nDefaultButton = IDCANCEL;
    int pressed = IDCANCEL;
    if (SUCCEEDED(show(&config, &pressed, nullptr, nullptr))) return pressed == IDOK;
  }
  // Without task dialogs: Windows' message box, whose buttons Windows names.
  return MessageBoxW(owner, text.c_str(), title.c_str(),
                     MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDOK;
}

}  // namespace quorvane::shell::webview2
