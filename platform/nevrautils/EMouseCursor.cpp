/*
 * EMouseCursor.cpp
 */
#include "platform/nevrautils/EMouseCursor.h"
EMouseCursor::EMouseCursor(unsigned int, platform::ModuleHandle) {}
