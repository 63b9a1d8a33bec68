/*
 * StringUtils.cpp
 */
#include "platform/nevrautils/StringUtils.h"
void StringUtils::ReplaceBarsWithNewlines(EString &) {}
void StringUtils::ConvertNumericStringToCurrentLanguage(EString &) {}
int Utils::ConvertR2L4OldData(char16_t *, const char16_t *, int, bool) { return 0; }
uint16_t Utils::GetSystemDefaultUILanguge() { return 0; }
uint16_t Utils::LanguageIdFromLocale(const char *) { return 0; }
