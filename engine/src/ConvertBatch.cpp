// A batch of pages converted side by side: ConvertFiles runs ConvertFile for several pages at once on a pool
// of threads and hands their logs and outcomes back in the callers' order, once it has seen that no page
// can touch another's files.
#include "datesort/Convert.h"

#include "platform/Platform.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace datesort {
namespace {

// The platform keeps 16 slots each for the pages it guards, leases and cleans up after: a pool of at most
// 12 pages in flight leaves some for a page that one of them runs beside (its run lock, its journal).
constexpr unsigned MostPagesInFlight = 12;
// Pages whose outcome waits for an earlier page's before it is handed back, a few a thread: a page much
// slower than the rest holds up no more than these.
constexpr std::size_t PagesAheadPerThread = 4;

// Returns a key that two names of one file in a folder share, also where the folder ignores letter case or
// a trailing dot or space (Windows): ASCII letters lower-cased, each run of other bytes above 127 as one
// byte, the trailing dots and spaces dropped. Names with different keys are different files; names with
// one key may be one file. Nothing when the name may be a short name (NAME~1.HTM), which may be any file.
std::optional<std::string> FoldedName(std::string_view name) {
    if (name.find('~') != std::string_view::npos)
        return std::nullopt;
    std::string key;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            if (key.empty() || key.back() != '\x80')
                key += '\x80';
        } else
            key += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    }
    while (!key.empty() && (key.back() == '.' || key.back() == ' '))
        key.pop_back();
    return key;
}

// Returns each page's size when no page of the batch can read or write a file that another page's run
// reads or writes: every page exists, each is a file of its own, no two outputs may name one file, and an
// output that exists already is its own page or no page at all, and no link. Nothing otherwise.
std::optional<std::vector<std::uint64_t>> IndependentPageSizes(const std::vector<std::string>& inputPaths,
                                                               const std::string& outFolder) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(inputPaths.size());
    std::map<platform::TFileIdentity, std::size_t, decltype([](const auto& a, const auto& b) {
                 return std::tie(a.Volume, a.High, a.Low) < std::tie(b.Volume, b.High, b.Low);
             })>
        owners; // which page each file belongs to
    std::map<std::string, std::size_t> outputNames;
    for (std::size_t k = 0; k < inputPaths.size(); ++k) {
        const std::optional<platform::TFileIdentity> page = platform::IdentityOf(inputPaths[k]);
        if (!page || !owners.emplace(*page, k).second)
            return std::nullopt;
        std::error_code error;
        const std::uint64_t size = std::filesystem::file_size(inputPaths[k], error);
        sizes.push_back(error ? 0 : size);
        const std::optional<std::string> key = FoldedName(InputFileName(inputPaths[k]));
        if (!key || !outputNames.emplace(*key, k).second)
            return std::nullopt;
        const std::string output = OutputPath(outFolder, inputPaths[k]);
        const std::filesystem::file_status status = std::filesystem::symlink_status(output, error);
        if (status.type() == std::filesystem::file_type::not_found)
            continue;
        if (error || status.type() == std::filesystem::file_type::symlink)
            return std::nullopt;
        const std::optional<platform::TFileIdentity> target = platform::IdentityOf(output);
        if (!target)
            return std::nullopt;
        if (const auto [owner, added] = owners.emplace(*target, k); !added && owner->second != k)
            return std::nullopt;
    }
    return sizes;
}

// What one page's run left for the caller: its lines in the order they came, and how it ended.
struct TPageOutcome {
    struct TLine {
        bool Recovered = false; // the OnRecovered line, else a log line
        std::string Text;
    };
    std::vector<TLine> Lines;
    std::exception_ptr Failure;
    bool Done = false;
};

} // namespace

bool ConvertFiles(const std::vector<std::string>& inputPaths, const std::string& outFolder, const TStopper& stopper,
                  const TLogSink& log, const TConvertOptions& options,
                  const std::function<void(std::size_t index, std::exception_ptr failure)>& done) {
    // One page, or one core, gains nothing from a pool: its thread and the look at the files first cost more.
    if (inputPaths.size() < 2 || platform::UsableProcessors() < 2 || options.FromStandardInput ||
        options.ToStandardOutput)
        return false;
    const std::optional<std::vector<std::uint64_t>> sizes = IndependentPageSizes(inputPaths, outFolder);
    if (!sizes)
        return false;
    const std::size_t count = inputPaths.size();
    const unsigned threads = static_cast<unsigned>(
        std::clamp<std::size_t>(count, 1, std::min(platform::UsableProcessors(), MostPagesInFlight)));
    // The pages in flight together take at most a quarter of the memory, the pages' bytes counted; a page
    // larger than that runs alone.
    const std::uint64_t memory = platform::PhysicalMemory();
    const std::uint64_t budget = memory == 0 ? std::uint64_t{1} << 30 : memory / 4;
    const std::size_t ahead = PagesAheadPerThread * threads;

    // The pages' lists come from one heap and their room is reused, not mapped and unmapped for each page:
    // an unmapping stops every thread of the process a moment.
    platform::PrepareThreads();
    std::vector<TPageOutcome> outcomes(count);
    std::mutex mutex;
    // Each side is woken only when it can go on: the caller when the page it waits for is done, a thread
    // when there is room for another page.
    std::condition_variable pageDone, room;
    std::size_t next = 0;     // the next page a thread takes
    std::size_t reported = 0; // the pages handed back
    std::uint64_t inFlight = 0;
    bool stop = false;

    const auto convert = [&](std::size_t k) {
        TPageOutcome outcome;
        try {
            TConvertOptions pageOptions = options;
            pageOptions.OnRecovered = [&outcome](std::string_view line) {
                outcome.Lines.push_back({true, std::string(line)});
            };
            const TLogSink pageLog = log ? TLogSink([&outcome](std::string_view line) {
                outcome.Lines.push_back({false, std::string(line)});
            })
                                         : TLogSink{};
            ConvertFile(inputPaths[k], outFolder, stopper, pageLog, pageOptions);
        } catch (...) {
            outcome.Failure = std::current_exception();
        }
        return outcome;
    };
    const auto serve = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock, [&] {
                return stop || next == count ||
                       (next - reported < ahead && (inFlight == 0 || inFlight + (*sizes)[next] <= budget));
            });
            if (stop || next == count)
                return;
            const std::size_t k = next++;
            inFlight += (*sizes)[k];
            lock.unlock();
            TPageOutcome outcome = convert(k);
            lock.lock();
            outcome.Done = true;
            outcomes[k] = std::move(outcome);
            inFlight -= (*sizes)[k];
            if (k == reported)
                pageDone.notify_one();
            // The room it gave back may let a waiting thread take a large page.
            room.notify_one();
        }
    };
    // The threads end before the outcomes they fill, also when a callback throws.
    struct TPool {
        std::vector<std::thread> Threads;
        std::mutex& Mutex;
        std::condition_variable& Room;
        bool& Stop;
        ~TPool() {
            {
                const std::lock_guard lock(Mutex);
                Stop = true;
            }
            Room.notify_all();
            for (std::thread& thread : Threads)
                thread.join();
        }
    } pool{{}, mutex, room, stop};
    // Where no thread can be started (a build without threads), nothing has been converted yet: the caller
    // converts the pages one after the other.
    for (unsigned t = 0; t < threads; ++t) {
        try {
            pool.Threads.emplace_back(serve);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (pool.Threads.empty())
        return false;

    for (std::size_t k = 0; k < count; ++k) {
        TPageOutcome outcome;
        {
            std::unique_lock lock(mutex);
            pageDone.wait(lock, [&] { return outcomes[k].Done; });
            outcome = std::move(outcomes[k]);
            reported = k + 1;
        }
        room.notify_one();
        for (const TPageOutcome::TLine& line : outcome.Lines)
            if (line.Recovered) {
                if (options.OnRecovered)
                    options.OnRecovered(line.Text);
            } else
                log(line.Text);
        done(k, outcome.Failure);
    }
    return true;
}

} // namespace datesort
