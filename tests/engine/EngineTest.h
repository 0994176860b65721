// Stand-ins shared by the engine's tests: byte sources that read in uneven pieces or fail part way, and
// (ForeignWriteLock.h) a write lock held as another program would hold it.
#pragma once

#include "ForeignWriteLock.h"
#include "datesort/Errors.h"
#include "PageSource.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace datesort::test {

// A source of bytes held in memory that does not know its size and hands them out in pieces of the
// given sizes in turn (never more than asked), so that a reader's chunks fill at many places. After
// failAfter bytes it throws the error of failCode instead.
class TPieceSource final : public TByteSource {
public:
    static constexpr std::size_t NoFailure = static_cast<std::size_t>(-1);

    explicit TPieceSource(std::string bytes, std::vector<std::size_t> pieces = {1}, std::size_t failAfter = NoFailure,
                          int failCode = 5)
        : bytes_(std::move(bytes)), pieces_(std::move(pieces)), failAfter_(failAfter), failCode_(failCode) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        if (offset_ >= failAfter_)
            throw EInOutError(failCode_, "I/O error " + std::to_string(failCode_));
        std::size_t n = std::min({size, pieces_[next_++ % pieces_.size()], bytes_.size() - offset_});
        if (failAfter_ != NoFailure)
            n = std::min(n, failAfter_ - offset_);
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }

    void Close() override { ++*closed_; }

    // Returns a counter that goes up on each Close (it outlives the source).
    std::shared_ptr<int> ClosedCount() const { return closed_; }

private:
    std::string bytes_;
    std::vector<std::size_t> pieces_;
    std::size_t failAfter_;
    int failCode_;
    std::size_t offset_ = 0;
    std::size_t next_ = 0;
    std::shared_ptr<int> closed_ = std::make_shared<int>(0);
};

} // namespace datesort::test
