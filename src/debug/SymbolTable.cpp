/*
 * Reads label files and keeps the labels in two maps, one from name to address and one from
 * address to name. Load cuts the text into lines, picks a name and a number out of each and hands
 * the pair to Add, which enters it in both maps. The first map holds each name once, while the
 * second keeps a single name per address even when several share it. The expression parser reads
 * its numbers with the same ParseNumber.
 */
#include "debug/SymbolTable.h"

#include <cctype>

namespace {

// Returns a part of the same text without copying, so that text must outlive the result. A
// carriage return counts as space, which lets files with CR LF line ends load too.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// A digit is refused in front, where the expression parser would take the word for a number.
bool IsName(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (!(std::isalpha(c) || c == '_' || c == '.' || c == '@' || (i > 0 && std::isdigit(c))))
            return false;
    }
    return true;
}

bool ParseDigits(std::string_view text, int base, uint32_t& value)
{
    // Ten characters are enough for the largest value accepted, 4294967295. Leading zeros count
    // towards them.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(ch)));
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        if (digit >= base)
            return false;
        // Before this step v fits in 32 bits, so the 64-bit result can't overflow ahead of the
        // test.
        v = v * base + digit;
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = uint32_t(v);
    return true;
}

}  // namespace

bool ParseNumber(std::string_view text, uint32_t& value)
{
    // A bare & fails the size test and falls through to the decimal case, which refuses it.
    if (text.size() > 1 && (text[0] == '&' || text[0] == '$'))
        return ParseDigits(text.substr(1), 16, value);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseDigits(text.substr(2), 16, value);
    return ParseDigits(text, 10, value);
}

// Adds to the labels already there, and skipped goes on counting until Clear. A name given again
// counts as added, so the result can be more than Size grows by.
size_t SymbolTable::Load(std::string_view text)
{
    size_t added = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (const size_t semicolon = line.find(';'); semicolon != std::string_view::npos)
            line = line.substr(0, semicolon);
        line = Trimmed(line);
        if (line.empty())
            continue;
        std::string_view name, number;
        uint32_t value = 0;
        bool linker = false;
        if (const size_t equals = line.find('='); equals != std::string_view::npos) {
            name = Trimmed(line.substr(0, equals));
            number = Trimmed(line.substr(equals + 1));
        } else if (line.substr(0, 3) == "al ") {
            // al 00C000 .reset
            const std::string_view rest = Trimmed(line.substr(3));
            const size_t space = rest.find(' ');
            number = rest.substr(0, space);
            name = space == std::string_view::npos ? std::string_view() : Trimmed(rest.substr(space + 1));
            if (!name.empty() && name[0] == '.')
                name.remove_prefix(1);
            linker = true;
        }
        // The linker's addresses are hexadecimal without a prefix; ParseNumber would read 000010
        // as ten instead of sixteen. A line in neither form gets here with an empty name and is
        // skipped.
        const bool parsed = linker ? ParseDigits(number, 16, value) : ParseNumber(number, value);
        if (!IsName(name) || !parsed || value > 0xFFFF) {
            ++skipped;
            continue;
        }
        Add(std::string(name), uint16_t(value));
        ++added;
    }
    return added;
}

void SymbolTable::Add(const std::string& name, uint16_t address)
{
    // The old address is dropped from byAddress only when listed under this name, as it may belong
    // to another that came first.
    if (auto it = byName.find(name); it != byName.end()) {
        // A name given again moves to its new address.
        if (auto old = byAddress.find(it->second); old != byAddress.end() && old->second == name)
            byAddress.erase(old);
        it->second = address;
    } else {
        byName.emplace(name, address);
    }
    byAddress.emplace(address, name);  // the first name of an address stays
}

void SymbolTable::Clear()
{
    byName.clear();
    byAddress.clear();
    skipped = 0;
}

// The pointer leads into the map, so it must not be kept across a Clear or an Add that moves the
// name.
const std::string* SymbolTable::NameOf(uint16_t address) const
{
    const auto it = byAddress.find(address);
    return it == byAddress.end() ? nullptr : &it->second;
}

// Leaves address as it was when the name is unknown.
bool SymbolTable::AddressOf(std::string_view name, uint16_t& address) const
{
    const auto it = byName.find(name);
    if (it == byName.end())
        return false;
    address = it->second;
    return true;
}

std::vector<std::string> SymbolTable::NamesStartingWith(std::string_view prefix) const
{
    std::vector<std::string> names;
    // The map is sorted, so names with the same prefix stand together: the walk starts at the
    // first name not below the prefix and stops at the first without it. An empty prefix lists
    // every name.
    for (auto it = byName.lower_bound(prefix); it != byName.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it)
        names.push_back(it->first);
    return names;
}
