#include "datesort/Convert.h"

#include "datesort/Errors.h"

#include "TextScan.h"

#include <functional>
#include <langinfo.h>
#include <locale.h>
#include <utility>

namespace datesort {
namespace {

// Fixed dates that put the page head before and the page foot after every section dated between them.
constexpr TDateValue HeaderDate = 18264;  // 1 January 1950
constexpr TDateValue TrailerDate = 54789; // 1 January 2050

std::string LogLine(const std::string& key, std::int64_t first, std::int64_t last) {
    const std::string range = std::to_string(first) + " to " + std::to_string(last);
    const std::string_view year = std::string_view(key).substr(0, 4);
    if (year == "1950")
        return "   Add Header records " + range;
    if (year == "2050")
        return "   Add Trailer records " + range;
    return "   For date " + key + ", copy recs " + range;
}

} // namespace

namespace {

// Sorts items by their Date member with the fixed partition-exchange procedure, which decides the order
// of equal dates. The ranges a partition leaves are disjoint, so the order in which they are taken up
// does not change the result; taking the smaller one first keeps the stack of pending ranges short.
template <class TItem> void SortByDate(std::vector<TItem>& items) {
    if (items.size() < 2)
        return;
    auto date = [&items](std::ptrdiff_t i) { return items[i].Date; };
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> pending{{0, static_cast<std::ptrdiff_t>(items.size()) - 1}};
    while (!pending.empty()) {
        auto [l, r] = pending.back();
        pending.pop_back();
        while (l < r) {
            std::ptrdiff_t i = l;
            std::ptrdiff_t j = r;
            std::ptrdiff_t p = (l + r) / 2; // follows the pivot entry when it moves
            do {
                while (date(i) < date(p))
                    ++i;
                while (date(j) > date(p))
                    --j;
                if (i <= j) {
                    std::swap(items[i], items[j]);
                    if (p == i)
                        p = j;
                    else if (p == j)
                        p = i;
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Left: l..j, right: i..r.
            if (j - l < r - i) {
                if (i < r)
                    pending.emplace_back(i, r);
                r = j;
            } else {
                if (l < j)
                    pending.emplace_back(l, j);
                l = i;
            }
        }
    }
}

// Tells lines that hold no month name, and so are no date lines, from the rest. It knows where names
// may start in the bytes the reader has read, found in large pieces rather than line by line.
class TMonthNameIndex {
public:
    // Returns false when no month name starts in line; line lies in window or is a copy of its own.
    bool MayHoldName(std::string_view line, std::string_view window) {
        std::less<const char*> before;
        const char* begin = line.data();
        const char* end = begin + line.size();
        if (before(begin, window.data()) || before(window.data() + window.size(), end))
            return true; // a line of its own: FindDate looks at it whole
        if (window.data() != base_) {
            base_ = window.data();
            known_ = base_;
            starts_.clear();
            next_ = 0;
        }
        if (line.size() > LongLine) {
            // FindDate's own pass over a long line is all it takes; later lines start behind it.
            if (before(known_, end))
                known_ = end;
            return true;
        }
        if (before(known_, end)) {
            if (next_ == starts_.size()) {
                starts_.clear();
                next_ = 0;
            }
            textscan::MonthNameStarts(known_, window.data() + window.size(), starts_);
            known_ = window.data() + window.size();
        }
        while (next_ < starts_.size() && before(starts_[next_], begin))
            ++next_;
        return next_ < starts_.size() && before(starts_[next_], end);
    }

private:
    static constexpr std::size_t LongLine = 4096;

    const char* base_ = nullptr;  // the window the places are known in
    const char* known_ = nullptr; // where month names may start is known up to here
    std::vector<const char*> starts_;
    std::size_t next_ = 0; // the first place not in front of the current line
};

} // namespace

void SortKeys(std::vector<TKey>& keys) {
    // The dates ride along with the keys, so that comparing touches no record.
    struct TDatedKey {
        TDateValue Date;
        TKey Key;
    };
    std::vector<TDatedKey> sorted;
    sorted.reserve(keys.size());
    for (const TKey& key : keys)
        sorted.push_back({key.Entry->Date, key});
    SortByDate(sorted);
    for (std::size_t k = 0; k < keys.size(); ++k)
        keys[k] = sorted[k].Key;
}

std::string DateKey(TDateValue date, char separator) {
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    auto digit = [](int value) { return static_cast<char>('0' + value % 10); };
    return {digit(year / 1000), digit(year / 100), digit(year / 10), digit(year),     separator,
            digit(month / 10),  digit(month),      separator,        digit(day / 10), digit(day)};
}

char LocaleDateSeparator() {
    locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return '/';
    char separator = '/';
    const char* format = ::nl_langinfo_l(D_FMT, locale);
    for (const char* c = format; c != nullptr && *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '%') {
            // A conversion such as %d, %Ey or %Od.
            if (c[1] == 'E' || c[1] == 'O')
                ++c;
            if (c[1] != '\0')
                ++c;
            continue;
        }
        if (byte >= 128)
            break;
        if ((byte >= '!' && byte <= '/') || (byte >= ':' && byte <= '@') || (byte >= '[' && byte <= '`') ||
            (byte >= '{' && byte <= '~')) {
            separator = static_cast<char>(byte);
            break;
        }
    }
    ::freelocale(locale);
    return separator;
}

std::string_view InputFileName(std::string_view inputPath) noexcept {
    const auto slash = inputPath.find_last_of('/');
    return slash == std::string_view::npos ? inputPath : inputPath.substr(slash + 1);
}

std::string OutputPath(std::string_view outFolder, std::string_view inputPath) {
    std::string path(outFolder);
    // An empty folder is the current one, never the root.
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += InputFileName(inputPath);
    return path;
}

TLineList TSortedPage::Lines() const {
    TLineList lines;
    lines.reserve(lines_.size());
    for (const auto& run : runs_)
        lines.insert(lines.end(), run.begin(), run.end());
    return lines;
}

TSortedPage SortSections(TPageReader& reader, std::string_view inputName, std::string_view stopper, const TLogSink& log,
                         char separator) {
    return SortSections(reader, inputName, TStopper(stopper), log, separator, false);
}

TSortedPage SortSections(TPageReader& reader, std::string_view inputName, const TStopper& stopper, const TLogSink& log,
                         char separator, bool newestFirst) {
    TSortedPage page;
    std::vector<std::string_view>& lines = page.lines_; // the run's line list
    // Room for lines of 16 bytes on average; untouched room costs address space, not memory.
    lines.reserve(static_cast<std::size_t>(reader.SizeHint() / 16) + 16);
    // The section records in line order, the head's and the foot's among them. Each is referred to by
    // its place here alone, so the key list and the records are one list that the sort reorders.
    std::vector<TEntryObj> sections;
    bool footFound = false;
    std::int64_t headFirst = -1, footFirst = -1;
    auto holdsStopper = [&stopper](std::string_view line) {
        return std::any_of(stopper.Forms().begin(), stopper.Forms().end(),
                           [line](const std::string& form) { return line.find(form) != std::string_view::npos; });
    };
    // Starts a section at the next entry of the line list.
    auto startSection = [&](TDateValue date) { sections.emplace_back(static_cast<std::int64_t>(lines.size()), date); };

    TMonthNameIndex names;

    // Pass 1: every line read, with a record where a section starts.
    for (std::int64_t n = 1; !reader.PageEnded(); ++n) {
        const std::string_view line = reader.NextLine();
        TDateValue date = 0;
        if (const std::size_t position = names.MayHoldName(line, reader.Window()) ? FindDate(line, date) : 0;
            position > 0) {
            std::string_view fragment, rest;
            SplitAtParagraph(line, position, fragment, rest);
            if (!fragment.empty()) {
                // On the first line the fragment in front of the date is the page head.
                if (n == 1) {
                    headFirst = 0;
                    startSection(HeaderDate);
                }
                lines.push_back(fragment);
            }
            startSection(date);
            lines.push_back(rest);
        } else if (n == 1) {
            headFirst = 0;
            startSection(HeaderDate);
            lines.push_back(line);
        } else if (!footFound && holdsStopper(line)) {
            // Only the first such line starts the foot; later ones are lines of whatever section they are in.
            footFound = true;
            footFirst = static_cast<std::int64_t>(lines.size());
            startSection(TrailerDate);
            lines.push_back(line);
        } else {
            lines.push_back(line);
        }
    }
    reader.ClosePage();

    // Pass 2: each record's stretch of lines runs to the next record's first line.
    if (sections.empty())
        throw EStringListError("List index out of bounds (-1)");
    for (std::size_t k = 0; k + 1 < sections.size(); ++k)
        sections[k].LineCount = sections[k + 1].FirstLine - sections[k].FirstLine;
    sections.back().LineCount = static_cast<std::int64_t>(lines.size()) - sections.back().FirstLine;

    SortByDate(sections);
    if (newestFirst) {
        // The head first and the foot last; between them the sections in the reverse of the date order.
        auto isEnd = [&](const TEntryObj& e) { return e.FirstLine == headFirst || e.FirstLine == footFirst; };
        std::vector<TEntryObj> ordered;
        ordered.reserve(sections.size());
        for (const TEntryObj& e : sections)
            if (e.FirstLine == headFirst)
                ordered.push_back(e);
        for (auto e = sections.rbegin(); e != sections.rend(); ++e)
            if (!isEnd(*e))
                ordered.push_back(*e);
        for (const TEntryObj& e : sections)
            if (e.FirstLine == footFirst)
                ordered.push_back(e);
        sections = std::move(ordered);
    }

    // Pass 3: the sections in key order, and the log of what went where.
    page.runs_.reserve(sections.size());
    if (log)
        log("Converting file " + std::string(inputName));
    for (const TEntryObj& section : sections) {
        page.runs_.emplace_back(lines.data() + section.FirstLine, static_cast<std::size_t>(section.LineCount));
        if (log)
            log(LogLine(DateKey(section.Date, separator), section.FirstLine,
                        section.FirstLine + section.LineCount - 1));
    }
    if (log)
        log("");
    return page;
}

TLineList SortPage(TPageReader& reader, std::string_view inputName, std::string_view stopper, const TLogSink& log,
                   char separator) {
    return SortSections(reader, inputName, stopper, log, separator).Lines();
}

void ConvertFile(const std::string& inputPath, const std::string& outFolder, const TStopper& stopper,
                 const TLogSink& log, const TConvertOptions& options) {
    TPageReader reader;
    if (options.FromStandardInput)
        reader.OpenSource(OpenStdinSource());
    else
        reader.OpenPage(inputPath);
    const TSortedPage page =
        SortSections(reader, InputFileName(inputPath), stopper, log, options.DateSeparator, options.NewestFirst);
    if (options.ToStandardOutput)
        WritePageLines(1, page.Runs());
    else
        SavePageFile(OutputPath(outFolder, inputPath), page.Runs());
}

void ConvertFile(const std::string& inputPath, const std::string& outFolder, std::string_view stopper,
                 const TLogSink& log, char separator) {
    TConvertOptions options;
    options.DateSeparator = separator;
    ConvertFile(inputPath, outFolder, TStopper(stopper), log, options);
}

} // namespace datesort
