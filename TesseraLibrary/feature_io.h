#ifndef TESSERA_LIBRARY_FEATURE_IO_H
#define TESSERA_LIBRARY_FEATURE_IO_H

// The label table and the path table as the first two sections of the
// database file. Both loads check every field and return false at the first
// damaged or missing byte; they never size a container from a count read
// from the file.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "TesseraLibrary/path_table.h"

namespace TesseraLibrary {

// Longest label either side accepts. A label of up to four characters is
// stored in a fixed four-byte field padded with NUL; a longer one is stored
// whole (its length in the length field), which keeps the four-byte layout
// for every database whose labels fit.
const uint32_t max_label_length = 65536;

// How the listing writes the bytes below 0x20 of a label and its code: as
// they are, or as \xNN (for a terminal, where a code such as 0x07 would ring
// the bell and others move the cursor).
enum class listing_bytes { raw, escaped };

// Label count, then (length, text, code) per label in ascending text, then
// next_code. With a listing stream, every label is also written there as
// its text, a space and the code as a byte, one per line. False when a
// write fails or a label is longer than max_label_length.
bool save_label_map(std::ostream& out, const std::map<std::string, char>& table, char next_code,
                    std::ostream* listing = nullptr, listing_bytes bytes = listing_bytes::raw);
// Inserts the stored labels into table and sets next_code. Labels must come
// in strictly ascending text, as the saver writes them.
bool load_label_map(std::istream& in, std::map<std::string, char>& table, char& next_code);
// The same after the label count, read by the caller.
bool load_label_entries(std::istream& in, uint32_t count, std::map<std::string, char>& table,
                        char& next_code);

// The first field of a database whose label paths carry edge labels, where
// the label count of one without them stands: no table has that many
// labels, so a reader that does not know edge labels refuses the file
// instead of misreading it. Then the section's version and the edge label
// table, as the label table.
const uint32_t edge_label_marker = 0xFFFFFFFFu;
const uint32_t edge_label_version = 1;

// Path count, then (codes padded with 0x20 to four bytes, id) per label path
// in ascending label-path order. With edges, the three edge codes (0 past
// the path's last edge) follow the four code bytes.
bool save_path_map(std::ostream& out, const label_path_table& table, bool with_edges = false);
// Inserts the stored label paths into table and sets next_id to its size.
// Paths must be strictly ascending and their ids exactly 0 .. count-1, as a
// saved table always has: anything else would let a later id collide with a
// stored one. With edges, a path's edges must all have codes and only they.
bool load_path_map(std::istream& in, label_path_table& table, feature_t& next_id,
                   bool with_edges = false);

}  // namespace TesseraLibrary

#endif
