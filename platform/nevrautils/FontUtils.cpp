/*
 * FontUtils.cpp
 */
#include "platform/nevrautils/FontUtils.h"
float FontUtils::FindFontNameAndSize(TC_Key, EString &, int) { return 0; }
void FontUtils::CalcTextBox(const EString &, float, float &, float &, const EString &) {}
EString FontUtils::GetEnglishFontName(const EString &) { return EString(); }
EString EFontMapper::FixQuotesOnFontString(const EString &) { return EString(); }
