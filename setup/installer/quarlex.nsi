; The QUARLEX installer for Windows, built with NSIS in the 32-bit tree.
;
; It places QUARLEX.DLL in the 32-bit system directory (a 32-bit installer's
; $SYSDIR, which Windows redirects to SysWOW64 on 64-bit systems), the driver
; INI file in the Windows directory unless one is there, runs QuarlexSetup to
; register QUARLEX in RP121032.INI and places the DLL again (QuarlexSetup
; deletes an old copy), optionally installs QuarlexSim with its J2534
; registration and the tools, and registers an uninstaller in Add/Remove
; Programs. With SERIAL defined it offers QuarlexSerial, J2534 over SLCAN
; adapters, as a component of its own, registered with the adapter's port by
; QuarlexSetup --serial-port. The INI file it places logs into a folder under ProgramData, which
; every user may write. The uninstaller takes out what the installer put in:
; QUARLEX from the master file (every other implementation and line stays) and
; the master file itself when the installer created it and nothing else is
; listed, the DLL, the J2534 registration and the PassThruSupport.04.04 key
; when it created it and it is empty, the INI file when it placed it and nobody
; changed it, the log folder when it made it and it is empty, and at last its
; own copy.
;
; makensis -DVERSION=... -DOUTFILE=... -DDRIVER=... -DSETUP=... -DUNREGISTER=...
;          -DINI=... -DSIM=... -DMONITOR=... -DSIMTOOL=... [-DSERIAL=...] quarlex.nsi
; Silent: QuarlexSetup-<version>.exe /S [/SIM] [/SERIAL=<port>] [/D=<directory>];
; Uninstall.exe /S
; returns at once and a copy of it in the temporary folder does the work;
; Uninstall.exe /S _?=<program folder> does it itself and returns when done.

Unicode true
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "nsDialogs.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QUARLEX"
!define PASSTHRU_ROOT "Software\PassThruSupport.04.04"
!define PASSTHRU_KEY "${PASSTHRU_ROOT}\QuarlexSim"
; Written by QuarlexSetup --serial-port (setup/serial_registration.h).
!define SERIAL_KEY "${PASSTHRU_ROOT}\QuarlexSerial"
!define MASTER_FILE "$WINDIR\RP121032.INI"
!define DRIVER_INI "$WINDIR\QUARLEX.INI"
; $APPDATA for all users (SetShellVarContext all): C:\ProgramData. A folder
; made there inherits its rights: every user may create files in it and owns
; the ones created, which is what a log written by any user's application needs.
!define LOG_DIR "$APPDATA\QUARLEX"
!define DEBUG_FILE "${LOG_DIR}\DebugRP1210.txt"

Name "QUARLEX ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\QUARLEX"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!insertmacro MUI_PAGE_COMPONENTS
!ifdef SERIAL
Var SerialPort
Var SerialPortField
Page custom SerialPortPage SerialPortPageLeave
!endif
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
    Call PlaceDebugLog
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
  ${IfNot} ${FileExists} "${MASTER_FILE}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedMasterFile" 1
  ${EndIf}
  SetOutPath "$INSTDIR"
  ExecWait '"$INSTDIR\QuarlexSetup.exe"'
  SetOutPath "$SYSDIR"
  File "${DRIVER}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "QUARLEX RP1210C driver"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "QUARLEX"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  ; Run in place (_?=) so that whoever runs it silently waits until it is done.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Off unless chosen (/SIM when silent): QuarlexSim registered under its own
; J2534 identity, so that it serves only its own device (10 of the INI file)
; and never answers for a vendor's adapter.
Section /o "QuarlexSim virtual adapter, quarlex-monitor and quarlex-sim" SecSim
  SetOutPath "$INSTDIR"
  File "${SIM}"
  File "${MONITOR}"
  File "${SIMTOOL}"
  Call NotePassThruRoot
  WriteRegStr HKLM "${PASSTHRU_KEY}" "Name" "QuarlexSim"
  WriteRegStr HKLM "${PASSTHRU_KEY}" "Vendor" "QUARLEX"
  WriteRegStr HKLM "${PASSTHRU_KEY}" "FunctionLibrary" "$INSTDIR\QuarlexSim.dll"
  WriteRegDWORD HKLM "${PASSTHRU_KEY}" "CAN" 1
  WriteRegDWORD HKLM "${PASSTHRU_KEY}" "ISO15765" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "QuarlexSimRegistered" 1
SectionEnd

!ifdef SERIAL
; Off unless chosen (/SERIAL=<port> when silent): QuarlexSerial.dll and its
; registration with the adapter's port (COM5, \\.\COM12, host:port for a Wi-Fi
; adapter). A port that QuarlexSetup refuses fails the installation.
Section /o "QuarlexSerial for SLCAN adapters (serial or Wi-Fi)" SecSerial
  SetOutPath "$INSTDIR"
  File "${SERIAL}"
  Call NotePassThruRoot
  ExecWait '"$INSTDIR\QuarlexSetup.exe" --serial-port "$SerialPort"' $0
  ${If} $0 == 0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "QuarlexSerialRegistered" 1
  ${Else}
    DetailPrint "QuarlexSerial could not be registered on the port $\"$SerialPort$\" (QuarlexSetup exit code $0)"
    SetErrorLevel 2
  ${EndIf}
SectionEnd

; Asks for the adapter's port when the component is chosen.
Function SerialPortPage
  ${IfNot} ${SectionIsSelected} ${SecSerial}
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "QuarlexSerial" "The SLCAN adapter's port"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "The serial port of the adapter (COM5, \\.\COM12), or host:port for an adapter on the network. QuarlexSerial opens it when an application opens the adapter without naming a port."
  Pop $0
  ${NSD_CreateText} 0 30u 50% 12u "$SerialPort"
  Pop $SerialPortField
  nsDialogs::Show
FunctionEnd

Function SerialPortPageLeave
  ${NSD_GetText} $SerialPortField $SerialPort
  ${If} $SerialPort == ""
    MessageBox MB_ICONEXCLAMATION "Enter the adapter's port, for instance COM5."
    Abort
  ${EndIf}
FunctionEnd
!endif

; The example INI file logs into the Windows directory, which a standard user
; cannot write: the placed copy logs into the log folder instead. The file is
; copied line by line with its DebugFile line replaced (keeping its line end):
; the profile functions (WriteINIStr) may rewrite the whole file, and Wine's
; drop its blank lines and take comments for keys.
Function PlaceDebugLog
  ${IfNot} ${FileExists} "${LOG_DIR}\*.*"
    CreateDirectory "${LOG_DIR}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedLogDir" 1
  ${EndIf}
  GetTempFileName $2 "$WINDIR"
  FileOpen $0 "${DRIVER_INI}" r
  FileOpen $1 $2 w
  ${Do}
    ClearErrors
    FileRead $0 $3
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    StrCpy $4 $3 10
    ${If} $4 == "DebugFile="
      StrCpy $5 $3 2 -2
      ${If} $5 != "$\r$\n"
        StrCpy $5 $3 1 -1
        ${IfThen} $5 != "$\n" ${|} StrCpy $5 "" ${|}
      ${EndIf}
      StrCpy $3 "DebugFile=${DEBUG_FILE}$5"
    ${EndIf}
    FileWrite $1 $3
  ${Loop}
  FileClose $0
  FileClose $1
  Delete "${DRIVER_INI}"
  Rename $2 "${DRIVER_INI}"
FunctionEnd

; Whether the J2534 registrations' key is the installer's to remove again.
Function NotePassThruRoot
  ClearErrors
  EnumRegKey $0 HKLM "${PASSTHRU_ROOT}" 0
  ${If} ${Errors}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedPassThruKey" 1
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext all
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SIM" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecSim} ${SF_SELECTED}
  ${EndIf}
!ifdef SERIAL
  ClearErrors
  ${GetOptions} $R0 "/SERIAL=" $SerialPort
  ${IfNot} ${Errors}
    SectionSetFlags ${SecSerial} ${SF_SELECTED}
  ${EndIf}
!endif
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  ; QuarlexUnregister leaves a file that does not list QUARLEX alone; with
  ; --created it deletes the file the installer created once nothing is listed.
  StrCpy $1 ""
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedMasterFile"
  ${If} $0 == 1
    StrCpy $1 "--created "
  ${EndIf}
  ExecWait '"$INSTDIR\QuarlexUnregister.exe" $1"${MASTER_FILE}"' $0
  ${If} $0 != 0
    DetailPrint "QUARLEX could not be taken out of ${MASTER_FILE}"
  ${EndIf}
  Delete "$SYSDIR\QUARLEX.DLL"

  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "QuarlexSimRegistered"
  ${If} $0 == 1
    DeleteRegKey HKLM "${PASSTHRU_KEY}"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "QuarlexSerialRegistered"
  ${If} $0 == 1
    DeleteRegKey HKLM "${SERIAL_KEY}"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedPassThruKey"
  ${If} $0 == 1
    DeleteRegKey /ifempty HKLM "${PASSTHRU_ROOT}"
  ${EndIf}
  ; Logs written by the users stay, and the folder with them.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedLogDir"
  ${If} $0 == 1
    RMDir "${LOG_DIR}"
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
  Delete "$INSTDIR\QuarlexSerial.dll"
  Delete "$INSTDIR\quarlex-monitor.exe"
  Delete "$INSTDIR\quarlex-sim.exe"
  Delete "$INSTDIR\Uninstall.exe"
  ; Out of the folders it removes: a current directory cannot be deleted.
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; The running uninstaller is a copy in the temporary folder (or, run with
  ; _?=, Uninstall.exe in the program folder), which cannot be deleted while it
  ; runs: a hidden command prompt deletes it once it has ended (trying for up
  ; to a minute), then its folder if that is empty.
  ExecShell "" "$SYSDIR\cmd.exe" '/c for /l %i in (1,1,30) do (if exist "$EXEPATH" (ping -n 3 127.0.0.1 >nul & del /f /q "$EXEPATH")) & rmdir "$EXEDIR"' SW_HIDE
SectionEnd
