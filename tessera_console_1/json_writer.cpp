/*
 * Builds JSON text by appending to one string, with a stack of flags, one per open container, that
 * says whether a comma is due and how deep to indent. Each value, key and opening bracket first
 * passes through next(), which places the separator; closing brackets go through close(), which
 * pops the stack. Calls must nest properly: a close needs an open container, and a key is followed
 * by its value. Strings are checked byte by byte as UTF-8 before they are added.
 */
#include "tessera_console_1/json_writer.h"

#include <charconv>
#include <cmath>

namespace {

// The length of the valid UTF-8 sequence at text[i], 0 when there is none:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_length(const std::string& text, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t length;
  unsigned int lowest;
  if (c < 0x80) return 1;
  // 0xc0 and 0xc1 could only start overlong forms, and 0x80 to 0xbf only continue a sequence, so
  // they end in the 0 branch.
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2;
    lowest = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3;
    lowest = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  // Keeps the payload bits of the lead byte: for 0xc3 0xa9 the mask is 0x1f, leaving 3, and the
  // loop makes (3 << 6) | 0x29 = 0xe9.
  unsigned int code = c & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char follow = static_cast<unsigned char>(text[i + k]);
    if ((follow & 0xc0) != 0x80) return 0;
    code = (code << 6) | (follow & 0x3f);
  }
  if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

}  // namespace

std::string json_string(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_length(text, i);
    if (length == 0) {
      // Skips one byte only, so reading resumes at the very next one: 0xe2 0x82 'A' gives two
      // replacements and then the A.
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          out += digits[c >> 4];
          out += digits[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void json_writer::next() {
  // key() has already placed the comma and indentation, so its value stays on the same line.
  if (m_after_key) {
    m_after_key = false;
    return;
  }
  if (m_empty.empty()) return;
  if (!m_empty.back()) m_out += ',';
  m_empty.back() = false;
  m_out += '\n';
  m_out.append(2 * m_empty.size(), ' ');
}

json_writer& json_writer::begin_object() {
  next();
  m_out += '{';
  m_empty.push_back(true);
  return *this;
}

json_writer& json_writer::begin_array() {
  next();
  m_out += '[';
  m_empty.push_back(true);
  return *this;
}

json_writer& json_writer::close(char bracket) {
  // Read before the pop, while the indentation uses the depth after it: the bracket lines up with
  // the line that opened it, and an empty container stays "{}" or "[]".
  const bool was_empty = m_empty.back();
  m_empty.pop_back();
  if (!was_empty) {
    m_out += '\n';
    m_out.append(2 * m_empty.size(), ' ');
  }
  m_out += bracket;
  if (m_empty.empty()) m_out += '\n';
  return *this;
}

json_writer& json_writer::end_object() { return close('}'); }
json_writer& json_writer::end_array() { return close(']'); }

json_writer& json_writer::key(const std::string& name) {
  next();
  m_out += json_string(name);
  m_out += ": ";
  m_after_key = true;
  return *this;
}

json_writer& json_writer::value(const std::string& text) {
  next();
  m_out += json_string(text);
  return *this;
}

json_writer& json_writer::value(bool flag) {
  next();
  m_out += flag ? "true" : "false";
  return *this;
}

json_writer& json_writer::value(double number) {
  // Tested before next(), because null() calls it too and a second call would add another comma.
  if (!std::isfinite(number)) return null();
  next();
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, number);
  m_out.append(buffer, r.ptr);
  return *this;
}

json_writer& json_writer::value(uint64_t number) {
  next();
  m_out += std::to_string(number);
  return *this;
}

json_writer& json_writer::value(int64_t number) {
  next();
  m_out += std::to_string(number);
  return *this;
}

json_writer& json_writer::null() {
  next();
  m_out += "null";
  return *this;
}
