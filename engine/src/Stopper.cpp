// The stopper's byte forms: as given, or a typed text's UTF-8 and Windows-1252 forms, cut at its line end.
#include "datesort/Stopper.h"

#include <array>
#include <cstdint>
#include <optional>

namespace datesort {
namespace {

// The characters of Windows-1252 bytes 128 to 159 (0 where the byte stands for itself: 129, 141, 143,
// 144, 157, which Windows maps to the control characters of the same number).
constexpr std::array<char32_t, 32> HighControls = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Returns the Windows-1252 byte of a character, if it has one.
std::optional<unsigned char> Windows1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    for (std::size_t i = 0; i < HighControls.size(); ++i)
        if (HighControls[i] == c || (HighControls[i] == 0 && c == 0x80 + i))
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// Decodes UTF-8 text; nothing when it is not well-formed UTF-8.
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
    std::u32string decoded;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            c = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (text.size() - i <= static_cast<std::size_t>(extra) && extra > 0)
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond the last character are no UTF-8.
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        decoded.push_back(c);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return decoded;
}

} // namespace

TStopper::TStopper(std::string_view bytes) {
    if (!bytes.empty())
        forms_.emplace_back(bytes);
}

TStopper TStopper::FromText(std::string_view utf8) {
    TStopper stopper(utf8);
    const std::optional<std::u32string> text = DecodeUtf8(utf8);
    if (!text)
        return stopper;
    std::string eightBit;
    for (char32_t c : *text) {
        const std::optional<unsigned char> byte = Windows1252Byte(c);
        if (!byte)
            return stopper;
        eightBit += static_cast<char>(*byte);
    }
    if (!eightBit.empty() && eightBit != utf8)
        stopper.forms_.push_back(std::move(eightBit));
    return stopper;
}

std::string_view CutAtLineEnd(std::string_view text) noexcept {
    return text.substr(0, text.find_first_of("\r\n"));
}

TStopper MakeTypedStopper(std::string_view text) {
    return TStopper::FromText(CutAtLineEnd(text));
}

} // namespace datesort
