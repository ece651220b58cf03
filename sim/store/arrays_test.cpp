// The store's arrays: 1-based indexing in storage order, and the index checks of checked builds.
#include "sim/store/arrays.h"

#include <gtest/gtest.h>

namespace permsim {
namespace {

TEST(Arrays, StorageOrderIFastestThenJThenK) {
  Array3<float> a;
  a.resize(3, 2, 2);
  a(2, 1, 1) = 1;
  a(1, 2, 1) = 2;
  a(3, 2, 2) = 3;
  // For extents 3, 2, 2 the offset is (i-1) + 3*((j-1) + 2*(k-1)), so (3,2,2) gives 2 + 3*(1 + 2)
  // = 11, the last of 12 values.
  EXPECT_EQ(a.offset(2, 1, 1), 1u);
  EXPECT_EQ(a.offset(1, 2, 1), 3u);
  EXPECT_EQ(a.offset(3, 2, 2), 11u);
  EXPECT_EQ(a.data()[1], 1);
  EXPECT_EQ(a.data()[3], 2);
  EXPECT_EQ(a.data()[11], 3);
}

TEST(Arrays, OutOfRangeIndexIsAProgramFaultInCheckedBuilds) {
  // Must come before the bad accesses, which would index the vector unchecked in such a build.
  if (!kCheckedArrays) GTEST_SKIP() << "index checks compiled out of this build";
  Array1<float> a1;
  a1.resize(4);
  Array2<int32_t> a2;
  a2.resize(2, 3);
  Array3<float> a3;
  a3.resize(2, 3, 4);
  EXPECT_THROW(a1(0), IndexFault);
  EXPECT_THROW(a1(5), IndexFault);
  // Would land on the element of (1,2), inside the storage, so only a check of each index catches
  // it.
  EXPECT_THROW(a2(3, 1), IndexFault);
  EXPECT_THROW(a2(1, 0), IndexFault);
  EXPECT_THROW(a3(1, 1, 5), IndexFault);
  EXPECT_THROW(a3(0, 1, 1), IndexFault);
  EXPECT_THROW(a3(1, 4, 1), IndexFault);
  EXPECT_NO_THROW(a3(2, 3, 4));
}

}  // namespace
}  // namespace permsim
