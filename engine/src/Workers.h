// A few threads that share the parts of one job at a time: the scan's blocks, the output's pieces. They are
// started before the page is touched, so that starting them costs nothing while its bytes come in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace datesort {

class TWorkers {
public:
    // Starts count threads; 0 runs every part on the calling thread.
    explicit TWorkers(unsigned count);
    ~TWorkers();
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    // Returns how many threads take parts of a job that Run runs (the caller's included).
    unsigned Threads() const noexcept { return static_cast<unsigned>(threads_.size()) + 1; }
    // Returns how many threads take parts of a job that Start starts.
    unsigned Helpers() const noexcept { return static_cast<unsigned>(threads_.size()); }

    // Runs part(k) for every k below parts, on the threads and the caller's, and returns when all are done.
    // Rethrows the first exception a part threw (the other parts still run).
    void Run(std::size_t parts, const std::function<void(std::size_t)>& part);
    // Starts part(k) for every k below parts on the threads only, while the caller goes on; Wait ends it.
    // Without threads the parts run at once, on the caller's thread.
    void Start(std::size_t parts, std::function<void(std::size_t)> part);
    // Waits until the started job is done and rethrows the first exception a part threw.
    void Wait();

    // Returns how many threads a page of size bytes is worth on this machine.
    static unsigned ThreadsFor(std::uint64_t size) noexcept;

private:
    void Serve();
    void TakeParts(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void(std::size_t)> part_;
    std::size_t parts_ = 0;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::uint64_t job_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
};

// Returns where stretch k of n items shared out in parts stretches begins and ends (not included): even
// stretches, the last taking what the division leaves.
template <class T> std::pair<T, T> StretchOf(T n, std::type_identity_t<T> parts, std::type_identity_t<T> k) noexcept {
    return {n / parts * k, k + 1 == parts ? n : n / parts * (k + 1)};
}

} // namespace datesort
