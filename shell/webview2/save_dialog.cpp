#include "shell/webview2/save_dialog.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "shell/windows/wide_text.h"

namespace quorvane::shell::webview2 {

std::expected<std::optional<std::filesystem::path>, std::string> askWhereToSave(
    HWND owner, const std::string& suggestedName) {
  ComRef<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put())))) {
    return std::unexpected(std::string("the save dialog could not be opened"));
  }
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  dialog->SetOptions(flags | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN);
  dialog->SetTitle(L"\u5bfc\u51fa");          // 导出, as on Linux
  dialog->SetOkButtonLabel(L"\u4fdd\u5b58");  // 保存
  dialog->SetFileName(windows::widen(suggestedName).c_str());
  // The worker's Documents folder, as on Linux, rather than whichever folder
  // the program was started from.
  ComRef<IShellItem> documents;
  if (SUCCEEDED(SHGetKnownFolderItem(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, IID_IShellItem,
                                     reinterpret_cast<void**>(documents.put())))) {
    dialog->SetFolder(documents.get());
  }

  const HRESULT shown = dialog->Show(owner);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(shown)) return std::unexpected(std::string("the save dialog could not be shown"));

  ComRef<IShellItem> item;
  CoTaskText path;
  if (FAILED(dialog->GetResult(item.put())) || !item ||
      FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path.text)) || path.text == nullptr) {
    return std::unexpected(std::string("the chosen place is not a local file"));
  }
  return std::filesystem::path(path.text);
}

}  // namespace quorvane::shell::webview2
