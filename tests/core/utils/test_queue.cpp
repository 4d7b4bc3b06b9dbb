/*
 * Checks a bounded FIFO queue and a ring indexed from either end. The queue tests push and pop on
 * one thread, except the last, where a producer and a consumer share a queue. An empty queue pops
 * -1, so only non-negative values can be told apart from "nothing there". A full queue gives up
 * its oldest entry to a new one, which is why a consumer that peeks needs a ticket to pop safely.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/utils/zvn_queue.hpp"

using namespace ZVNUTILS;

TEST(InputQueue, FullQueueDropsOldest) {
    InputQueue<unsigned char, true> q(4);
    for (int v : {1, 2, 3, 4, 5}) q.push(uint8_t(v));
    EXPECT_EQ(q.count(), 4);
    std::vector<int> got;
    for (int i = 0; i < 5; i++) got.push_back(q.pop_front());
    EXPECT_EQ(got, (std::vector<int>{2, 3, 4, 5, -1}));
}

TEST(InputQueue, BytesPopAsUnsigned) {
    InputQueue<unsigned char, false> q(2);
    // Were the byte sign-extended, it would come back as -1, the value an empty queue gives.
    q.push(0xFF);
    EXPECT_EQ(q.pop_front(), 0xFF);
    EXPECT_TRUE(q.empty());
}

TEST(InputQueue, WrapsManyTimes) {
    InputQueue<int, false> q(3);
    int next_out = 0;
    for (int i = 0; i < 1000; i++) {
        q.push(i);
        // Two pops follow every second push, so at most two of the three slots are in use while
        // the positions go round hundreds of times.
        if (i % 2) {
            EXPECT_EQ(q.pop_front(), next_out++);
            EXPECT_EQ(q.pop_front(), next_out++);
        }
    }
    EXPECT_TRUE(q.empty());
}

TEST(InputQueue, RecreateLosesContents) {
    InputQueue<int, true> q(8);
    q.push(1);
    q.recreate(2);
    EXPECT_EQ(q.capacity(), 2);
    EXPECT_EQ(q.pop_front(), -1);
}

TEST(InputQueue, PopIfStillTheFront) {
    InputQueue<int, true> q(2);
    q.push(10);
    q.push(11);
    int v = 0;
    uint32_t t = 0;
    ASSERT_TRUE(q.peek_front(v, t));
    EXPECT_EQ(v, 10);
    q.push(12); // drops 10 behind the consumer's back
    // The ticket belongs to the dropped 10, so the pop is refused and 11 stays at the front.
    EXPECT_FALSE(q.pop_front_if(t));
    ASSERT_TRUE(q.peek_front(v, t));
    EXPECT_EQ(v, 11);
    EXPECT_TRUE(q.pop_front_if(t));
    EXPECT_EQ(q.pop_front(), 12);
    EXPECT_FALSE(q.peek_front(v, t));
}

TEST(InputQueue, ProducerAndConsumerThreadsLoseNothingBelowCapacity) {
    InputQueue<int, true> q(1024);
    std::atomic<bool> done{false};
    std::vector<int> got;
    std::thread consumer([&] {
        // Both conditions are needed: entries can still be waiting when done is set.
        while (!done || !q.empty()) {
            int v = q.pop_front();
            if (v >= 0) got.push_back(v);
        }
    });
    for (int i = 0; i < 20000; i++) {
        while (q.count() > 1000) std::this_thread::yield();
        // Only this thread pushes, so the count is at most 1001 here and nothing is dropped.
        q.push(i);
    }
    done = true;
    consumer.join();
    ASSERT_EQ(got.size(), 20000u);
    for (int i = 0; i < 20000; i++) ASSERT_EQ(got[i], i);
}

TEST(FixedQueue, IndexedFromBothEndsAcrossTheWrap) {
    FixedQueue<int, false> q;
    q.setup(4);
    for (int i = 0; i < 3; i++) q._push(i);
    q._drop_front();
    q._drop_front();
    for (int i = 3; i < 6; i++) q._push(i); // wraps: holds 2 3 4 5
    ASSERT_EQ(q.count(), 4);
    EXPECT_EQ(q._at(0), 2);
    EXPECT_EQ(q._at(3), 5);
    EXPECT_EQ(q._at(-1), 5);
    // Negative indexes count from the back: with four entries, -4 is the front.
    EXPECT_EQ(q._at(-4), 2);
    EXPECT_EQ(q._at(-2), 4);
}
