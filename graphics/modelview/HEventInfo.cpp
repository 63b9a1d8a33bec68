/* HEventInfo.cpp - input events of a view. */
