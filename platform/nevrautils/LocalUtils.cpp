/*
 * LocalUtils.cpp
 */
#include "platform/nevrautils/LocalUtils.h"
EString LocalUtils::GetViewerDir() { return EString(); }
bool LocalUtils::IsVellorasExtension(const EString &) { return false; }
bool LocalUtils::IsGraphicsFileExtension(const EString &) { return false; }
