// The built-in UI texts of each language: key and text pairs, one table per language.
#pragma once

#include <span>

namespace string_table {

struct Entry {
    const char* key;  // "group.lowerCamelName"
    const char* text; // UTF-8; "{name}" marks a named parameter
};

std::span<const Entry> english();
std::span<const Entry> french();
std::span<const Entry> arabic();

} // namespace string_table
