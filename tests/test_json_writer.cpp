// The run report's JSON text: strings of any bytes stay valid JSON, numbers
// read back as the doubles written, and members and elements are separated
// however they nest.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tessera_console_1/json_writer.h"

TEST(JsonWriter, StringsOfAnyBytes) {
  struct row {
    std::string bytes;
    std::string literal;
  };
  const std::vector<row> rows = {
      {"plain.txt", "\"plain.txt\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"tab\there\nline\r", "\"tab\\there\\nline\\r\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                     // two-byte UTF-8 passes
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xe2\x82\xac\xf0\x9f\x98\x80\""},  // three and four
      {"latin\xe9", "\"latin\\ufffd\""},                      // a lone lead byte
      {"\xff\xfe", "\"\\ufffd\\ufffd\""},                     // never UTF-8
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                     // overlong '/'
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},          // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},                     // cut short at the end
      {"\x80x", "\"\\ufffdx\""},                              // a stray follow byte
  };
  for (const row& r : rows) EXPECT_EQ(json_string(r.bytes), r.literal) << r.literal;
}

TEST(JsonWriter, NumbersReadBackExactly) {
  const std::vector<double> values = {0.0, 1.0, 0.1, 1e-6, 0.0014920234680175781, 123456.789,
                                      2.5e-300, 1.7976931348623157e308};
  for (double v : values) {
    json_writer json;
    json.begin_array().value(v).end_array();
    const std::string text = json.text();
    const std::string number = text.substr(text.find('[') + 1);
    EXPECT_EQ(std::strtod(number.c_str(), nullptr), v) << text;
  }
  json_writer json;
  json.begin_array()
      .value(std::numeric_limits<double>::infinity())
      .value(std::numeric_limits<double>::quiet_NaN())
      .value(static_cast<uint64_t>(18446744073709551615ull))
      .value(static_cast<int64_t>(-5))
      .end_array();
  EXPECT_EQ(json.text(), "[\n  null,\n  null,\n  18446744073709551615,\n  -5\n]\n");
}

TEST(JsonWriter, NestingAndEmptyContainers) {
  json_writer json;
  json.begin_object();
  json.key("empty").begin_object().end_object();
  json.key("none").begin_array().end_array();
  json.key("list").begin_array().value(1).begin_object().key("k").value(true).end_object().end_array();
  json.key("last").null();
  json.end_object();
  EXPECT_EQ(json.text(),
            "{\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": true\n"
            "    }\n"
            "  ],\n"
            "  \"last\": null\n"
            "}\n");
}
