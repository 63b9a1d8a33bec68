/* HEventListener.cpp - listeners and listener managers. */
