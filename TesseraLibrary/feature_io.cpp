/*
 * Writes the label table and the path table as binary sections and reads them back with checks on
 * each entry. A section starts with a count, and a loader reads the fields in the order the
 * matching saver wrote them, so a change to one side needs the same change in the other. Loaders
 * insert entries while they read, so a load that returns false can leave the earlier entries in
 * the table. The ascending order that both savers produce is what the loaders use to refuse
 * duplicates.
 */
#include "TesseraLibrary/feature_io.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <vector>

#include "TesseraLibrary/binary_io.h"

namespace TesseraLibrary {

namespace {
const int short_label_field = 4;
const unsigned char path_pad = 0x20;
}  // namespace

namespace {

// In escaped mode a byte below 0x20 becomes four characters: 0x07 is written as \x07, from the
// digits at 0 and 7. Bytes from 0x80 up pass unchanged.
void list_bytes(std::ostream& listing, const char* data, std::size_t size, listing_bytes bytes) {
  if (bytes == listing_bytes::raw) {
    listing.write(data, static_cast<std::streamsize>(size));
    return;
  }
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast, a signed char of 0x80 or more would compare as negative, take the escape
    // branch and index digits out of range.
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c >= 0x20) {
      listing.put(static_cast<char>(c));
    } else {
      const char escape[] = {'\\', 'x', digits[c >> 4], digits[c & 15]};
      listing.write(escape, sizeof escape);
    }
  }
}

}  // namespace

bool save_label_map(std::ostream& out, const std::map<std::string, char>& table, char next_code,
                    std::ostream* listing, listing_bytes bytes) {
  if (!detail::write_u32(out, static_cast<uint32_t>(table.size()))) return false;
  for (const auto& entry : table) {
    const std::string& text = entry.first;
    // The count is already written at this point, so a label that is too long leaves a partial
    // section in the stream.
    if (text.size() > max_label_length) return false;
    if (!detail::write_u32(out, static_cast<uint32_t>(text.size()))) return false;
    // The label C is stored as length 1, the field C 0 0 0 and then its code. A label of five
    // bytes has no padding.
    if (text.size() <= static_cast<std::size_t>(short_label_field)) {
      char field[short_label_field] = {0, 0, 0, 0};
      std::copy(text.begin(), text.end(), field);
      if (!detail::write_bytes(out, field, sizeof field)) return false;
    } else if (!detail::write_bytes(out, text.data(), text.size())) {
      return false;
    }
    if (!detail::write_bytes(out, &entry.second, 1)) return false;
    if (listing) {
      list_bytes(*listing, text.data(), text.size(), bytes);
      listing->put(' ');
      list_bytes(*listing, &entry.second, 1, bytes);
      listing->put('\n');
    }
  }
  return detail::write_bytes(out, &next_code, 1);
}

bool load_label_map(std::istream& in, std::map<std::string, char>& table, char& next_code) {
  uint32_t count = 0;
  if (!detail::read_u32(in, count)) return false;
  return load_label_entries(in, count, table, next_code);
}

bool load_label_entries(std::istream& in, uint32_t count, std::map<std::string, char>& table,
                        char& next_code) {
  std::string previous;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!detail::read_u32(in, length) || length > max_label_length) return false;
    std::string text;
    if (length <= static_cast<uint32_t>(short_label_field)) {
      char field[short_label_field];
      // The whole field is read whatever the length, because the saver wrote all four bytes;
      // length then picks the part that is text.
      if (!detail::read_bytes(in, field, sizeof field)) return false;
      text.assign(field, length);
    } else {
      std::vector<unsigned char> bytes;
      if (!detail::read_appending(in, bytes, length)) return false;
      text.assign(bytes.begin(), bytes.end());
    }
    char code = 0;
    if (!detail::read_bytes(in, &code, 1)) return false;
    // A strict comparison refuses a repeated label as well as a wrong order. The first entry has
    // no predecessor, so an empty label can stand there.
    if (i > 0 && !(previous < text)) return false;
    // A label that the table already holds keeps its present code, since insert does not
    // overwrite.
    table.insert(std::make_pair(text, code));
    previous.swap(text);
  }
  return detail::read_bytes(in, &next_code, 1);
}

bool save_path_map(std::ostream& out, const label_path_table& table, bool with_edges) {
  const auto entries = table.sorted_keys();
  if (!detail::write_u32(out, static_cast<uint32_t>(entries.size()))) return false;
  for (const auto& entry : entries) {
    char field[detail::path_key_capacity];
    const int length = detail::path_key_codes(entry.first, field);
    // A path of two codes fills field[0] and field[1], and the other two bytes become 0x20.
    std::fill(field + length, field + detail::path_key_capacity, static_cast<char>(path_pad));
    if (!detail::write_bytes(out, field, sizeof field)) return false;
    if (with_edges) {
      char edges[detail::path_key_capacity - 1];
      detail::path_key_edges(entry.first, edges);
      if (!detail::write_bytes(out, edges, sizeof edges)) return false;
    }
    if (!detail::write_u32(out, entry.second)) return false;
  }
  return true;
}

bool load_path_map(std::istream& in, label_path_table& table, feature_t& next_id,
                   bool with_edges) {
  uint32_t count = 0;
  if (!detail::read_u32(in, count)) return false;
  std::vector<feature_t> ids;  // grows with the entries actually read
  detail::path_key_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char field[detail::path_key_capacity];
    // The zeros stand when no edges are stored, so the edge check and the key below work the same
    // way in both layouts.
    char edges[detail::path_key_capacity - 1] = {0, 0, 0};
    uint32_t id = 0;
    if (!detail::read_bytes(in, field, sizeof field)) return false;
    if (with_edges && !detail::read_bytes(in, edges, sizeof edges)) return false;
    if (!detail::read_u32(in, id)) return false;
    // No code is 0x20, so the first pad byte ends the path and only pad
    // bytes may follow it.
    int length = 0;
    while (length < detail::path_key_capacity && field[length] != path_pad) ++length;
    if (length == 0) return false;
    // A pad byte followed by a code, as in 1, 0x20, 2, 0x20, is refused here.
    for (int k = length; k < detail::path_key_capacity; ++k)
      if (field[k] != path_pad) return false;
    // A path of three codes has two edges: with edges, edges[0] and edges[1] must be nonzero and
    // edges[2] zero. Without edges all three must be zero.
    for (int k = 0; k < detail::path_key_capacity - 1; ++k)
      if ((edges[k] != 0) != (with_edges && k < length - 1)) return false;
    const detail::path_key_t key = detail::path_key_with_edges(
        detail::path_key_of(reinterpret_cast<const char*>(field), length), edges);
    // previous starts at 0, so the first key needs no special case and a key of 0 is refused.
    if (key <= previous || id >= count) return false;
    previous = key;
    feature_t existing = 0;
    // A path that cannot be inserted is still accepted when the table already holds it under the
    // same id.
    if (!table.insert_key(key, id) && (!table.find_key(key, existing) || existing != id))
      return false;
    ids.push_back(id);
  }
  // Once sorted, each id must equal its index: 0, 2, 1 passes, while 0, 0, 2 fails at index 1.
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] != i) return false;
  next_id = static_cast<feature_t>(table.size());
  return true;
}

}  // namespace TesseraLibrary
