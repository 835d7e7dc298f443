; The install folder on the PATH, so that tarvelin-wifi-cli runs from any Command Prompt or
; PowerShell: the user's PATH (HKCU\Environment) for a per-user installation, the machine's
; (HKLM\...\Session Manager\Environment) for an all-users one. The installer adds the folder as
; one entry at the end and records that in the uninstall key; the uninstaller takes out that
; entry and leaves the rest of the value as it was, byte for byte.
;
; A PATH value may hold up to 32767 characters, far more than NSIS's own strings (1024 here, and
; a longer value would come back empty and be written back so): the value is read, searched and
; rewritten in memory of its own, through the System plugin, never through an NSIS variable.
; Entries are compared without regard to case, as Windows compares paths.

!include LogicLib.nsh
!include WinMessages.nsh

; The predefined keys, as 64-bit handles (sign-extended, as Windows defines them).
!define TARVELIN_HKCU -2147483647
!define TARVELIN_HKLM -2147483646
!define TARVELIN_KEY_QUERY_SET 3 ; KEY_QUERY_VALUE | KEY_SET_VALUE
!define TARVELIN_REG_EXPAND_SZ 2

; TARVELIN_PATH_EDIT PREFIX: the functions PREFIXTarvelinPathAdd and PREFIXTarvelinPathRemove
; (PREFIX "" for the installer, "un." for the uninstaller).
;   Push "HKCU"|"HKLM"; Push ENTRY; Call TarvelinPathAdd; Pop RESULT
;     RESULT: "added", "present" (ENTRY is in the value already: nothing written), or an error.
;   Push "HKCU"|"HKLM"; Push ENTRY; Call un.TarvelinPathRemove; Pop RESULT
;     RESULT: "removed" (the last entry equal to ENTRY taken out; the value deleted if nothing is
;     left), "absent" (nothing written), or an error.
!macro TARVELIN_PATH_EDIT PREFIX ACTION
Function ${PREFIX}TarvelinPath${ACTION}
  ; $R1 the entry, $R0 the hive; $0-$9 and $R2-$R6 are the caller's again on return.
  Exch $R1
  Exch
  Exch $R0
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9

  StrCpy $R2 ""
  StrCpy $8 0 ; the buffer
  StrCpy $3 0 ; the key
  ${If} $R0 == HKLM
    StrCpy $1 ${TARVELIN_HKLM}
    StrCpy $2 "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
  ${Else}
    StrCpy $1 ${TARVELIN_HKCU}
    StrCpy $2 "Environment"
  ${EndIf}
  System::Call 'advapi32::RegOpenKeyExW(p r1, w r2, i 0, i ${TARVELIN_KEY_QUERY_SET}, *p .r3) i .r0'
  ${If} $0 <> 0
    StrCpy $3 0
    StrCpy $R2 "cannot open $R0\$2 (error $0)"
    Goto done
  ${EndIf}
  ; The value's type ($4) and size in bytes ($5); none at all is an empty PATH.
  System::Call 'advapi32::RegQueryValueExW(p r3, w "Path", p 0, *i .r4, p 0, *i .r5) i .r0'
  ${If} $0 = 2
    StrCpy $4 ${TARVELIN_REG_EXPAND_SZ}
    StrCpy $5 0
  ${ElseIf} $0 <> 0
    StrCpy $R2 "cannot read the PATH (error $0)"
    Goto done
  ${ElseIf} $4 <> 1
  ${AndIf} $4 <> 2
    StrCpy $R2 "the PATH is not a string (type $4)"
    Goto done
  ${EndIf}
  ; One buffer holds ";" VALUE ";" and room for ";" ENTRY, so that every entry, the first and
  ; the last as well, lies between two semicolons: $8 the buffer, $9 the value inside it.
  StrLen $6 $R1
  IntOp $7 $6 + 8
  IntOp $7 $7 * 2
  IntOp $7 $7 + $5
  System::Alloc $7
  Pop $8
  ${If} $8 P= 0
    StrCpy $R2 "out of memory"
    Goto done
  ${EndIf}
  System::Call '*$8(&i2 59)'
  IntPtrOp $9 $8 + 2
  ${If} $5 > 0
    System::Call 'advapi32::RegQueryValueExW(p r3, w "Path", p 0, p 0, p r9, *i r5 r5) i .r0'
    ${If} $0 <> 0
      StrCpy $R2 "cannot read the PATH (error $0)"
      Goto done
    ${EndIf}
  ${EndIf}
  ; A value stored without its terminating zero ends where its size says.
  IntPtrOp $0 $9 + $5
  System::Call '*$0(&i2 0)'
  System::Call 'kernel32::lstrlenW(p r9) i .r5'
  IntOp $0 $5 * 2
  IntPtrOp $0 $9 + $0
  System::Call '*$0(&i2 59, &i2 0)'

  !if ${ACTION} == Add
    ; Present already, with or without a final backslash: nothing to add, and nothing to take
    ; out later.
    System::Call 'shlwapi::StrStrIW(p r8, w ";$R1;") p .r0'
    System::Call 'shlwapi::StrStrIW(p r8, w ";$R1\;") p .r1'
    ${If} $0 P<> 0
    ${OrIf} $1 P<> 0
      StrCpy $R2 "present"
      Goto done
    ${EndIf}
    ; The value again as it was, then a semicolon and the entry (a semicolon even after one the
    ; value ends with: the uninstaller takes out the one before the entry, and the value is
    ; then the same as before).
    IntOp $0 $5 * 2
    IntPtrOp $0 $9 + $0
    System::Call '*$0(&i2 0)'
    ${If} $5 > 0
      System::Call 'kernel32::lstrcatW(p r9, w ";")'
    ${EndIf}
    System::Call 'kernel32::lstrcatW(p r9, w R1)'
    System::Call 'kernel32::lstrlenW(p r9) i .r5'
    IntOp $5 $5 + 1
    IntOp $5 $5 * 2
    System::Call 'advapi32::RegSetValueExW(p r3, w "Path", i 0, i r4, p r9, i r5) i .r0'
    ${If} $0 <> 0
      StrCpy $R2 "cannot write the PATH (error $0)"
      Goto done
    ${EndIf}
    StrCpy $R2 "added"
  !else
    ; The last ";ENTRY;" in ";VALUE;" ($1), found from the start onwards.
    StrCpy $1 0
    StrCpy $2 $8
    ${Do}
      System::Call 'shlwapi::StrStrIW(p r2, w ";$R1;") p .r0'
      ${If} $0 P= 0
        ${Break}
      ${EndIf}
      StrCpy $1 $0
      IntPtrOp $2 $0 + 2
    ${Loop}
    ${If} $1 P= 0
      StrCpy $R2 "absent"
      Goto done
    ${EndIf}
    ; ";ENTRY" goes; the semicolon after it stays, as the one before the next entry.
    IntOp $0 $6 + 1
    IntOp $0 $0 * 2
    IntPtrOp $0 $1 + $0
    System::Call 'kernel32::lstrlenW(p r0) i .r2'
    IntOp $2 $2 + 1
    IntOp $2 $2 * 2
    System::Call 'kernel32::RtlMoveMemory(p r1, p r0, p r2)'
    ; Then the semicolons put around the value go: what is left starts at $9.
    System::Call 'kernel32::lstrlenW(p r8) i .r5'
    IntOp $0 $5 - 1
    IntOp $0 $0 * 2
    IntPtrOp $0 $8 + $0
    System::Call '*$0(&i2 0)'
    IntOp $5 $5 - 2
    ${If} $5 <= 0
      System::Call 'advapi32::RegDeleteValueW(p r3, w "Path") i .r0'
    ${Else}
      IntOp $5 $5 + 1
      IntOp $5 $5 * 2
      System::Call 'advapi32::RegSetValueExW(p r3, w "Path", i 0, i r4, p r9, i r5) i .r0'
    ${EndIf}
    ${If} $0 <> 0
      StrCpy $R2 "cannot write the PATH (error $0)"
      Goto done
    ${EndIf}
    StrCpy $R2 "removed"
  !endif
  ; Running programs (Explorer, and so the consoles started from it) read the new value.
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000

done:
  ${If} $8 P<> 0
    System::Free $8
  ${EndIf}
  ${If} $3 P<> 0
    System::Call 'advapi32::RegCloseKey(p r3)'
  ${EndIf}
  StrCpy $R0 $R2
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd
!macroend
