// The Windows CE style's table block as a socket must receive it, written from the layout's
// rules alone: the table block and the replacements a socket's bad blocks give, and a reader
// of the BFFI table out of the table block's pages 1 on (count and entries fill each page's
// main area two bytes at a time; a full page's spare area holds the image's first spare area
// with the code of the page's first sector at bytes 8-10).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace bffi_test {

struct Expected {
    bool failed = false;
    uint32_t table = 0;                     // the table block
    uint32_t used = 0;                      // the count the table stores
    std::map<uint32_t, uint32_t> replaced;  // every bad block -> its entry
};

inline Expected Rule(uint32_t dev, uint32_t limit, const std::set<uint32_t>& bad) {
    Expected e;
    uint32_t table = dev - 1, used = 0;
    while (bad.count(table) != 0 && table > 0 && int64_t{table} > int64_t{dev} - 2 - int64_t{limit}) --table, ++used;
    e.table = table;
    if (used >= limit) {
        e.failed = true;
        return e;
    }
    uint32_t m = table - 1;
    for (uint32_t l : bad) {  // ascending, as the walk over every device block meets them
        ++used;
        while (bad.count(m) != 0 && used <= limit) --m, ++used;
        e.replaced[l] = m;
        --m;
    }
    e.used = used;
    e.failed = used >= limit;
    return e;
}

struct Table {
    uint32_t count = 0;
    std::vector<uint32_t> entries;  // one per device block
};

// The table out of `bytes` (pages 1 to N - 1 of the table block, each main then spare), or
// null when a filler or a full page's spare area is not what the layout says. `code` gives
// the three code bytes of a 512-byte sector.
template <class Code>
std::optional<Table> ReadTable(const std::vector<uint8_t>& bytes, uint32_t mainBytes, uint32_t spareBytes,
                               uint32_t dev, const std::vector<uint8_t>& imageSpare, Code code) {
    const uint32_t page = mainBytes + spareBytes, slots = mainBytes / 2;
    Table t;
    uint32_t slot = 0;  // 0 = the count, 1 + l = entry l
    for (uint32_t p = 0; p * page < bytes.size(); ++p) {
        const uint8_t* at = bytes.data() + p * page;
        for (uint32_t s = 0; s < slots; ++s, ++slot) {
            const uint32_t v = static_cast<uint32_t>(at[2 * s] | at[2 * s + 1] << 8);
            if (slot == 0)
                t.count = v;
            else if (slot <= dev)
                t.entries.push_back(v);
            else if (v != 0xFFFF)
                return std::nullopt;
        }
        std::vector<uint8_t> want(spareBytes, 0xFF);
        if (slot <= dev + 1) {  // every slot of this page carried the count or an entry
            want = imageSpare;
            const auto c = code(at);
            for (int k = 0; k < 3; ++k) want[8 + k] = c[k];
        }
        if (std::vector<uint8_t>(at + mainBytes, at + page) != want) return std::nullopt;
    }
    if (t.entries.size() != dev) return std::nullopt;
    return t;
}

}  // namespace bffi_test
