// The log the agreement cases write: one line for each message a case's
// window procedures receive and for each call a case makes and its result.
// The same source is built against the project's winapi.h and against the
// real <windows.h>, so it uses only what both offer.
#pragma once

#include <string>
#include <vector>

#include "winapi.h"

namespace agreement {

// The lines logged since the last Clear.
const std::vector<std::string>& Lines();
void Say(const std::string& line);
// Stops (false) or resumes logging: a case's clean-up writes nothing.
void SetLogging(bool on);
void Clear();

// The next window created takes this name in the log (it is named at its
// first message, before CreateWindowEx returns).
void NameNext(const std::string& name);
void Name(HWND hwnd, const std::string& name);
std::string NameOf(HWND hwnd);  // "null" for none, "other" for a window no case named
void ForgetNames();

// The line for a message a window procedure received, or "" for the messages
// the suite leaves out: those the project's API does not declare (each side's
// USER sends many more, such as non-client and position-changing messages).
std::string Describe(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
std::string MessageName(UINT message);

// Whether WM_SIZE and WM_MOVE show their sizes and positions (until the
// next Clear): a case on framed windows leaves them out.
void ShowSizes(bool show);

std::string Hex(unsigned long long value);

}  // namespace agreement
