#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Names for addresses, from label files: lines `NAME = &ADDR` (also $ADDR,
// 0xADDR or decimal), as assemblers' symbol listings give them, and the
// linker's `al 00ADDR .NAME` lines. Anything else on a line is a comment
// after ';' or a line that is not a label, which is counted and skipped.
class SymbolTable {
public:
    // Adds the labels of a file's text; returns how many were added.
    size_t Load(std::string_view text);
    void Add(const std::string& name, uint16_t address);
    void Clear();

    // The name of an address (the first one loaded when it has several),
    // or null.
    const std::string* NameOf(uint16_t address) const;
    // The address of a name (names compare exactly); false when unknown.
    bool AddressOf(std::string_view name, uint16_t& address) const;
    // The names that begin with `prefix`, sorted: for completion.
    std::vector<std::string> NamesStartingWith(std::string_view prefix) const;

    size_t Size() const { return byName.size(); }
    size_t SkippedLines() const { return skipped; }

private:
    std::map<std::string, uint16_t, std::less<>> byName;
    std::map<uint16_t, std::string> byAddress;
    size_t skipped = 0;
};

// Parses a number as the debugger takes them: &1F and $1F and 0x1F are
// hexadecimal, plain digits decimal. False unless the whole text is one.
bool ParseNumber(std::string_view text, uint32_t& value);
