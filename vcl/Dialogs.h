// Modal messages.
#pragma once

#include <string>

namespace vcl {

// Shows the text in a modal message box with an OK button.
void ShowMessage(const std::string& text);

// The caption of message boxes: the application's title.
const std::string& ApplicationTitle();
void SetApplicationTitle(std::string title);

}  // namespace vcl
