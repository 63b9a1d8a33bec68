/*
 * dimension_record.cpp - the reader of a stored dimension record.
 */
#include "redline/dimension/dimension_mgr.h"

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/diag/diag.h"
#include "redline/model/c_locale_scope.h"

namespace {

/* The parts of text between apostrophes: runs of apostrophes are one
 * separator, leading and trailing ones make no empty part. */
std::vector<std::string> split_at_apostrophes(char const *text)
{
    std::vector<std::string> parts;
    std::string part;
    for (char const *c = text; *c; ++c) {
        if (*c == '\'') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += *c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// Returns false so that a check can log and leave in one statement.
bool refuse(char const *why)
{
    platform::debug_output(std::string("Dimension record refused: ") + why + "\n");
    return false;
}

}  // namespace

bool ReadDimensionRecord(char const *record, EDimensionRecord &out)
{
    if (!record)
        return refuse("no record");
    std::vector<std::string> const parts = split_at_apostrophes(record);
    // Quoted fields land on the odd indexes because the blanks between them count as parts too: 3
    // 1.5 'a' 'b' 'c' 'd' gives the numbers, a, blank, b, blank, c, blank, d, which is eight.
    if (parts.size() < 8)
        return refuse("fewer than eight parts");
    int number = 0;
    float factor = 0.0f;
    {
        // The %f of sscanf takes its decimal point from the current locale; under one with a
        // decimal comma, 1.5 would be read as 1.
        CLocaleScope c_locale;
        if (std::sscanf(parts[0].c_str(), "%d %f", &number, &factor) != 2)
            return refuse("no number and value factor");
    }
    if (number < 1)
        return refuse("number below 1");
    // The output is written after the last check, so a refused record leaves the caller's values
    // as they were.
    out.number = number;
    out.valueFactor = factor;
    out.pick1 = EString(parts[1].c_str());
    out.pick2 = EString(parts[3].c_str());
    out.shape = EString(parts[5].c_str());
    out.pair = EString(parts[7].c_str());
    return true;
}
