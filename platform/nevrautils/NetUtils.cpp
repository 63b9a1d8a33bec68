/*
 * NetUtils.cpp
 */
#include "platform/nevrautils/NetUtils.h"
bool NetUtils::IsFileLocal(const EString &) { return false; }
bool NetUtils::GetLastModifiedDate(intptr_t, const EString &, const EString &, const EString &, double &) { return false; }
bool NetUtils::IsModified(double, double) { return false; }
bool NetUtils::UploadFile(intptr_t, const EString &, const EString &, const EString &, const EString &, const EString &, bool) { return false; }
double NetUtils::DateFromUnixTime(double) { return 0; }
