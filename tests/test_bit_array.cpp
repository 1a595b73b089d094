// The bit array under the per-graph bit index: its storage layout is the
// on-disk form of every vertex array, so the layout, the resize rules and the
// contract assertions are checked exactly.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TesseraLibrary/bit_array.h"
#include "TesseraLibrary/feature.h"

using TesseraLibrary::bit_array;
using TesseraLibrary::feature_occurrence_bitarray;

namespace {

std::vector<int> set_bits(const bit_array& a) {
  std::vector<int> out;
  for (int i = 0; i < a.bits(); ++i)
    if (a.read(i)) out.push_back(i);
  return out;
}

}  // namespace

TEST(BitArray, LayoutAndRawBytes) {
  bit_array a(10);
  EXPECT_EQ(a.bits(), 10);
  EXPECT_EQ(a.byte_count(), 2);
  EXPECT_TRUE(set_bits(a).empty());
  a.set(9);
  EXPECT_EQ(a.read(9), 2) << "read returns the mask itself";
  a.set(0);
  a.set(7);
  EXPECT_EQ(a.read(7), 128);
  a.clear(0);
  EXPECT_EQ(set_bits(a), (std::vector<int>{7, 9}));

  std::ostringstream out;
  a.save(out);
  const std::string raw = out.str();
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x80);
  EXPECT_EQ(static_cast<unsigned char>(raw[1]) & 0x03, 0x02) << "upper six bits are padding";

  bit_array b;
  b.bits(10);
  std::istringstream in(raw);
  b.load(in);
  EXPECT_EQ(set_bits(b), (std::vector<int>{7, 9}));
}

TEST(BitArray, ResizeKeepsAndClears) {
  struct row {
    int size;
    int bytes;
    std::vector<int> set_after;  // bits that must read set after the resize
  };
  bit_array a(10);
  a.set(1);
  a.set(3);
  a.set(5);
  a.set(9);
  // Applied in sequence to the same array.
  const std::vector<row> steps = {
      {16, 2, {1, 3, 5, 9}},  // grow: keeps 9, clears 10..15
      {4, 1, {1, 3}},         // shrink: keeps 0..3, one byte
      {16, 2, {1, 3}},        // grow again: 4..15 clear, also 5 in the kept byte
      {8, 1, {1, 3}},
      {9, 2, {1, 3}},
      {0, 0, {}},
      {3, 1, {}},
  };
  for (const row& s : steps) {
    a.bits(s.size);
    EXPECT_EQ(a.bits(), s.size);
    EXPECT_EQ(a.byte_count(), s.bytes) << "size " << s.size;
    EXPECT_EQ(set_bits(a), s.set_after) << "size " << s.size;
  }
}

TEST(BitArray, AndCombinesEveryByte) {
  bit_array a(100), b(100);
  EXPECT_EQ(a.byte_count(), 13);
  a.set(99);
  b.set(99);
  a.set(70);
  b.set(0);
  a.set(5);
  b.set(5);
  a &= b;
  EXPECT_EQ(set_bits(a), (std::vector<int>{5, 99}));
  EXPECT_EQ(set_bits(b), (std::vector<int>{0, 5, 99})) << "the other side is untouched";
}

TEST(BitArrayDeath, ContractAssertions) {
  bit_array a(10);
  EXPECT_DEATH(a.read(-1), "bit >= 0 && bit < Bits");
  EXPECT_DEATH(a.read(10), "bit >= 0 && bit < Bits");
  EXPECT_DEATH(a.set(10), "bit >= 0 && bit < Bits");
  EXPECT_DEATH(a.clear(-1), "bit >= 0 && bit < Bits");
  bit_array b(100), c(101);
  EXPECT_DEATH(b &= c, "bits\\(\\) == other.bits\\(\\)");
  EXPECT_DEATH(bit_array zero(0), "size!=0");
  feature_occurrence_bitarray target(4), empty;
  EXPECT_DEATH(target = empty, "b_size!=0");
}

TEST(FeatureOccurrenceBitarray, CopyAndAssignment) {
  feature_occurrence_bitarray three(3);
  three.update(0);
  three.update(2);

  feature_occurrence_bitarray copy(three);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(set_bits(copy), (std::vector<int>{0, 2}));
  copy.update(1);
  EXPECT_EQ(set_bits(three), (std::vector<int>{0, 2})) << "deep copy";

  // A longer target keeps its length and its bits beyond the source.
  feature_occurrence_bitarray five(5);
  five.update(1);
  five.update(3);
  five.update(4);
  five = three;
  EXPECT_EQ(five.size(), 5u);
  EXPECT_EQ(set_bits(five), (std::vector<int>{0, 2, 3, 4}));

  // A shorter one grows to the source's length.
  feature_occurrence_bitarray two(2);
  two.update(1);
  two = three;
  EXPECT_EQ(two.size(), 3u);
  EXPECT_EQ(set_bits(two), (std::vector<int>{0, 2}));

  // Across whole bytes too.
  feature_occurrence_bitarray big(20), small(12);
  for (int i = 0; i < 20; ++i) big.update(static_cast<unsigned>(i));
  small.update(11);
  small.update(3);
  big = small;
  EXPECT_EQ(set_bits(big), (std::vector<int>{3, 11, 12, 13, 14, 15, 16, 17, 18, 19}));

  feature_occurrence_bitarray resized;
  resized.resize(9);
  EXPECT_EQ(resized.size(), 9u);
  EXPECT_TRUE(set_bits(resized).empty());
}
