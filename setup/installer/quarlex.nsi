; The QUARLEX installer for Windows, built with NSIS in the 32-bit tree.
;
; It places QUARLEX.DLL in the 32-bit system directory (a 32-bit installer's
; $SYSDIR, which Windows redirects to SysWOW64 on 64-bit systems), the driver
; INI file in the Windows directory unless one is there, runs QuarlexSetup to
; register QUARLEX in RP121032.INI and places the DLL again (QuarlexSetup
; deletes an old copy), optionally installs QuarlexSim with its J2534
; registration and the tools, and registers an uninstaller in Add/Remove
; Programs. The uninstaller takes out what the installer put in: QUARLEX from
; the master file (every other implementation and line stays), the DLL, the
; J2534 registration, the INI file when it placed it and nobody changed it.
;
; makensis -DVERSION=... -DOUTFILE=... -DDRIVER=... -DSETUP=... -DUNREGISTER=...
;          -DINI=... -DSIM=... -DMONITOR=... -DSIMTOOL=... quarlex.nsi
; Silent: QuarlexSetup-<version>.exe /S [/SIM] [/D=<directory>]; Uninstall.exe /S

Unicode true
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QUARLEX"
!define PASSTHRU_KEY "Software\PassThruSupport.04.04\QuarlexSim"
!define MASTER_FILE "$WINDIR\RP121032.INI"
!define DRIVER_INI "$WINDIR\QUARLEX.INI"

Name "QUARLEX ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\QUARLEX"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "QUARLEX RP1210C driver" SecDriver
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${SETUP}"
  File "${UNREGISTER}"
  File "${INI}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The machine's own INI file is kept; the uninstaller removes only the one
  ; it finds as it was placed (same time stamp).
  ${IfNot} ${FileExists} "${DRIVER_INI}"
    SetOutPath "$WINDIR"
    File "${INI}"
    GetFileTime "${DRIVER_INI}" $0 $1
    WriteRegStr HKLM "${UNINSTALL_KEY}" "PlacedIniTime" "$0:$1"
  ${Else}
    DetailPrint "Kept ${DRIVER_INI}"
  ${EndIf}

  ; The DLL before QuarlexSetup, and again after it: QuarlexSetup deletes a
  ; copy in the system directory. It writes its notes ("errlog") into its
  ; working directory.
  SetOutPath "$SYSDIR"
  File "${DRIVER}"
  SetOutPath "$INSTDIR"
  ExecWait '"$INSTDIR\QuarlexSetup.exe"'
  SetOutPath "$SYSDIR"
  File "${DRIVER}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "QUARLEX RP1210C driver"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "QUARLEX"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Off unless chosen (/SIM when silent): QuarlexSim registers itself as the
; KELT adapter's J2534 library, which a machine with a real KELT must not get.
Section /o "QuarlexSim virtual adapter, quarlex-monitor and quarlex-sim" SecSim
  SetOutPath "$INSTDIR"
  File "${SIM}"
  File "${MONITOR}"
  File "${SIMTOOL}"
  WriteRegStr HKLM "${PASSTHRU_KEY}" "Name" "KELT"
  WriteRegStr HKLM "${PASSTHRU_KEY}" "Vendor" "Velmora Systems Inc."
  WriteRegStr HKLM "${PASSTHRU_KEY}" "FunctionLibrary" "$INSTDIR\QuarlexSim.dll"
  WriteRegDWORD HKLM "${PASSTHRU_KEY}" "CAN" 1
  WriteRegDWORD HKLM "${PASSTHRU_KEY}" "ISO15765" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "QuarlexSimRegistered" 1
SectionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SIM" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecSim} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; QuarlexUnregister leaves a file that does not list QUARLEX alone.
  ExecWait '"$INSTDIR\QuarlexUnregister.exe" "${MASTER_FILE}"' $0
  ${If} $0 != 0
    DetailPrint "QUARLEX could not be taken out of ${MASTER_FILE}"
  ${EndIf}
  Delete "$SYSDIR\QUARLEX.DLL"

  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "QuarlexSimRegistered"
  ${If} $0 == 1
    DeleteRegKey HKLM "${PASSTHRU_KEY}"
  ${EndIf}

  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "PlacedIniTime"
  ${If} $0 != ""
    GetFileTime "${DRIVER_INI}" $1 $2
    ${If} "$1:$2" == $0
      Delete "${DRIVER_INI}"
    ${Else}
      DetailPrint "Kept ${DRIVER_INI}, which was changed"
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\QuarlexSetup.exe"
  Delete "$INSTDIR\QuarlexUnregister.exe"
  Delete "$INSTDIR\QUARLEX.INI"
  Delete "$INSTDIR\errlog"
  Delete "$INSTDIR\QuarlexSim.dll"
  Delete "$INSTDIR\quarlex-monitor.exe"
  Delete "$INSTDIR\quarlex-sim.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
