/*
 * Gives vertex and edge labels their one-byte codes from two separate tables and counters. Both
 * lookups return the stored code of a known label and enter a new one otherwise; they take no
 * lock, so calls must not overlap. Only the ignored-token flag is atomic.
 */
#include "TesseraLibrary/label_codes.h"

#include <atomic>

namespace TesseraLibrary {

std::map<std::string, char> label_map;
char label_val = 1;

char get_label_code(const std::string& label) {
  auto it = label_map.find(label);
  if (it != label_map.end()) return it->second;
  while (label_val == 0x20 || label_val == 0x2F || label_val == 0x5C) ++label_val;
  char code = label_val;
  label_map.emplace(label, code);
  ++label_val;
  return code;
}

std::map<std::string, char> edge_label_map;
char edge_label_val = 1;
bool edge_labelled_paths = false;

char get_edge_label_code(const std::string& label) {
  auto it = edge_label_map.find(label);
  if (it != edge_label_map.end()) return it->second;
  const char code = edge_label_val;
  edge_label_map.emplace(label, code);
  // Where char is signed, code 255 is held as -1 and adding 1 would give 0, the unlabelled edge.
  edge_label_val = static_cast<unsigned char>(code) == 255 ? 1 : static_cast<char>(code + 1);
  return code;
}

namespace {
std::atomic<bool> g_ignored_edge_tokens{false};
}  // namespace

bool ignored_edge_tokens_seen() { return g_ignored_edge_tokens.load(std::memory_order_relaxed); }
void note_ignored_edge_token() { g_ignored_edge_tokens.store(true, std::memory_order_relaxed); }
void reset_ignored_edge_tokens() { g_ignored_edge_tokens.store(false, std::memory_order_relaxed); }

}  // namespace TesseraLibrary
