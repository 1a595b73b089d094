#include "TesseraLibrary/line_text.h"

#include <cctype>
#include <climits>
#include <istream>
#include <memory>

namespace TesseraLibrary {

bool parse_leading_int(const std::string& text, int& value) {
  return parse_leading_int(text.data(), text.data() + text.size(), value);
}

bool parse_leading_int(const char* begin, const char* end, int& value) {
  const char* p = begin;
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

namespace {

// std::isspace of the "C" locale, which the tool never leaves.
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string token_of(const std::string& line, int n) {
  size_t i = 0;
  const size_t len = line.size();
  for (;;) {
    while (i < len && is_blank(line[i])) ++i;
    if (i >= len) return std::string();
    size_t start = i;
    while (i < len && !is_blank(line[i])) ++i;
    if (n == 0) return line.substr(start, i - start);
    --n;
  }
}

bool has_token(const std::string& line, int n) {
  size_t i = 0;
  const size_t len = line.size();
  for (;;) {
    while (i < len && is_blank(line[i])) ++i;
    if (i >= len) return false;
    if (n == 0) return true;
    while (i < len && !is_blank(line[i])) ++i;
    --n;
  }
}

std::string shown_line(const std::string& text) {
  if (text.size() <= max_shown_bytes) return text;
  std::size_t cut = max_shown_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}

line_read read_bounded_line(std::istream& in, std::string& line) {
  // Room for the longest line, its carriage return, and the terminating NUL
  // istream::getline stores. Left uninitialised: only what a line uses is
  // ever touched.
  const std::size_t room = max_line_length + 2;
  thread_local std::unique_ptr<char[]> buffer(new char[room]);
  in.getline(buffer.get(), static_cast<std::streamsize>(room));
  const std::size_t got = static_cast<std::size_t>(in.gcount());
  if (in.bad()) return line_read::input_end;
  if (in.fail()) {
    // Nothing at all before the end of the input, or a line that does not
    // fit: the stored part is room - 1 bytes and the line goes on.
    if (in.eof() && got == 0) return line_read::input_end;
    line.assign(buffer.get(), got);
    return line_read::too_long;
  }
  // The line feed, when one ended the line, is counted but not stored.
  const std::size_t stored = in.eof() ? got : got - 1;
  line.assign(buffer.get(), stored);
  const std::size_t text = stored > 0 && line[stored - 1] == '\r' ? stored - 1 : stored;
  return text > max_line_length ? line_read::too_long : line_read::line;
}

}  // namespace TesseraLibrary
