#pragma once
// Start of the separate updater program MX_Update that is delivered beside Quillon.

// Puts the updater's program file in place (from UpdateTmp when missing), writes the flag to
// MX_Update_Temp.ini and starts the updater without arguments. Throws IniWriteError when the flag
// cannot be written; the updater is then not started.
void StartUpdater(bool selfOpen);
