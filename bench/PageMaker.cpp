#include "PageMaker.h"

#include "datesort/Convert.h"
#include "DateLine.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace datesort::bench {
namespace {

// splitmix64: tiny, fast, and the same sequence everywhere (std distributions are not portable).
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in 0 .. n - 1.
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
    // A number in lo .. hi.
    int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<unsigned>(hi - lo + 1))); }
    bool Percent(unsigned p) { return Below(100) < p; }

private:
    std::uint64_t state_;
};

// Words for ordinary text. None holds a month name, so lines built from them alone are never date lines.
constexpr std::array<std::string_view, 100> Words{
    "the",     "club",    "meeting", "members", "new",      "field",      "trip",      "report",    "photos",
    "from",    "our",     "last",    "weekend", "garden",   "volunteers", "library",   "opening",   "hours",
    "change",  "notes",   "review",  "board",   "election", "results",    "thanks",    "everyone",  "who",
    "helped",  "with",    "annual",  "picnic",  "river",    "walk",       "bird",      "count",     "details",
    "below",   "please",  "bring",   "lunch",   "water",    "and",        "boots",     "route",     "starts",
    "at",      "car",     "park",    "near",    "old",      "bridge",     "ticket",    "sales",     "open",
    "now",     "minutes", "posted",  "online",  "winter",   "summer",     "season",    "schedule",  "updated",
    "see",     "list",    "page",    "events",  "kids",     "workshop",   "supper",    "sign",      "up",
    "sheet",   "desk",    "hall",    "closed",  "repairs",  "roof",       "fund",      "raising",   "target",
    "reached", "grant",   "award",   "local",   "news",     "paper",      "article",   "interview", "radio",
    "slides",  "talk",    "speaker", "guest",   "evening",  "morning",    "afternoon", "a",         "of",
    "to"};

// Words of ordinary text that hold a month name but are no date: the engine must look at them and reject
// them. Only body lines use them (in a date line they would hide the real date).
constexpr std::array<std::string_view, 6> TrapWords{"may", "mayor", "marching", "dismay", "the May issue", "Junebug"};

constexpr std::array<std::string_view, 12> TitleMonths{"January",   "February", "March",    "April",
                                                       "May",       "June",     "July",     "August",
                                                       "September", "October",  "November", "December"};

constexpr std::array<std::string_view, 10> HeadLines{
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
    "<html>",
    "<head>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">",
    "<title>Club news and notes</title>",
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\">",
    "</head>",
    "<body bgcolor=\"#FFFFFF\">",
    "<h1>Club news and notes</h1>",
    "<p>Newest entries are added at the top; older ones follow below.</p>"};

constexpr std::array<std::string_view, 5> FootLines{
    DefaultStopper,
    "<p align=\"center\"><small>Kept by the club secretary; write to us at the address below.</small></p>",
    "<address>secretary@club.example.org</address>", "</body>", "</html>"};

// Days in a month of a year.
int MonthLength(int year, int month) {
    static constexpr int Lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return Lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

struct TDate {
    int Year = 2009;
    int Month = 6;
    int Day = 13;
};

double DateValue(const TDate& d) {
    TDateValue value = 0;
    if (!TryEncodeDate(d.Year, d.Month, d.Day, value))
        throw std::logic_error("page maker made an impossible date");
    return value;
}

void AppendNumber(std::string& out, std::uint64_t n, int width = 0) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    for (auto length = end - digits; length < width; ++length)
        out += '0';
    out.append(digits, end);
}

// Buffers the page and hands it to the sink in large pieces; shows every line to the check.
class TPageOut {
public:
    TPageOut(const TByteSink& sink, const TLineCheck& check, TLineEnds ends) : sink_(sink), check_(check), ends_(ends) {
        buffer_.reserve(Piece);
    }
    ~TPageOut() = default;

    // Writes a line; crlf says how it ends on a page of mixed line ends.
    void Line(std::string_view text, double expectedDate = 0, bool crlf = false) {
        if (ends_ != TLineEnds::Mixed)
            crlf = ends_ == TLineEnds::CrLf;
        if (check_)
            check_(text, expectedDate);
        buffer_ += text;
        buffer_ += crlf ? "\r\n" : "\n";
        bytes_ += text.size() + (crlf ? 2 : 1);
        if (buffer_.size() >= Piece)
            Flush();
    }
    void Flush() {
        if (!buffer_.empty())
            sink_(buffer_);
        buffer_.clear();
    }
    std::uint64_t Bytes() const { return bytes_; }

private:
    static constexpr std::size_t Piece = std::size_t{1} << 20;
    const TByteSink& sink_;
    const TLineCheck& check_;
    TLineEnds ends_;
    std::string buffer_;
    std::uint64_t bytes_ = 0;
};

std::uint64_t FootBytes() {
    std::uint64_t n = 0;
    for (std::string_view line : FootLines)
        n += line.size() + 1;
    return n;
}

void AppendWords(std::string& out, TRandom& random, int count, bool capitalise) {
    for (int w = 0; w < count; ++w) {
        if (w > 0)
            out += ' ';
        const std::string_view word = Words[random.Below(Words.size())];
        out += word;
        if (w == 0 && capitalise)
            out[out.size() - word.size()] = static_cast<char>(out[out.size() - word.size()] - ('a' - 'A'));
    }
}

void AppendSentence(std::string& out, TRandom& random, bool traps) {
    const int count = random.Between(6, 16);
    AppendWords(out, random, count / 2, true);
    if (traps && random.Percent(15)) {
        out += ' ';
        out += TrapWords[random.Below(TrapWords.size())];
    }
    out += ' ';
    AppendWords(out, random, count - count / 2, false);
}

// How a month name is spelt: June, JUNE or june.
enum TSpelling { Title, Upper, Lower };

// Appends the date as "June 13, 2009" in the given case, with between in place of ", " and the day at
// least dayWidth digits wide.
void AppendDate(std::string& out, const TDate& d, TSpelling spelling = Title, std::string_view between = ", ",
                int dayWidth = 0) {
    for (char c : TitleMonths[d.Month - 1])
        out += spelling == Title ? c : spelling == Upper ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
    out += ' ';
    AppendNumber(out, static_cast<std::uint64_t>(d.Day), dayWidth);
    out += between;
    AppendNumber(out, static_cast<std::uint64_t>(d.Year));
}

// The date line of a section, in one of the spellings pages use.
void AppendDateLine(std::string& out, TRandom& random, const TDate& d) {
    switch (random.Below(8)) {
    case 0:
        out += "<p><b>";
        AppendDate(out, d);
        out += "</b></p>";
        break;
    case 1:
        out += "<p><b>";
        AppendDate(out, d, Upper);
        out += "</b>";
        break;
    case 2:
        out += "<p>Updated: ";
        AppendDate(out, d, Title, " ");
        out += "</p>";
        break;
    case 3:
        AppendDate(out, d);
        out += ": ";
        AppendWords(out, random, random.Between(2, 6), true);
        break;
    case 4: // text in front of the <p>: the line is split there
        AppendWords(out, random, random.Between(2, 8), true);
        out += ".</p><p><b>";
        AppendDate(out, d);
        out += "</b> - ";
        AppendWords(out, random, random.Between(2, 6), false);
        break;
    case 5:
        out += "<h3>";
        AppendDate(out, d, Title, ", ", 2);
        out += " - ";
        AppendWords(out, random, random.Between(2, 6), true);
        out += "</h3>";
        break;
    case 6:
        out += "<P ALIGN=center><font size=\"2\">";
        AppendDate(out, d, Lower);
        out += "</font>";
        break;
    default:
        out += "<li><b>";
        AppendDate(out, d);
        out += "</b> ";
        AppendWords(out, random, random.Between(2, 6), true);
        break;
    }
}

// The lines of a section after its date line: paragraphs, links, lists, pictures.
void WriteSectionBody(TPageOut& page, TRandom& random, bool crlf) {
    std::string line;
    for (int count = random.Between(2, 6), k = 0; k < count; ++k) {
        line.clear();
        switch (random.Below(5)) {
        case 0:
            line += "<p>";
            AppendSentence(line, random, true);
            line += ".</p>";
            break;
        case 1:
            line += "<p>";
            AppendSentence(line, random, true);
            line += " <a href=\"/notes/item";
            AppendNumber(line, random.Below(100000));
            line += ".html\">";
            AppendWords(line, random, random.Between(1, 4), false);
            line += "</a>.</p>";
            break;
        case 2:
            page.Line("<ul>", 0, crlf);
            for (int items = random.Between(1, 4), i = 0; i < items; ++i) {
                line = "  <li>";
                AppendWords(line, random, random.Between(2, 7), true);
                line += "</li>";
                page.Line(line, 0, crlf);
            }
            line = "</ul>";
            break;
        case 3:
            AppendSentence(line, random, true);
            line += ".<br>";
            break;
        default:
            line += "<p><img src=\"pics/p";
            AppendNumber(line, random.Below(10000), 4);
            line += ".jpg\" width=\"";
            AppendNumber(line, 160 + random.Below(480));
            line += "\" height=\"";
            AppendNumber(line, 120 + random.Below(360));
            line += "\" alt=\"";
            AppendWords(line, random, random.Between(1, 5), false);
            line += "\"></p>";
            break;
        }
        page.Line(line, 0, crlf);
    }
}

TDate RandomDate(TRandom& random) {
    TDate d;
    d.Year = random.Between(1996, 2025);
    d.Month = random.Between(1, 12);
    d.Day = random.Between(1, MonthLength(d.Year, d.Month));
    return d;
}

void WriteHead(TPageOut& page) {
    for (std::string_view line : HeadLines)
        page.Line(line);
}

void WriteFoot(TPageOut& page) {
    for (std::string_view line : FootLines)
        page.Line(line);
}

void MakeTypical(const TPageRecipe& recipe, TPageOut& page) {
    TRandom random(recipe.Seed);
    WriteHead(page);
    std::vector<TDate> recent; // dates already used, some of which are used again
    std::string line;
    const std::uint64_t foot = FootBytes();
    while (page.Bytes() + foot < recipe.Size) {
        TDate d = (!recent.empty() && random.Percent(12)) ? recent[random.Below(static_cast<unsigned>(recent.size()))]
                                                          : RandomDate(random);
        if (recent.size() < 64)
            recent.push_back(d);
        else
            recent[random.Below(64)] = d;
        const bool crlf = random.Percent(20);
        line.clear();
        AppendDateLine(line, random, d);
        page.Line(line, DateValue(d), crlf);
        WriteSectionBody(page, random, crlf);
        if (random.Percent(30))
            page.Line("", 0, crlf);
    }
    WriteFoot(page);
}

void MakeTraps(const TPageRecipe& recipe, TPageOut& page) {
    // Each month name here is rejected where it is first found (its day or year word is no number), and
    // seven months do not occur at all, so every search for them runs to the end of the line.
    constexpr std::string_view Unit = "MAYBE June, Marching 13 Mayday Julyish, Augusta 2009 Junebug; ";
    const std::uint64_t length = recipe.Size > 1 ? recipe.Size - 1 : 0;
    std::string line;
    line.reserve(length);
    while (line.size() + Unit.size() <= length)
        line += Unit;
    line.append(Unit.substr(0, length - line.size()));
    page.Line(line);
}

void MakeTrapLines(const TPageRecipe& recipe, TPageOut& page) {
    // Every line holds month names that are no dates, so every line is looked at closely; a few date
    // lines among them give the page sections to sort.
    constexpr std::string_view Trap = "<p>MAYBE June, Marching 13 Mayday Julyish, Augusta 2009 Junebug;</p>";
    TRandom random(recipe.Seed);
    WriteHead(page);
    const std::uint64_t foot = FootBytes();
    std::string line;
    for (std::uint64_t k = 0; page.Bytes() + foot < recipe.Size; ++k) {
        if (k % 32 == 0) {
            const TDate d = RandomDate(random);
            line = "<p><b>";
            AppendDate(line, d);
            line += "</b></p>";
            page.Line(line, DateValue(d));
        } else {
            page.Line(Trap);
        }
    }
    WriteFoot(page);
}

void MakeSameDate(const TPageRecipe& recipe, TPageOut& page) {
    WriteHead(page);
    const TDate d{2009, 6, 13};
    const double value = DateValue(d);
    for (std::uint64_t k = 0; k < recipe.Count; ++k)
        page.Line("<p><b>June 13, 2009</b></p>", value);
    WriteFoot(page);
}

void MakeDecreasing(const TPageRecipe& recipe, TPageOut& page) {
    constexpr std::uint64_t MaxSections = 3'000'000; // days from the last day of 9999 back to about year 1786
    if (recipe.Count > MaxSections)
        throw std::invalid_argument("a page of decreasing dates holds at most 3000000 sections");
    TRandom random(recipe.Seed);
    WriteHead(page);
    TDate d{9999, 12, 31};
    std::string line;
    for (std::uint64_t k = 0; k < recipe.Count; ++k) {
        line = "<p><b>";
        AppendDate(line, d);
        line += "</b></p>";
        page.Line(line, DateValue(d));
        line = "<p>";
        AppendSentence(line, random, false);
        line += ".</p>";
        page.Line(line);
        // The day before.
        if (--d.Day == 0) {
            if (--d.Month == 0) {
                d.Month = 12;
                --d.Year;
            }
            d.Day = MonthLength(d.Year, d.Month);
        }
    }
    WriteFoot(page);
}

void MakeNoDate(const TPageRecipe& recipe, TPageOut& page) {
    TRandom random(recipe.Seed);
    WriteHead(page);
    std::string line;
    for (std::uint64_t k = 0; k < recipe.Count; ++k) {
        line = "<p>";
        AppendSentence(line, random, true);
        line += ".</p>";
        page.Line(line);
    }
    WriteFoot(page);
}

void MakeBlank(const TPageRecipe& recipe, TPageOut& page) {
    const std::uint64_t lineBytes = recipe.LineEnds == TLineEnds::CrLf ? 2 : 1;
    while (page.Bytes() + lineBytes <= recipe.Size)
        page.Line("");
}

// Sets line to the one-line section of an organ-pipe page for a date value.
void AppendOrganPipeLine(std::string& line, double value) {
    TDate d;
    DecodeDate(value, d.Year, d.Month, d.Day);
    line = "<p>";
    AppendDate(line, d);
    line += "</p>";
}

// Bytes of the head and the foot with lineEnd bytes ending each line.
std::uint64_t FrameBytes(std::uint64_t lineEnd) {
    std::uint64_t n = 0;
    for (std::string_view line : HeadLines)
        n += line.size() + lineEnd;
    for (std::string_view line : FootLines)
        n += line.size() + lineEnd;
    return n;
}

void MakeOrganPipe(const TPageRecipe& recipe, TPageOut& page) {
    // Distinct days from 1 January of the first year on: day 2k for the first half, then the odd days
    // falling. A sort that picks the middle as its pivot meets its worst case here.
    constexpr std::uint64_t MaxSections = 2'000'000;
    if (recipe.FirstYear < 1 || recipe.FirstYear > 4000 || (!recipe.OrganPipeBySize && recipe.Count > MaxSections))
        throw std::invalid_argument("an organ-pipe page holds at most 2000000 sections, from year 1 to 4000");
    const double first = DateValue({recipe.FirstYear, 1, 1});
    std::string line;
    std::uint64_t n = recipe.Count;
    std::uint64_t room = 0;
    bool fill = false;
    if (recipe.OrganPipeBySize) {
        // The sections' bytes do not depend on their order: count the days whose lines fit.
        const std::uint64_t lineEnd = recipe.LineEnds == TLineEnds::CrLf ? 2 : 1;
        const std::uint64_t frame = FrameBytes(lineEnd);
        room = recipe.Size > frame ? recipe.Size - frame : 0;
        const auto days = static_cast<std::uint64_t>(DateValue({9999, 12, 31}) - first) + 1;
        std::uint64_t bytes = 0;
        for (n = 0; n < days; ++n) {
            AppendOrganPipeLine(line, first + static_cast<double>(n));
            if (bytes + line.size() + lineEnd > room)
                break;
            bytes += line.size() + lineEnd;
        }
        fill = n == days && bytes < room;
    }
    TRandom random(recipe.Seed);
    WriteHead(page);
    const std::uint64_t start = page.Bytes(), half = (n + 1) / 2;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint64_t day = k < half ? 2 * k : 2 * (n - 1 - k) + 1;
        const double value = first + static_cast<double>(day);
        AppendOrganPipeLine(line, value);
        page.Line(line, value);
        if (!fill)
            continue;
        // The days have run out: plain lines fill each section up to its even share of the room.
        const auto share = start + static_cast<std::uint64_t>(static_cast<double>(room) * static_cast<double>(k + 1) /
                                                              static_cast<double>(n));
        while (page.Bytes() < share) {
            line = "<p>";
            AppendSentence(line, random, false);
            line += ".</p>";
            page.Line(line);
        }
    }
    WriteFoot(page);
}

void MakeLongLine(const TPageRecipe& recipe, TPageOut& page) {
    TRandom random(recipe.Seed);
    const std::uint64_t length = recipe.Size > 1 ? recipe.Size - 1 : 0;
    std::string line;
    line.reserve(length);
    while (line.size() < length) {
        line += Words[random.Below(Words.size())];
        line += ' ';
    }
    line.resize(length);
    page.Line(line);
}

// Sets value to the one that names gives for name; false when name is not among them.
template <typename T, std::size_t N>
bool ParseName(const std::pair<std::string_view, T> (&names)[N], std::string_view name, T& value) {
    for (const auto& [text, named] : names) {
        if (name == text) {
            value = named;
            return true;
        }
    }
    return false;
}

} // namespace

void MakePage(const TPageRecipe& recipe, const TByteSink& sink, const TLineCheck& check) {
    TPageOut page(sink, check, recipe.LineEnds);
    switch (recipe.Kind) {
    case TPageKind::Typical:
        MakeTypical(recipe, page);
        break;
    case TPageKind::Traps:
        MakeTraps(recipe, page);
        break;
    case TPageKind::TrapLines:
        MakeTrapLines(recipe, page);
        break;
    case TPageKind::SameDate:
        MakeSameDate(recipe, page);
        break;
    case TPageKind::Decreasing:
        MakeDecreasing(recipe, page);
        break;
    case TPageKind::NoDate:
        MakeNoDate(recipe, page);
        break;
    case TPageKind::Blank:
        MakeBlank(recipe, page);
        break;
    case TPageKind::OrganPipe:
        MakeOrganPipe(recipe, page);
        break;
    case TPageKind::LongLine:
        MakeLongLine(recipe, page);
        break;
    }
    page.Flush();
}

std::string MakePageString(const TPageRecipe& recipe) {
    std::string page;
    MakePage(recipe, [&page](std::string_view bytes) { page += bytes; });
    return page;
}

bool ParsePageKind(std::string_view name, TPageKind& kind) {
    static constexpr std::pair<std::string_view, TPageKind> Names[] = {
        {"typical", TPageKind::Typical},       {"traps", TPageKind::Traps},       {"trap-lines", TPageKind::TrapLines},
        {"same-date", TPageKind::SameDate},
        {"decreasing", TPageKind::Decreasing}, {"no-date", TPageKind::NoDate},    {"blank", TPageKind::Blank},
        {"organ-pipe", TPageKind::OrganPipe},  {"long-line", TPageKind::LongLine}};
    return ParseName(Names, name, kind);
}

bool ParseLineEnds(std::string_view name, TLineEnds& ends) {
    static constexpr std::pair<std::string_view, TLineEnds> Names[] = {
        {"mixed", TLineEnds::Mixed}, {"lf", TLineEnds::Lf}, {"crlf", TLineEnds::CrLf}};
    return ParseName(Names, name, ends);
}

bool ParseSize(std::string_view text, std::uint64_t& size) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return false;
    const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    int shift = 0;
    if (unit.empty())
        shift = 0;
    else if (unit == "K" || unit == "KiB")
        shift = 10;
    else if (unit == "M" || unit == "MiB")
        shift = 20;
    else if (unit == "G" || unit == "GiB")
        shift = 30;
    else
        return false;
    if (value > (std::uint64_t{1} << (63 - shift)))
        return false;
    size = value << shift;
    return true;
}

} // namespace datesort::bench
