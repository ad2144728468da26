# The FFmpeg generations of the scripts, as Debian suites (sourced):
#   bookworm  5.1, the machine's own (Debian 12)
#   trixie    7.1, the stable release (Debian 13)
#   sid       the newest, in unstable
# The generation the Windows DLL ships: the newest that passes every lane
# (README, "FFmpeg generations").
ffm_dll_suite=sid
