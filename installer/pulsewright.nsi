; The Windows installer, built on Linux with makensis (scripts/build-windows).
;
; It accepts the switches the program's update flow passes:
;   /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /CLOSEAPPLICATIONS /NORESTARTAPPLICATIONS
;   /CURRENTUSER or /ALLUSERS, and /PWRUPDATE=1
; /VERYSILENT (or NSIS's own /S) installs without any window; /SUPPRESSMSGBOXES answers every
; message box with its default; /CURRENTUSER installs under the user's LOCALAPPDATA\Programs,
; /ALLUSERS under Program Files; /PWRUPDATE=1 first waits for the program that started the update
; to end, then starts the installed program when done. The other
; switches ask for what this installer does anyway (it never restarts the system, and the
; program closes itself before it starts the update).
;
; Defines given by scripts/build-windows: PW_VERSION, PW_STAGE (folder with the files to
; install), PW_OUT (the installer's path).

; A 64-bit installer for the 64-bit program (and one that a 64-bit-only wine can run).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PW_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\{3E8B6F21-9A4C-4D07-B5E2-71C09A3D4F68}_is1"

Name "Pulsewright ${PW_VERSION}"
OutFile "${PW_OUT}"
InstallDir "$LOCALAPPDATA\Programs\Pulsewright"
ShowInstDetails nevershow

Var Scope
Var Relaunch

Page directory
Page instfiles

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/VERYSILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  StrCpy $Scope "user"
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    StrCpy $Scope "machine"
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/CURRENTUSER" $1
  ${IfNot} ${Errors}
    StrCpy $Scope "user"
  ${EndIf}
  StrCpy $Relaunch "0"
  ClearErrors
  ${GetOptions} $0 "/PWRUPDATE=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 == "1"
    StrCpy $Relaunch "1"
  ${EndIf}
  ${If} $Scope == "machine"
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\Pulsewright"
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; The update flow starts the installer and then closes the program, so in update mode the old
; program may still be running: its files cannot be replaced while it runs, and a program
; started while it still holds the single-instance mutex would only hand over to it and end.
; Wait until the mutex is gone (at most 30 s; after that, install anyway).
Function WaitForRunningProgram
  StrCpy $2 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\PulsewrightUI_SingleInstance") p .r1'
    ${If} $1 == 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
    IntOp $2 $2 + 1
    ${If} $2 >= 120
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd

Section "Pulsewright"
  ${If} $Relaunch == "1"
    Call WaitForRunningProgram
  ${EndIf}
  SetOutPath "$INSTDIR"
  File /r "${PW_STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} $Scope == "machine"
    SetRegView 64
    WriteRegStr HKLM "${PW_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR\"
    WriteRegStr HKLM "${PW_UNINSTALL_KEY}" "DisplayName" "Pulsewright"
    WriteRegStr HKLM "${PW_UNINSTALL_KEY}" "DisplayVersion" "${PW_VERSION}"
    WriteRegStr HKLM "${PW_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /ALLUSERS'
  ${Else}
    WriteRegStr HKCU "${PW_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR\"
    WriteRegStr HKCU "${PW_UNINSTALL_KEY}" "DisplayName" "Pulsewright"
    WriteRegStr HKCU "${PW_UNINSTALL_KEY}" "DisplayVersion" "${PW_VERSION}"
    WriteRegStr HKCU "${PW_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  ${EndIf}
  ${If} $Relaunch == "1"
    Exec '"$INSTDIR\pulsewright.exe"'
  ${EndIf}
SectionEnd

; The uninstaller removes the installation it belongs to: the machine-wide one when started
; with /ALLUSERS (as its UninstallString says), else this user's. The other scope's copy and
; its key stay, so that the updater still finds where that copy was installed.
Function un.onInit
  StrCpy $Scope "user"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    StrCpy $Scope "machine"
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\pulsewright.exe"
  Delete "$INSTDIR\pulsewright-ui.dll"
  Delete "$INSTDIR\WebView2Loader.dll"
  ; The page host's library of earlier versions.
  Delete "$INSTDIR\libwebview.dll"
  RMDir /r "$INSTDIR\ui"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} $Scope == "machine"
    SetRegView 64
    DeleteRegKey HKLM "${PW_UNINSTALL_KEY}"
  ${Else}
    DeleteRegKey HKCU "${PW_UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
