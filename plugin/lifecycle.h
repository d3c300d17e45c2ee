// Plug-in start and stop.
//
// PluginInit creates the registry of session engines (m_objFuncs) and that
// of background transfers (m_transfers) between two lines to the system log
// and leaves logging off. PluginShutdown cancels every running transfer and
// waits until each has ended, then destroys every engine and, if logging is
// on, the logger (which writes its ended line once the last call holding it
// has returned).
#pragma once

void PluginInit();
void PluginShutdown();
