#include "index/Column.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Columns of a few blocks take the memory-file form, as a large index does.
struct BlockColumns : ::testing::Test {
  size_t savedLimit = column::heapLimitBytes;
  void SetUp() override { column::heapLimitBytes = column::kBlockBytes; }
  void TearDown() override { column::heapLimitBytes = savedLimit; }
};

Column<int64_t> counting(size_t n) {
  Column<int64_t> c;
  for (size_t i = 0; i < n; ++i) c.push_back(static_cast<int64_t>(i));
  return c;
}

bool counts(const Column<int64_t>& c, size_t n) {
  if (c.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (c[i] != static_cast<int64_t>(i)) return false;
  return true;
}

}  // namespace

TEST_F(BlockColumns, ACopySharesBlocksAndAChangeCopiesOnlyTheBlockItTouches) {
  constexpr size_t perBlock = column::kBlockBytes / sizeof(int64_t);
  const size_t n = perBlock * 10 + 7;
  Column<int64_t> live = counting(n);
  ASSERT_TRUE(live.inBlocks());
  const int64_t before = column::blockBytesInUse();
  {
    const Column<int64_t> copy(live);
    EXPECT_EQ(column::blockBytesInUse(), before);  // taken without copying
    live.set(3, -1);                    // block 0
    live.set(perBlock * 4 + 1, -2);     // block 4
    live.set(perBlock * 4 + 2, -3);     // block 4 again: already private
    live.push_back(static_cast<int64_t>(n));  // the shared last block
    EXPECT_EQ(column::blockBytesInUse() - before, static_cast<int64_t>(3 * column::kBlockBytes));
    EXPECT_TRUE(counts(copy, n));
    EXPECT_EQ(live[3], -1);
    EXPECT_EQ(live[perBlock * 4 + 2], -3);
    EXPECT_EQ(live[n], static_cast<int64_t>(n));

    // The copy is a column of its own: its changes stay its own too.
    Column<int64_t> second(copy);
    second.set(0, 99);
    EXPECT_EQ(copy[0], 0);
    EXPECT_EQ(live[0], 0);
  }
  // With the copies gone, the blocks only they used are given back.
  EXPECT_EQ(column::blockBytesInUse(), before);
  live.set(perBlock * 6, -5);  // nothing shared any more: no new block
  EXPECT_EQ(column::blockBytesInUse(), before);
}

TEST_F(BlockColumns, GrowingKeepsContentsAndCopiesStayStable) {
  // From the heap into blocks, and past the first stretch of address space.
  Column<int64_t> c = counting(10);
  EXPECT_FALSE(c.inBlocks());
  const Column<int64_t> small(c);
  const size_t big = (size_t{64} << 20) / sizeof(int64_t) + 1000;
  Column<int64_t> copyMidway;
  for (size_t i = 10; i < big; ++i) {
    c.push_back(static_cast<int64_t>(i));
    if (i == big / 2) copyMidway = c;
  }
  EXPECT_TRUE(c.inBlocks());
  EXPECT_TRUE(counts(c, big));
  EXPECT_TRUE(counts(small, 10));
  EXPECT_TRUE(counts(copyMidway, big / 2 + 1));
  Column<int64_t> moved(std::move(c));
  EXPECT_TRUE(counts(moved, big));
  EXPECT_TRUE(c.empty());  // NOLINT: a moved-from column is empty
}

TEST(Column, HeapFormCopiesAreIndependent) {
  Column<char> a;
  a.append("abc", 3);
  Column<char> b(a);
  b.set(0, 'x');
  b.push_back('d');
  EXPECT_EQ(std::string(a.begin(), a.end()), "abc");
  EXPECT_EQ(std::string(b.begin(), b.end()), "xbcd");
  a = b;
  EXPECT_TRUE(a == b);
}
