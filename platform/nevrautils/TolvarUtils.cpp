/*
 * TolvarUtils.cpp
 */
#include "platform/nevrautils/TolvarUtils.h"
ITolvarManager *TolvarUtils::Manager() { return nullptr; }
bool TolvarUtils::SegmentExists(const char *) { return false; }
bool TolvarUtils::IsValidSegmentKey(TC_Key) { return false; }
bool TolvarUtils::UserOptionExists(const char *) { return false; }
bool TolvarUtils::GetUserOption(const char *, EString &) { return false; }
void TolvarUtils::SetUserOptionText(const char *, const EString &) {}
TC_Key TolvarUtils::GetConfig0(TC_Key) { return -1; }
EString TolvarUtils::GetShortSegName(TC_Key) { return EString(); }
bool TolvarUtils::IsSegmentVisible(TC_Key) { return false; }
bool TolvarUtils::IsSegmentMoved(TC_Key) { return false; }
bool TolvarUtils::GetFaceColor(TC_Key, EColor &) { return false; }
bool TolvarUtils::GetTransmissionColor(TC_Key, EColor &) { return false; }
bool TolvarUtils::PointsAreColinear(const HPoint &, const HPoint &, const HPoint &) { return false; }
TolvarCamera::TolvarCamera() = default;
TolvarCamera::TolvarCamera(TC_Key) {}
TolvarCamera::TolvarCamera(float, float, float, float, float, float, float, float, float, float, float, const EString &) {}
bool TolvarCamera::operator==(const TolvarCamera &) const { return false; }
