#ifndef TESSERA_LIBRARY_LINE_TEXT_H
#define TESSERA_LIBRARY_LINE_TEXT_H

// Lines and tokens as every reader of the graph list format takes them:
// bounded lines, white-space tokens, leading integers, lines as messages
// show them.

#include <cstddef>
#include <iosfwd>
#include <string>

namespace TesseraLibrary {

// The longest line, in bytes before its line end (LF or CR LF), that a
// reader of the graph list format takes: one line can never take more
// memory than that, whatever the file holds.
const std::size_t max_line_length = 1 << 20;

// A line's text as messages show it: cut after max_shown_bytes (never
// inside a UTF-8 character), with "..." in place of the rest, so that a
// message stays readable whatever the line holds.
const std::size_t max_shown_bytes = 200;
std::string shown_line(const std::string& text);

// Reads one line as std::getline does, but no more than max_line_length
// bytes of it (plus a carriage return before the line feed). too_long:
// the line is longer, and `line` holds its beginning. input_end: no line
// could be read.
enum class line_read { line, input_end, too_long };
line_read read_bounded_line(std::istream& in, std::string& line);

// The n-th (0-based) white-space-delimited token of a line; empty when the
// line has fewer tokens. Every reader of the graph list format takes its
// tokens here, so all of them see the same graphs.
std::string token_of(const std::string& line, int n);
// Whether the line has an n-th token, without copying it.
bool has_token(const std::string& line, int n);

// Reads a decimal int from the start of text as stream extraction does
// (leading white space skipped, "12abc" gives 12). False when the text does
// not begin with a number or the number does not fit an int.
bool parse_leading_int(const std::string& text, int& value);
bool parse_leading_int(const char* begin, const char* end, int& value);

}  // namespace TesseraLibrary

#endif
