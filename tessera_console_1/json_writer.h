#ifndef TESSERA_CONSOLE_JSON_WRITER_H
#define TESSERA_CONSOLE_JSON_WRITER_H

// A JSON document written front to back, for the run report. Members and
// elements are separated and indented as they come, so a writer only says
// what opens, what closes and what each value is.
//
// Strings are bytes as the tool met them (file names, graph labels), not
// always UTF-8: valid UTF-8 passes as it is, every byte that is not part of
// a valid sequence becomes U+FFFD, and control bytes, quotes and
// backslashes are escaped, so the document is always valid JSON.

#include <cstdint>
#include <string>
#include <vector>

class json_writer {
 public:
  json_writer& begin_object();
  json_writer& end_object();
  json_writer& begin_array();
  json_writer& end_array();
  // The name of the next member of the open object.
  json_writer& key(const std::string& name);

  json_writer& value(const std::string& text);
  json_writer& value(const char* text) { return value(std::string(text)); }
  json_writer& value(bool flag);
  // The shortest decimal that reads back as the same double; a value that
  // is not finite has no JSON form and is written null.
  json_writer& value(double number);
  json_writer& value(uint64_t number);
  json_writer& value(int64_t number);
  json_writer& value(unsigned int number) { return value(static_cast<uint64_t>(number)); }
  json_writer& value(int number) { return value(static_cast<int64_t>(number)); }
  json_writer& null();

  // The document, once every object and array opened is closed.
  const std::string& text() const { return m_out; }

 private:
  // Before a value: the comma and line of a new element, or nothing after
  // a key.
  void next();
  json_writer& close(char bracket);

  std::string m_out;
  // Per open container: whether it holds nothing yet.
  std::vector<bool> m_empty;
  bool m_after_key = false;
};

// text as a JSON string literal, quotes included.
std::string json_string(const std::string& text);

#endif
