/* HEventManager.cpp - the event manager of a model. */
