// The worker threads and how they share the parts of a job.
#include "Workers.h"

#include "platform/Platform.h"

#include <algorithm>

namespace datesort {

TWorkers::TWorkers(unsigned count) {
    if (count > 0)
        platform::PrepareThreads();
    threads_.reserve(count);
    for (unsigned k = 0; k < count; ++k)
        threads_.emplace_back([this] { Serve(); });
}

TWorkers::~TWorkers() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

unsigned TWorkers::ThreadsFor(std::uint64_t size) noexcept {
    // A thread is worth about 2 MiB of page: below that, starting it (40-60 microseconds) costs more than
    // it saves (16 MiB on 15 cores: 8 threads 9.0 ms, against 10.3 ms on 4 threads and on 15).
    constexpr std::uint64_t perThread = std::uint64_t{2} << 20;
    // The processors this process may use: a run pinned to two gets two threads, not one per processor.
    const unsigned cores = platform::UsableProcessors();
    const std::uint64_t wanted = std::max<std::uint64_t>(1, size / perThread);
    return static_cast<unsigned>(std::min<std::uint64_t>({wanted, cores, 16}));
}

void TWorkers::TakeParts(std::unique_lock<std::mutex>& lock) {
    while (next_ < parts_) {
        const std::size_t k = next_++;
        ++running_;
        lock.unlock();
        try {
            part_(k);
        } catch (...) {
            lock.lock();
            if (!failure_)
                failure_ = std::current_exception();
            lock.unlock();
        }
        lock.lock();
        --running_;
    }
    if (running_ == 0)
        done_.notify_all();
}

void TWorkers::Serve() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = 0;
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || (job_ != seen && next_ < parts_); });
        if (stop_)
            return;
        seen = job_;
        TakeParts(lock);
    }
}

void TWorkers::Start(std::size_t parts, std::function<void(std::size_t)> part) {
    std::unique_lock lock(mutex_);
    part_ = std::move(part);
    parts_ = parts;
    next_ = 0;
    failure_ = nullptr;
    ++job_;
    if (threads_.empty()) {
        TakeParts(lock);
        return;
    }
    lock.unlock();
    wake_.notify_all();
}

void TWorkers::Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return next_ >= parts_ && running_ == 0; });
    parts_ = 0;
    part_ = nullptr;
    if (failure_) {
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
}

void TWorkers::Run(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts <= 1) {
        // Not worth waking anyone.
        for (std::size_t k = 0; k < parts; ++k)
            part(k);
        return;
    }
    Start(parts, part);
    {
        std::unique_lock lock(mutex_);
        TakeParts(lock);
    }
    Wait();
}

} // namespace datesort
