/*
 * Shows text in a modal message box captioned with one program-wide title, which is "glpanel"
 * until SetApplicationTitle replaces it.
 */
#include "Dialogs.h"

#include "winapi.h"

namespace vcl {

namespace {
std::string& Title() {
  static std::string title = "glpanel";
  return title;
}
}  // namespace

const std::string& ApplicationTitle() { return Title(); }
void SetApplicationTitle(std::string title) { Title() = std::move(title); }

void ShowMessage(const std::string& text) {
  MessageBox(nullptr, text.c_str(), ApplicationTitle().c_str(), MB_OK);
}

}  // namespace vcl
