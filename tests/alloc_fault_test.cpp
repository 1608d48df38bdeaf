// The C API when memory runs out: every call returns VORN_NO_MEMORY (or NULL), the process
// lives on, and freeing the rows never allocates. The program's operator new fails on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "api_support.hpp"
#include "vorn.h"

namespace {

std::atomic<bool> fail_allocations{false};
std::atomic<long> allocations_tried{0};

void* allocate(std::size_t size) {
    allocations_tried.fetch_add(1, std::memory_order_relaxed);
    if (fail_allocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

// Allocations fail while one of these lives.
struct MemoryShort {
    MemoryShort() {
        allocations_tried = 0;
        fail_allocations = true;
    }
    ~MemoryShort() { fail_allocations = false; }
    MemoryShort(const MemoryShort&) = delete;
    MemoryShort& operator=(const MemoryShort&) = delete;
};

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// A long row, longer than any string that needs no allocation of its own.
const std::vector<std::uint8_t> code = {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0x90};

int write_nothing(void*, const char*, std::size_t) {
    return 0;
}

TEST(OutOfMemory, ListCallsReportIt) {
    MemoryShort short_of_memory;
    EXPECT_EQ(vorn_list_bytes(code.data(), code.size(), 0, write_nothing, nullptr), VORN_NO_MEMORY);
    vorn_test::ChunkedInput in{code, 3};
    EXPECT_EQ(vorn_list_stream(vorn_test::read_chunks, &in, 0, write_nothing, nullptr),
              VORN_NO_MEMORY);
    EXPECT_EQ(vorn_rows_new(code.data(), code.size()), nullptr);
    EXPECT_EQ(vorn_rows_new_at(code.data(), code.size(), 1), nullptr);
}

// A write callback whose own allocations fail, as a C++ embedder's may: memory runs out once
// the listing's buffers are there, in the callback's copy of the first block.
int write_running_out(void* context, const char* bytes, std::size_t size) {
    ++*static_cast<int*>(context);
    fail_allocations = true;
    const std::string copy(bytes, size);
    return copy.empty();
}

TEST(OutOfMemory, ACallbackThatRunsOutIsCalledOnce) {
    int calls = 0;
    EXPECT_EQ(vorn_list_bytes(code.data(), code.size(), 0, write_running_out, &calls),
              VORN_NO_MEMORY);
    fail_allocations = false;
    EXPECT_EQ(calls, 1) << "the callback is not called again on the way out";
}

TEST(OutOfMemory, RowsReportItAndAreFreedWithoutAllocating) {
    vorn_rows* rows = vorn_rows_new(code.data(), code.size());
    ASSERT_NE(rows, nullptr);
    vorn_row row;
    {
        MemoryShort short_of_memory;
        EXPECT_EQ(vorn_rows_next(rows, &row), VORN_NO_MEMORY);
        EXPECT_EQ(vorn_rows_next(rows, &row), VORN_NO_MEMORY) << "a broken row is not resumed";
        std::size_t target;
        EXPECT_EQ(vorn_rows_target(rows, &target), VORN_END);
        long long displacement;
        EXPECT_EQ(vorn_rows_displacement(rows, &displacement), VORN_END);
        allocations_tried = 0;
        vorn_rows_free(rows);
        EXPECT_EQ(allocations_tried, 0) << "vorn_rows_free allocated";
    }

    // With rows half listed, too.
    rows = vorn_rows_new(code.data(), code.size());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(vorn_rows_next(rows, &row), VORN_OK);
    {
        MemoryShort short_of_memory;
        vorn_rows_free(rows);
        EXPECT_EQ(allocations_tried, 0) << "vorn_rows_free allocated";
    }
}

} // namespace
