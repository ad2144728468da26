# The Windows version that first has a system function or library, for the
# ones newer than Windows XP (5.1) that a build of this project may import:
# the synchronisation primitives and one-time initialisation FFmpeg's threads
# use, the cryptography library of its random seeds, and the later functions
# a newer runtime or FFmpeg would take. An import not listed is taken to be
# one that XP has.
#
# ffm_windows_version_needed(IMPORTS OUT): OUT is the highest version the
# imports (DLL!function entries, DLL names in lower case) need, as "6.0".
set(ffm_windows_6_0
  bcrypt.dll
  kernel32.dll!AcquireSRWLockExclusive kernel32.dll!AcquireSRWLockShared
  kernel32.dll!ReleaseSRWLockExclusive kernel32.dll!ReleaseSRWLockShared
  kernel32.dll!InitializeSRWLock kernel32.dll!InitializeConditionVariable
  kernel32.dll!SleepConditionVariableSRW kernel32.dll!SleepConditionVariableCS
  kernel32.dll!WakeConditionVariable kernel32.dll!WakeAllConditionVariable
  kernel32.dll!InitOnceBeginInitialize kernel32.dll!InitOnceComplete
  kernel32.dll!InitOnceExecuteOnce kernel32.dll!CancelIoEx kernel32.dll!GetTickCount64
  kernel32.dll!CreateSymbolicLinkW kernel32.dll!GetFileInformationByHandleEx
  kernel32.dll!SetFileInformationByHandle kernel32.dll!GetFinalPathNameByHandleW
  kernel32.dll!CreateSemaphoreExW kernel32.dll!CreateEventExW kernel32.dll!CreateMutexExW
  kernel32.dll!InitializeCriticalSectionEx kernel32.dll!GetLocaleInfoEx
  kernel32.dll!LCMapStringEx kernel32.dll!CompareStringEx kernel32.dll!GetThreadId
  kernel32.dll!GetProcessId kernel32.dll!QueryFullProcessImageNameW
  ws2_32.dll!inet_ntop ws2_32.dll!inet_pton ws2_32.dll!WSAPoll)
set(ffm_windows_6_1
  kernel32.dll!TryAcquireSRWLockExclusive kernel32.dll!TryAcquireSRWLockShared
  kernel32.dll!GetActiveProcessorCount kernel32.dll!GetLogicalProcessorInformationEx
  kernel32.dll!SetThreadGroupAffinity kernel32.dll!GetThreadGroupAffinity
  kernel32.dll!QueryUnbiasedInterruptTime kernel32.dll!CreateRemoteThreadEx
  kernel32.dll!PowerCreateRequest)
set(ffm_windows_6_2
  kernel32.dll!GetSystemTimePreciseAsFileTime kernel32.dll!CreateFile2
  kernel32.dll!AddDllDirectory kernel32.dll!RemoveDllDirectory
  kernel32.dll!SetDefaultDllDirectories kernel32.dll!GetCurrentThreadStackLimits
  kernel32.dll!GetOverlappedResultEx kernel32.dll!CreateFileMappingFromApp
  kernel32.dll!MapViewOfFileFromApp kernel32.dll!PrefetchVirtualMemory
  kernel32.dll!WaitOnAddress kernel32.dll!WakeByAddressSingle kernel32.dll!WakeByAddressAll
  kernel32.dll!InitializeSynchronizationBarrier kernel32.dll!EnterSynchronizationBarrier)
set(ffm_windows_10_0
  kernel32.dll!SetThreadDescription kernel32.dll!GetThreadDescription
  kernel32.dll!VirtualAlloc2 kernel32.dll!MapViewOfFile3)

function(ffm_windows_version_needed imports out)
  set(needed 5.1)
  foreach(version 6.0 6.1 6.2 10.0)
    string(REPLACE "." "_" key "${version}")
    foreach(entry IN LISTS imports)
      string(REGEX REPLACE "!.*" "" dll "${entry}")
      if(entry IN_LIST ffm_windows_${key} OR dll IN_LIST ffm_windows_${key})
        set(needed ${version})
      endif()
    endforeach()
  endforeach()
  set(${out} ${needed} PARENT_SCOPE)
endfunction()
