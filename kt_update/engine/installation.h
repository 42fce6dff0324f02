#pragma once
// Running the installer and judging its outcome.
#include <QString>
#include <functional>

// Longest command line that exec_wait accepts.
inline constexpr int kMaxCommandLine = 512;

// Runs the program at the command line (a full path, no arguments) and returns its exit
// code; 1 when it cannot be started or the command line is longer than kMaxCommandLine.
// whileWaiting runs every 10 ms until the program ends (the UI handles its events there).
// showMode is the window show mode of the original desktop; POSIX programs place their
// own windows.
int exec_wait(const QString& commandLine, quint16 showMode, const std::function<void()>& whileWaiting);

// The host invoicing software's install-success flag "AZCG" as a number; 0 when missing,
// empty, unreadable or not a number. On POSIX the flag lives in the INI file
// /etc/xdg/quillon/host-registry.ini (QUILLON_HOST_REGISTRY names another), in the section
// named after the registry key, e.g. [HKEY_LOCAL_MACHINE\SOFTWARE\vxhostprj\vxhostprj] AZCG=1
// (the Wow6432Node key on a 64-bit system).
int read_azcg(bool isWin64);

// The product identifier "VXHOST" (blanks trimmed, ASCII letters in any case) marks the
// host invoicing software, whose success is read from its flag instead of the exit code.
bool is_host_software(const QString& softId);

// Exit code 0, or for the host software the flag value 1 set by this run, is success (0); else 1.
// A flag that already held 1 before the installer ran (flagBefore) says nothing about this run.
int install_result_code(
    const QString& softId, int exitCode, int flagBefore, const std::function<int()>& readFlag);
