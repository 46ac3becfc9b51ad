// The attribute text: the key-and-value form in which attribute sets are
// stored in presentation records and inside style-sheet text.
//
// Thirty items in attribute order, separated by ",", each a three-unit key
// ("fs=") and a value. Strings escape the units the surrounding forms use as
// delimiters ("<0" comma, "<1" plus, "<2" ">", "<3" "}", "<<" "<"). Colours
// are written through the first colour map and read back through the second
// (or the first); the two PGT2 colours are never written as themselves.
#pragma once

#include "attribute_sets.h"

#include <cstdint>
#include <string>
#include <string_view>

// Colour-index maps: each table's first unit holds the highest index it
// covers, index i maps to the unit at i + 1. Either may be null.
struct TEColorMaps {
    const uint16_t* first = nullptr;
    const uint16_t* second = nullptr;
};

int32_t TEMapColor(const TEColorMaps& maps, int32_t index, int which);
int32_t TEMapColorIn(const TEColorMaps& maps, int32_t index);
// Maps colour attribute n (FontColor, BulletColor and the PGT2 pair) of a set
// in place, when both maps exist; answers whether it did, with the old value.
bool TEAttrMapColorsIn(TEAttrSet& set, int n, const TEColorMaps& maps, int32_t* oldValue);

// Decimal in the manner of atol over the low bytes of the first 256 units:
// leading blanks and a sign, stopping at the first non-digit.
int32_t TEStrWAtol(std::u16string_view text);

// Item n of the attribute text, key included.
std::u16string TEAttrItemText(const TEAttrSet& set, int n, const TEColorMaps& maps);
// Appends item n; returns its length.
size_t TEAttrItemWrite(const TEAttrSet& set, std::u16string& out, int n, const TEColorMaps& maps);
size_t TEAttrItemLength(const TEAttrSet& set, int n, const TEColorMaps& maps);
// Parses one item (without its "," separator) into the set; returns the
// attribute number read, or kTEAttrCount when no key or long name matches
// (the set is then unchanged).
int TEAttrItemRead(TEAttrSet& set, std::u16string_view item, const TEColorMaps& maps);

// The whole text: 30 items joined by ",".
std::u16string TEAttrTextWrite(const TEAttrSet& set, const TEColorMaps& maps);
size_t TEAttrTextLength(const TEAttrSet& set, const TEColorMaps& maps);
// Reads items into `set` as it stands; unknown items are skipped.
void TEAttrTextReadInto(TEAttrSet& set, std::u16string_view text, const TEColorMaps& maps);
// A fresh set with the defaults, then the items of `text`.
TEAttrSet TEAttrTextRead(std::u16string_view text, const TEColorMaps& maps);
