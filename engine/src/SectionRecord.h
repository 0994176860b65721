// The records of a page's sections: the key the sort moves (a section's place and day, and its place in line
// order), and what the log and the output read of each section in line order.
#pragma once

#include "Calendar.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace datesort {

// A section as the sort moves it: where it belongs and its day, over its place among the page's sections in
// line order, in one word. The page head comes before every dated section and the foot after every one,
// whatever the dates: the head takes the day below the first date, the foot the day above the last
// (Calendar.h), and FindDate gives whole days from 1 January 1 to 31 December 9999 only, so the day takes
// DayBits. It stands above the place, and the words' order is the order of place, then date, wherever those
// differ.
class TSectionKey {
public:
    static constexpr unsigned IndexBits = 64 - DayBits;
    static constexpr std::uint64_t IndexMask = (std::uint64_t{1} << IndexBits) - 1;
    static constexpr TDateValue FirstDay = FirstDateValue, LastDay = LastDateValue;
    // The days of the head and the foot (Calendar.h).
    static constexpr std::uint32_t HeadDay = datesort::HeadDay;
    static constexpr std::uint32_t FootDay = datesort::FootDay;

    TSectionKey() = default;
    // A dated section's key. date: a whole day between FirstDay and LastDay; index: below 2^42.
    TSectionKey(std::uint64_t index, TDateValue date) : Bits(Word(index, DayOf(date))) {}
    // The keys of the page head and the page foot.
    static TSectionKey Head(std::uint64_t index) noexcept { return Of(Word(index, HeadDay)); }
    static TSectionKey Foot(std::uint64_t index) noexcept { return Of(Word(index, FootDay)); }

    // Returns the key's day: HeadDay, FootDay, or a date's, which lie between them in order.
    std::uint32_t Day() const noexcept { return static_cast<std::uint32_t>(Bits >> IndexBits); }
    bool IsHead() const noexcept { return Day() == HeadDay; }
    bool IsFoot() const noexcept { return Day() == FootDay; }
    // Returns a dated section's date.
    TDateValue Date() const noexcept { return DateOfDay(Day()); }
    std::uint64_t Index() const noexcept { return Bits & IndexMask; }

    // The smallest key of a day: a key's day is below day exactly when the key is below this.
    static constexpr std::uint64_t DayStart(std::uint32_t day) noexcept {
        return static_cast<std::uint64_t>(day) << IndexBits;
    }

    std::uint64_t Bits; // left unset by the default constructor, for lists filled in place

private:
    static constexpr std::uint64_t Word(std::uint64_t index, std::uint32_t day) noexcept {
        return (static_cast<std::uint64_t>(day) << IndexBits) | index;
    }
    static TSectionKey Of(std::uint64_t bits) noexcept {
        TSectionKey key;
        key.Bits = bits;
        return key;
    }
};

// An allocator whose lists leave elements made with no value unset: a list of records is made at its
// whole size and then filled on several threads, each touching its own part first, rather than zeroed
// whole on one.
template <class T> struct TUnsetAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = TUnsetAllocator<U>; };
    TUnsetAllocator() = default;
    template <class U> TUnsetAllocator(const TUnsetAllocator<U>&) noexcept {}
    template <class U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <class U, class... TArgs> void construct(U* at, TArgs&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
    }
};

// The keys of a page's sections.
using TSectionKeys = std::vector<TSectionKey, TUnsetAllocator<TSectionKey>>;

// Whole numbers in 32 bits each where they all fit, else in 64, in the order added or set in place.
class TOffsets {
public:
    explicit TOffsets(bool wide = false) : wide_(wide) {}

    void Reserve(std::size_t count) { wide_ ? wideValues_.reserve(count) : narrowValues_.reserve(count); }
    // Allocates memory for count numbers, unset until Set.
    void Resize(std::size_t count) { wide_ ? wideValues_.resize(count) : narrowValues_.resize(count); }
    void Add(std::uint64_t value) {
        if (wide_)
            wideValues_.push_back(value);
        else
            narrowValues_.push_back(static_cast<std::uint32_t>(value));
    }
    void Set(std::size_t k, std::uint64_t value) {
        if (wide_)
            wideValues_[k] = value;
        else
            narrowValues_[k] = static_cast<std::uint32_t>(value);
    }
    std::uint64_t operator[](std::size_t k) const { return wide_ ? wideValues_[k] : narrowValues_[k]; }
    // Asks for number k's memory ahead of its use.
    void Prefetch(std::size_t k) const noexcept {
        __builtin_prefetch(wide_ ? static_cast<const void*>(wideValues_.data() + k)
                                 : static_cast<const void*>(narrowValues_.data() + k));
    }
    std::size_t Size() const noexcept { return wide_ ? wideValues_.size() : narrowValues_.size(); }
    // Frees the memory.
    void Release() {
        narrowValues_ = {};
        wideValues_ = {};
    }

private:
    bool wide_;
    std::vector<std::uint32_t, TUnsetAllocator<std::uint32_t>> narrowValues_;
    std::vector<std::uint64_t, TUnsetAllocator<std::uint64_t>> wideValues_;
};

// What the log and the output read of a page's sections, in line order: each section's first byte and its
// first entry of the run's line list (a line cut at its "<P" is two entries). A section runs to where the
// next one starts, the last one to the end of the page and of its entries.
struct TSectionRecords {
    TOffsets Begins;
    TOffsets FirstEntries;
    std::uint64_t PageEnd = 0; // byte offset of the page's end
    std::uint64_t Entries = 0; // the page's entries

    // Allocates memory for count sections of a page of pageEnd bytes and entries entries: 32 bits each where
    // they fit. Throws std::length_error for more sections than a key can tell apart.
    TSectionRecords(std::uint64_t pageEnd, std::uint64_t entries, std::size_t count)
        : Begins(pageEnd > UINT32_MAX), FirstEntries(entries > UINT32_MAX), PageEnd(pageEnd), Entries(entries) {
        if (static_cast<std::uint64_t>(count) > TSectionKey::IndexMask)
            throw std::length_error("too many sections");
        Begins.Reserve(count);
        FirstEntries.Reserve(count);
    }
    TSectionRecords() = default;

    std::size_t Count() const noexcept { return Begins.Size(); }
    std::uint64_t Begin(std::size_t k) const { return Begins[k]; }
    std::uint64_t End(std::size_t k) const { return k + 1 < Count() ? Begins[k + 1] : PageEnd; }
    std::uint64_t FirstEntry(std::size_t k) const { return FirstEntries[k]; }
    std::uint64_t EntryCount(std::size_t k) const {
        return (k + 1 < Count() ? FirstEntries[k + 1] : Entries) - FirstEntries[k];
    }
};

} // namespace datesort
