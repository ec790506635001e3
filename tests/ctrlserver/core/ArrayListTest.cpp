/*
 * Tests a list of owned pointers that keeps two empty sentinel nodes, head and tail, with the real
 * elements linked between them. add appends each element ahead of the empty tail, so the tail
 * always stays last. get walks to an index and returns null after printing a message when the
 * index is out of range. Destroying the list deletes every stored element.
 */
#include "core/ArrayList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Device.h"

namespace {

// Counts destructions in a shared static, so the destructor test can check that the list deletes
// each element exactly once; that test resets it first.
struct Counted {
    explicit Counted(int v) : value(v) {}
    ~Counted() { ++destroyed; }
    int value;
    static int destroyed;
};
int Counted::destroyed = 0;

TEST(ArrayListTest, NewListIsEmpty) {
    ArrayList<Counted> list;
    EXPECT_EQ(list.count, 0);
    ASSERT_NE(list.head, nullptr);
    ASSERT_NE(list.tail, nullptr);
    EXPECT_EQ(list.head->next, list.tail);
    EXPECT_EQ(list.head->data, nullptr);
    EXPECT_EQ(list.tail->data, nullptr);
    EXPECT_EQ(list.tail->next, nullptr);
}

TEST(ArrayListTest, AddKeepsInsertionOrderBehindAnEmptyTail) {
    ArrayList<Counted> list;
    std::vector<Counted*> items = {new Counted(10), new Counted(20), new Counted(30)};
    for (Counted* c : items) list.add(c);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.tail->data, nullptr);
    EXPECT_EQ(list.tail->next, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.get(i), items[i]) << i;
}

struct GetCase {
    int index;
    int want;  // value of the element, or -1 for none with the message
};
// Names each parameterised case by its index, so a failure reads as get(3) rather than the raw
// bytes of the struct.
void PrintTo(const GetCase& c, std::ostream* os) {
    *os << "get(" << c.index << ")";
}

class ArrayListGetTest : public ::testing::TestWithParam<GetCase> {};

TEST_P(ArrayListGetTest, GetWalksOrReportsTheEnd) {
    ArrayList<Counted> list;
    for (int v : {10, 20, 30}) list.add(new Counted(v));
    // get reports an out-of-range index on stdout, so output is captured to check that the message
    // appears only when no element is found.
    testing::internal::CaptureStdout();
    Counted* c = list.get(GetParam().index);
    std::string out = testing::internal::GetCapturedStdout();
    if (GetParam().want < 0) {
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(out, "Index is too long!\n");
    } else {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->value, GetParam().want);
        EXPECT_EQ(out, "");
    }
}

// With three elements, indices 0 to 2 hit, while 3, 4, 1000 and -1 all miss, so a negative index
// is reported like one past the end.
INSTANTIATE_TEST_SUITE_P(Indices, ArrayListGetTest,
                         ::testing::Values(GetCase{0, 10}, GetCase{1, 20}, GetCase{2, 30},
                                           GetCase{3, -1}, GetCase{4, -1}, GetCase{1000, -1},
                                           GetCase{-1, -1}));

TEST(ArrayListTest, GetOnEmptyListReports) {
    ArrayList<Counted> list;
    testing::internal::CaptureStdout();
    EXPECT_EQ(list.get(0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Index is too long!\n");
}

TEST(ArrayListTest, DestructorFreesEveryElement) {
    Counted::destroyed = 0;
    {
        ArrayList<Counted> list;
        for (int v = 0; v < 5; ++v) list.add(new Counted(v));
    }
    // Five elements were added, so five destructions are expected; the sentinels hold no data and
    // add none.
    EXPECT_EQ(Counted::destroyed, 5);
}

TEST(ArrayListTest, DeviceListMayHoldDerivedRecords) {
    // Deleting an Encoder through a Device pointer must be clean (checked by the sanitizers).
    ArrayList<Device> list;
    Encoder* e = new Encoder;
    e->url0 = std::string(100, 'u');
    list.add(e);
    list.add(new Decoder);
    list.add(new Controller);
    EXPECT_EQ(list.count, 3);
    // Index 1 is the second record added, the Decoder, so its type tag shows that get returns the
    // stored pointer to the derived object.
    EXPECT_EQ(list.get(1)->dtype, DTYPE_DECODER);
}

}  // namespace
