/*
 * Exercises the hash frame, whose items sit on two lists at once: a bucket chain chosen by the key
 * modulo the bucket count, and one LRU list kept by the frame. Inserting or finding an item puts
 * it at the recently used end, and removing or deleting it must take it off both lists. Later
 * tests cover who owns buckets and items, then the intrusive lists and the iterators that are told
 * of new nodes. Items on the stack have to be unlinked before they go out of scope.
 */
#include "core/heap/VHashFrm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/heap/VMemCtrl.h"
#include "core/heap/VSysHeapRecord.h"

namespace {

class HashFrmTest : public ::testing::Test {
 protected:
  void SetUp() override { VHeapTest::reset(); }
  // rmItem both unlinks and deletes, so the loop ends once the LRU list is empty. A stack item
  // left linked by a test would be touched here after its scope had ended.
  void TearDown() override {
    // Items still linked come from the runtime heap; give them back.
    while (!frm.lruList()->isEmpty()) frm.rmItem(VHashItem::getLruItem(frm.lruList()->next));
    VHeapTest::reset();
  }
  // The data pointers in LRU order, least recently used first.
  std::vector<void*> lruWalk() {
    std::vector<void*> out;
    for (VListHead* l = frm.lruList()->next; l != frm.lruList(); l = l->next)
      out.push_back(VHashItem::getLruItem(l)->data);
    return out;
  }
  // Declared before frm, so the array is built first and destroyed last, and the frame's pointer
  // to it stays good throughout.
  VListHead buckets[7];
  VHashFrm frm{7, buckets};
  int a = 1, b = 2, c = 3;
};

TEST_F(HashFrmTest, OneWordLookUpSkipsNullDataAndFindsTheLatestDuplicate) {
  frm.insItem(10u, static_cast<void*>(nullptr));
  EXPECT_EQ(frm.lookUp(10u), nullptr);
  VHashItem* first = frm.insItem(10u, &a);
  VHashItem* second = frm.insItem(10u, &b);
  frm.insItem(17u, &c);  // same bucket (17 mod 7 == 10 mod 7)
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(frm.lookUp(10u), second);
  EXPECT_EQ(frm.lookUp(17u)->data, &c);
  // Key 3 also falls into bucket 3, so this miss comes from comparing keys and not from an empty
  // bucket.
  EXPECT_EQ(frm.lookUp(3u), nullptr);
  const unsigned int key[1] = {10};
  EXPECT_EQ(frm.rmItem(key), &b);
  // Duplicates come off newest first, one for each call.
  EXPECT_EQ(frm.rmItem(key), &a);
  EXPECT_EQ(frm.rmItem(key), nullptr);
  EXPECT_EQ(frm.rmItem(static_cast<VHashItem*>(nullptr)), nullptr);
  EXPECT_EQ(frm.lookUp(17u)->data, &c);
}

TEST_F(HashFrmTest, ExtraKeyWordsOfZeroAreWildcards) {
  struct Case {
    std::vector<unsigned int> stored;
    std::vector<unsigned int> probe;  // always five words
    bool match;
  };
  // The wildcards are on the stored side: {5} accepts 5,9,9,9,9, while {5, 8} refuses 5,9,0,0,0
  // because its second word is set and differs.
  const Case cases[] = {
      {{5}, {5, 9, 9, 9, 9}, true},
      {{5}, {6, 0, 0, 0, 0}, false},
      {{5, 8}, {5, 8, 0, 0, 0}, true},
      {{5, 8}, {5, 8, 1, 2, 3}, true},
      {{5, 8}, {5, 9, 0, 0, 0}, false},
      {{5, 8, 1, 2, 3}, {5, 8, 1, 2, 3}, true},
      {{5, 8, 1, 2, 3}, {5, 8, 1, 2, 4}, false},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.stored.size() << " words, probe " << cs.probe[1]);
    VHashItem* it = frm.insItem(cs.stored.data(), static_cast<int>(cs.stored.size()), &a);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(frm.lookUp(cs.probe.data()) == it, cs.match);
    frm.rmItem(it);
  }
  const unsigned int six[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(frm.insItem(six, 6, &a), nullptr);  // beyond the item's capacity
  EXPECT_EQ(frm.insItem(six, 0, &a), nullptr);
}

TEST_F(HashFrmTest, LookUpMovesTheItemToTheMostRecentlyUsedEnd) {
  frm.insItem(1u, &a);
  frm.insItem(2u, &b);
  frm.insItem(3u, &c);
  // Walking next from the list head starts at the oldest item, so an insert goes in at the far
  // end.
  EXPECT_EQ(lruWalk(), (std::vector<void*>{&a, &b, &c}));
  frm.lookUp(1u);
  EXPECT_EQ(lruWalk(), (std::vector<void*>{&b, &c, &a}));
  frm.lookUp(99u);  // a miss changes nothing
  EXPECT_EQ(lruWalk(), (std::vector<void*>{&b, &c, &a}));
}

TEST_F(HashFrmTest, DeletingOrRemovingALinkedItemUnlinksIt) {
  VHashItem* x = frm.insItem(4u, &a);
  frm.insItem(11u, &b);  // same bucket
  delete x;
  EXPECT_EQ(frm.lookUp(4u), nullptr);
  EXPECT_EQ(lruWalk(), (std::vector<void*>{&b}));
  VHashItem* y = frm.lookUp(11u);
  // remove hands back the data and unlinks but does not delete, so y can still be used and the
  // test deletes it itself.
  EXPECT_EQ(y->remove(), &b);
  EXPECT_EQ(y->remove(), &b);  // a second unlink is harmless
  EXPECT_TRUE(frm.lruList()->isEmpty());
  delete y;
}

TEST_F(HashFrmTest, FrameOverAGivenArrayLeavesArrayAndItemsAlone) {
  VListHead own[3];
  VStaticHashItem item;
  item.data = &a;
  item.key = 5;
  {
    VHashFrm given(3, own);
    given.insItem(5u, &item);
    EXPECT_EQ(given.lookUp(5u), &item);
  }
  // The item is still linked into the array after the frame went; its LRU
  // link points at the gone frame, so drop that by hand before the item goes.
  EXPECT_EQ(own[5 % 3].next, static_cast<VListHead*>(item.bucketLink()));
  EXPECT_EQ(item.data, &a);
  // Pointing the LRU link at itself keeps later unlinking from writing into the destroyed frame.
  // The bucket link can be unlinked the normal way because own is still alive.
  item.lruLink()->selfLink();
  item.bucketLink()->unlink();
  EXPECT_TRUE(own[2].isEmpty());
}

TEST_F(HashFrmTest, OwnedBucketsComeFromTheRuntimeHeap) {
  const int64_t bucketBytes = static_cast<int64_t>(100 * sizeof(VListHead));
  int64_t withFrame = 0;
  {
    VHashFrm owned(100);
    EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, bucketBytes);
    VHashItem* it = owned.insItem(7u, &a);  // its slab is recorded too
    EXPECT_EQ(owned.lookUp(7u), it);
    EXPECT_EQ(owned.rmItem(it), &a);
    // Read after the item is gone but while its slab is still held, so the drop seen below is the
    // bucket array alone.
    withFrame = VSysHeapRecord::sysHeapUsedSize;
  }
  EXPECT_EQ(VSysHeapRecord::sysHeapUsedSize, withFrame - bucketBytes);
}

TEST_F(HashFrmTest, StaticItemIsNotFreedWhenDeleted) {
  // The item is built in stack storage, so if removal freed it, the heap would be handed memory it
  // never gave out.
  alignas(VStaticHashItem) unsigned char store[sizeof(VStaticHashItem)];
  auto* item = ::new (store) VStaticHashItem();
  item->key = 9;
  item->data = &a;
  frm.insItem(9u, item);
  EXPECT_EQ(frm.rmItem(item), &a);  // deletes through the virtual destructor, frees nothing
  EXPECT_TRUE(frm.lruList()->isEmpty());
}

TEST_F(HashFrmTest, FullWidthKeysAreDistinct) {
  if constexpr (sizeof(void*) != 8) {
    GTEST_SKIP() << "addresses are 32 bits here";
  } else {
    // The two addresses differ only in bit 40, so keys cut to 32 bits would be equal.
    const auto lo = reinterpret_cast<const void*>(uintptr_t{0x12345670});
    const auto hi = reinterpret_cast<const void*>(uintptr_t{0x12345670} | (uintptr_t{1} << 40));
    VStaticHashItem one, two;
    one.data = &a;
    two.data = &b;
    frm.insItemAddr(lo, &one);
    frm.insItemAddr(hi, &two);
    EXPECT_EQ(frm.lookUpAddr(lo), &one);
    EXPECT_EQ(frm.lookUpAddr(hi), &two);
    EXPECT_EQ(frm.lookUp(0x12345670u), &one);  // a one-word key is the low address only
    one.remove();
    EXPECT_EQ(frm.lookUpAddr(lo), nullptr);
    EXPECT_EQ(frm.lookUpAddr(hi), &two);
    two.remove();
  }
}

TEST(HashFrmArr, SevenStaticFramesBuiltOnce) {
  VHashFrm::initHashArray();
  const int counts[VHashFrm::kFrameCount] = {289, 169, 121, 121, 49, 121, 49};
  VHashFrm* first[VHashFrm::kFrameCount];
  for (int i = 0; i < VHashFrm::kFrameCount; ++i) {
    ASSERT_NE(hashFrmArr[i], nullptr);
    EXPECT_EQ(hashFrmArr[i]->bucketCount(), counts[i]) << i;
    first[i] = hashFrmArr[i];
  }
  // The second call must keep the frames of the first, or pointers already taken from the array
  // would go stale.
  VHashFrm::initHashArray();
  for (int i = 0; i < VHashFrm::kFrameCount; ++i) EXPECT_EQ(hashFrmArr[i], first[i]);
}

// ---- lists

struct Node {
  VListHead link;
  int value;
};

TEST(GList, InsertsAtTheFrontAndRemoves) {
  VGList list;
  Node n1{{}, 1}, n2{{}, 2};
  list.insertItem(&n1.link);
  list.insertItem(&n2.link);
  EXPECT_EQ(list.nodes.next, &n2.link);
  EXPECT_EQ(list.nodes.prev, &n1.link);
  list.removeItem(&n2.link);
  EXPECT_EQ(n2.link.next, &n2.link);  // self-linked
  EXPECT_EQ(list.nodes.next, &n1.link);
  list.removeItem(&n1.link);
  EXPECT_TRUE(list.nodes.isEmpty());
}

TEST(GList, AlarmListHandsANewNodeToEveryOpenIterator) {
  // The plain list is the control: the same steps must leave pending null there.
  for (bool alarmList : {true, false}) {
    SCOPED_TRACE(alarmList);
    VAlmInfGList alarms;
    VGList plain;
    // Both arms are base-class lvalues, so list refers to the chosen object and is not a copy of
    // it.
    VGList& list = alarmList ? static_cast<VGList&>(alarms) : plain;
    Node old{{}, 1}, fresh{{}, 2};
    list.insertItem(&old.link);
    VGListIterator it1(&list), it2(&list);
    EXPECT_EQ(it1.current, &old.link);
    EXPECT_EQ(it1.pending, nullptr);
    // An insert in front changes pending at most; each iterator keeps its current node.
    list.insertItem(&fresh.link);
    EXPECT_EQ(it1.current, &old.link);
    EXPECT_EQ(it2.current, &old.link);
    EXPECT_EQ(it1.pending, alarmList ? &fresh.link : nullptr);
    EXPECT_EQ(it2.pending, alarmList ? &fresh.link : nullptr);
    list.removeItem(&fresh.link);
    list.removeItem(&old.link);
  }
  // An iterator unlinks itself from the chain when it goes.
  VAlmInfGList alarms;
  { VGListIterator gone(&alarms); }
  EXPECT_TRUE(alarms.iters.isEmpty());
  Node n{{}, 3};
  // Had the iterator stayed chained, this insert would write to a dead stack object.
  alarms.insertItem(&n.link);  // no iterator left to touch
  alarms.removeItem(&n.link);
}

}  // namespace
