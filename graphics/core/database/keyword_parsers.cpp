/*
 * keyword_parsers.cpp - the shared word parsers of the core.
 */
#include "database/keyword_parsers.h"

int32_t parse_boolean_word(const char *text, int32_t *value)
{
    if (!text || !value)
        return 0;
    int32_t result;
    switch (text[0]) {
    case 'f':
    case 'F':
    case 'n':
    case 'N':
        result = 0;
        break;
    case 't':
    case 'T':
    case 'y':
    case 'Y':
        result = -1;
        break;
    case 'o':
    case 'O':
        if (text[1] == 'f' || text[1] == 'F')
            result = 0;
        else if (text[1] == 'n' || text[1] == 'N')
            result = -1;
        else
            return 0;
        break;
    default:
        return 0;
    }
    *value = result;
    return -1;
}
