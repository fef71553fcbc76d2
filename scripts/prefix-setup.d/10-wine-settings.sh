# Wine settings every test prefix needs (sourced by wine-session.sh).
# - A crash prints a backtrace and ends the process instead of opening the
#   crash dialog, which nobody would close under Xvfb.
# - Windows are not handed to a window manager (Xvfb has none): hiding or
#   destroying a top-level window then takes no 2-second wait for one.
"$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  </dev/null >/dev/null 2>&1
