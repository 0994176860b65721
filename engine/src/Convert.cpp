#include "datesort/Convert.h"

#include "datesort/Errors.h"

#include <clocale>
#include <cstdio>
#include <deque>
#include <langinfo.h>
#include <locale.h>
#include <utility>

namespace datesort {
namespace {

// One entry of the run's line list: a line (or a piece of a split date line) and, where a section
// starts, its record.
struct TLine {
    std::string_view Text;
    TEntryObj* Entry;
};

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

void SortKeys(std::vector<TKey>& keys) {
    if (keys.size() < 2)
        return;
    auto date = [&keys](std::ptrdiff_t i) { return keys[i].Entry->Date; };
    // Ranges still to sort. The ranges a partition leaves are disjoint, so the order in which they are
    // taken up does not change the result; taking the smaller one first keeps this stack short.
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> pending{{0, static_cast<std::ptrdiff_t>(keys.size()) - 1}};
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
                    std::swap(keys[i], keys[j]);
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

std::string DateKey(TDateValue date, char separator) {
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", year, separator, month, separator, day);
    return text;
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

TLineList SortPage(TPageReader& reader, std::string_view inputName, std::string_view stopper, const TLogSink& log,
                   char separator) {
    std::vector<TLine> lines;
    std::deque<TEntryObj> sections; // the dated records; a deque keeps their addresses
    TEntryObj header(0, HeaderDate);
    TEntryObj trailer(0, TrailerDate);
    bool footFound = false;

    // Pass 1: every line read, with a record where a section starts.
    for (std::int64_t n = 1; !reader.PageEnded(); ++n) {
        const std::string_view line = reader.NextLine();
        TDateValue date = 0;
        if (const std::size_t position = FindDate(line, date); position > 0) {
            std::string_view fragment, rest;
            SplitAtParagraph(line, position, fragment, rest);
            // On the first line the fragment in front of the date is the page head.
            if (!fragment.empty())
                lines.push_back({fragment, n == 1 ? &header : nullptr});
            sections.emplace_back(static_cast<std::int64_t>(lines.size()), date);
            lines.push_back({rest, &sections.back()});
        } else if (n == 1) {
            lines.push_back({line, &header});
        } else if (!footFound && !stopper.empty() && line.find(stopper) != std::string_view::npos) {
            // Only the first such line starts the foot; later ones are lines of whatever section they are in.
            footFound = true;
            lines.push_back({line, &trailer});
        } else {
            lines.push_back({line, nullptr});
        }
    }
    reader.ClosePage();

    // Pass 2: each record's stretch of lines, and the key list in line order.
    std::vector<TKey> keys;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        TEntryObj* entry = lines[k].Entry;
        if (entry == nullptr)
            continue;
        if (!keys.empty())
            keys.back().Entry->LineCount = static_cast<std::int64_t>(k) - keys.back().Entry->FirstLine;
        entry->FirstLine = static_cast<std::int64_t>(k);
        keys.push_back({entry});
    }
    if (keys.empty())
        throw EStringListError("List index out of bounds (-1)");
    keys.back().Entry->LineCount = static_cast<std::int64_t>(lines.size()) - keys.back().Entry->FirstLine;

    SortKeys(keys);

    // Pass 3: the sections in key order, and the log of what went where.
    TLineList out;
    out.reserve(lines.size());
    log("Converting file " + std::string(inputName));
    for (const TKey& key : keys) {
        const std::int64_t first = key.Entry->FirstLine;
        const std::int64_t last = first + key.Entry->LineCount - 1;
        for (std::int64_t k = first; k <= last; ++k)
            out.push_back(lines[k].Text);
        log(LogLine(DateKey(key.Entry->Date, separator), first, last));
    }
    log("");
    return out;
}

void ConvertFile(const std::string& inputPath, const std::string& outFolder, std::string_view stopper,
                 const TLogSink& log, char separator) {
    TPageReader reader;
    reader.OpenPage(inputPath);
    const TLineList out = SortPage(reader, InputFileName(inputPath), stopper, log, separator);
    SavePageFile(OutputPath(outFolder, inputPath), out);
}

} // namespace datesort
