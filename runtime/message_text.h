// Message text that is safe to print: every program's messages to its user
// (stderr lines, error boxes) pass the bytes they quote from files, paths and
// form streams through here, so a name holding a line break or a terminal
// escape sequence can neither split the message nor drive the terminal.
//
// Run-time support with no platform behind it: every build of the component
// links it, whichever platform API it runs on.
#pragma once

#include <string>
#include <string_view>

// The text with each byte that is not printable written as an escape: "\n",
// "\r", "\t", and "\xHH" for the other control bytes (0x00-0x1F, 0x7F), for
// control characters U+0080-U+009F and for bytes that are not UTF-8. Printable
// ASCII and well-formed UTF-8 stay as they are (a backslash too, so paths
// read as typed).
std::string PrintableText(std::string_view bytes);

// Writes "PROGRAM: MESSAGE" and a line end to stderr in one write, MESSAGE
// made printable (one line, no escape sequences).
void PrintMessageLine(std::string_view program, std::string_view message);

// Writes a message box as one line on stderr, in one write, for programs that
// run unattended: "CAPTION: TEXT", or TEXT alone when the caption is empty or
// only line breaks and spaces. Each run of line breaks in either becomes one
// space, trailing spaces go, and the rest is made printable.
void PrintMessageBoxLine(std::string_view caption, std::string_view text);
