; The Windows installer, made by makensis in the windows build; packaging/CMakeLists.txt writes
; the configuration it includes (version, names, the files, the signing command).
;
;   setup.exe                    a wizard for the user who runs it, with no administrator prompt:
;                                %LOCALAPPDATA%\Programs\<product>, HKCU
;   setup.exe /S                 the same without a window
;   setup.exe /S /D=C:\Folder    into another folder (/D= comes last, without quotes)
;   setup.exe /ALLUSERS          for every user (Program Files, HKLM); needs administrator rights
;   uninstall.exe /S             removes it again
; Exit codes: 0 installed or removed, 1 cancelled, 2 failed (the reason is shown when there is a
; window). An installation already there is upgraded in place; given another folder, it moves
; there, each browser keeping the extension it admits. A second installer or uninstaller started
; while one runs waits for it to end.
;
; The browsers' registrations are brenvale-register's, the installed one: the installer runs
; `install --keep-registered` and the uninstaller `uninstall` (both with --system for every
; user), so that they write and remove exactly what the tool does, by its one table of browsers.
Unicode true
Target amd64-unicode
!include /CHARSET=UTF8 "${CONFIG}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
${StrTrimNewLines}

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
RequestExecutionLevel user
SetCompressor /SOLID lzma
; The files take the time of their installation: the installer holds no build times.
SetDateSave off
ManifestDPIAware true
; A file that cannot be written stops the installation (exit code 2) instead of being skipped.
AllowSkipFiles off
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=0 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=0 LegalCopyright "${COPYRIGHT}"
VIAddVersionKey /LANG=0 FileDescription "${PRODUCT} setup"
VIAddVersionKey /LANG=0 FileVersion "${VERSION}"
VIAddVersionKey /LANG=0 ProductVersion "${VERSION}"

!ifdef SIGN
  !finalize '${SIGN} "%1"' = 0
  !uninstfinalize '${SIGN} "%1"' = 0
!endif

; The Add/Remove Programs entry.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define ENTRY "${UNINSTALL_KEY}\${HOST_NAME}"
!define MANIFEST "${HOST_NAME}.json"
!define REGISTER "brenvale-register.exe"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "${PRODUCT} ${VERSION}"
; The welcome page says for whom (WelcomeScope), the folder page where an installation is already
; (FolderText), both set in .onInit.
Var WelcomeScope
Var FolderText
!define MUI_WELCOMEPAGE_TEXT "This sets up the helper that lets the Brenvale extension in your browser talk to the Brenvale app on this computer.$\r$\n$\r$\nIt works with Google Chrome, Microsoft Edge, Chromium, Brave and Vivaldi, $WelcomeScope.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "$FolderText"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The finish page says what brenvale-register check found (CheckOutcome, before the page).
Var FinishTitle
Var FinishText
!define MUI_PAGE_CUSTOMFUNCTION_PRE CheckOutcome
!define MUI_FINISHPAGE_TITLE "$FinishTitle"
!define MUI_FINISHPAGE_TEXT "$FinishText"
; The README is a link below the text, not a check box: with a check box the page leaves the
; text five lines, and what check found, with where to check again, needs about ten.
!define MUI_FINISHPAGE_LINK "Show the README"
!define MUI_FINISHPAGE_LINK_LOCATION "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

; The Start menu's shortcut to brenvale-register check, for you or, with /ALLUSERS, for everyone.
!define CHECK_SHORTCUT "$SMPROGRAMS\Check the Brenvale panel connection.lnk"

Var AllUsers  ; 1 for the installation for every user

; Stops with exit code 2, telling why when there is a window.
!macro Fail TEXT
  DetailPrint "${TEXT}"
  MessageBox MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

; One installer or uninstaller at a time, in this session: a second one waits for the first to
; end (at most ten minutes), instead of failing beside it. The mutex is this process's until it
; ends. An uninstaller that an installer runs to move an installation (/MOVING) runs under the
; installer's.
!macro OneAtATime
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Local\${HOST_NAME}.setup") p .r9'
  System::Call 'kernel32::WaitForSingleObject(p r9, i 600000) i .r8'
  ${If} $8 == 258
    !insertmacro Fail "Another installation or removal of ${PRODUCT} has been at work for ten minutes: try again when it has ended."
  ${EndIf}
!macroend

; For every user: the machine's folders and keys, and only with administrator rights.
!macro ChooseScope UN
  ${If} $AllUsers == 1
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      MessageBox MB_ICONSTOP "Installing or removing ${PRODUCT} for every user needs administrator rights." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    SetShellVarContext all
  ${EndIf}
!macroend

; Runs the installed registration tool with its output in the details, and fails (exit code 2)
; with TEXT when it does not succeed: 3 is another run of the tool under way.
!macro RunRegister ARGUMENTS TEXT
  StrCpy $R3 ""
  ${If} $AllUsers == 1
    StrCpy $R3 " --system"
  ${EndIf}
  nsExec::ExecToLog '"$INSTDIR\${REGISTER}" ${ARGUMENTS}$R3'
  Pop $0
  ${If} $0 == 3
    !insertmacro Fail "${TEXT} Another installation or brenvale-register is at work: try again when it has ended."
  ${ElseIf} $0 != 0
    !insertmacro Fail "${TEXT}"
  ${EndIf}
!macroend

; The files of an installation, those of older versions included.
!macro RemoveFiles DIR
  Delete "${DIR}\brenvale-host.exe"
  Delete "${DIR}\brenvale-host.exe.old"
  Delete "${DIR}\brenvale-register.exe"
  Delete "${DIR}\README.txt"
  Delete "${DIR}\LICENSE.txt"
!macroend

; Runs the installed tool's check as the browsers will start the helper, and says "ready" only
; when every link holds; in either case what check found, in its own one line (with "run the
; setup again" where the setup made what is broken), and where to check again.
Function CheckOutcome
  nsExec::ExecToStack '"$INSTDIR\brenvale-register.exe" check --summary'
  Pop $0  ; the exit code, or "error" or "timeout"
  Pop $1  ; the one line, with its line end
  ${StrTrimNewLines} $1 $1
  ${If} $0 == 0
    StrCpy $FinishTitle "The Brenvale panel is ready"
    StrCpy $FinishText "$1"  ; also when no panel was found in the browsers' profiles
  ${Else}
    StrCpy $FinishTitle "The helper is installed, but the panel cannot connect yet"
    ${If} $1 == ""
      StrCpy $1 "brenvale-register check could not be run ($0)."
    ${EndIf}
    StrCpy $FinishText "The check found: $1$\r$\n$\r$\nTo check again, open $\"Check the Brenvale panel connection$\" in the Start menu."
  ${EndIf}
  StrCpy $FinishText "$FinishText$\r$\n$\r$\nTo remove the helper, use Installed apps (Add or remove programs) in the Windows settings."
FunctionEnd

Function .onInit
  StrCpy $R9 "$LOCALAPPDATA\Programs\${PRODUCT}"  ; the default folder for one user
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  !insertmacro ChooseScope ""
  !insertmacro OneAtATime
  ${If} $AllUsers == 1
    StrCpy $WelcomeScope "for every user of this computer, and needs administrator rights"
  ${Else}
    StrCpy $WelcomeScope "for you alone, and needs no administrator rights"
  ${EndIf}
  ReadRegStr $R1 SHCTX "${ENTRY}" "InstallLocation"
  ${If} $R1 != ""
    StrCpy $FolderText "${PRODUCT} is installed in $R1. In another folder, it moves there, and each browser keeps the extension it has."
  ${Else}
    StrCpy $FolderText "$(^DirText)"
  ${EndIf}
  ; Without /D= the folder of an installation already there, so that it is upgraded in place.
  ${If} $INSTDIR == $R9
    ${If} $R1 != ""
      StrCpy $INSTDIR $R1
    ${ElseIf} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section
  ; An installation in another folder moves here: the files first, then each browser's
  ; registration, on the extension it admits, through this version's tool; then the old one is
  ; removed, which keeps what leads here now.
  StrCpy $R6 ""
  ReadRegStr $R1 SHCTX "${ENTRY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} $R1 != $INSTDIR
  ${AndIf} ${FileExists} "$R1\uninstall.exe"
    StrCpy $R6 $R1
  ${EndIf}
  ; Whether this installer made the key of Add/Remove Programs' entries (or, moving, the one
  ; before), so that the uninstaller takes it away again.
  ReadRegDWORD $R5 SHCTX "${ENTRY}" "CreatedUninstallKey"
  ClearErrors
  EnumRegKey $0 SHCTX "${UNINSTALL_KEY}" 0
  ${If} ${Errors}
    StrCpy $R5 1
  ${EndIf}

  ; %LOCALAPPDATA%\Programs is made by the first program installed there.
  ${GetParent} $INSTDIR $R2
  StrCpy $R7 0
  ${IfNot} ${FileExists} "$R2\*.*"
    StrCpy $R7 1
  ${EndIf}

  ClearErrors
  SetOutPath "$INSTDIR"
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    !insertmacro Fail "Cannot make the folder $INSTDIR."
  ${EndIf}
  ; A browser may be running the host (a clip takes minutes). A running program cannot be
  ; replaced, but it can be renamed: it goes on from its new name, and the new one takes its
  ; place. The next installation or the uninstaller removes the old one.
  Delete "$INSTDIR\brenvale-host.exe.old"
  ${If} ${FileExists} "$INSTDIR\brenvale-host.exe"
    ClearErrors
    Delete "$INSTDIR\brenvale-host.exe"
    ${If} ${Errors}
      Rename "$INSTDIR\brenvale-host.exe" "$INSTDIR\brenvale-host.exe.old"
    ${EndIf}
  ${EndIf}
  ClearErrors
  File "/oname=brenvale-host.exe" "${HOST_EXE}"
  File "/oname=brenvale-register.exe" "${REGISTER_EXE}"
  ; The manifest beside the host is the registration tool's once it is there: an upgrade keeps
  ; the one that admits the extension each browser was given.
  SetOverwrite off
  File "/oname=${MANIFEST}" "${MANIFEST_FILE}"
  SetOverwrite on
  File "/oname=README.txt" "${README_FILE}"
  File "/oname=LICENSE.txt" "${LICENSE_FILE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    !insertmacro Fail "Cannot write the files into $INSTDIR."
  ${EndIf}

  ${If} $R6 != ""
    DetailPrint "Moving the browsers' registrations from $R6"
    !insertmacro RunRegister "install --keep-registered --move-from $\"$R6\brenvale-host.exe$\" --extension-id ${EXTENSION_ID}" "Cannot move the browsers' registrations from $R6."
    DetailPrint "Removing the installation in $R6"
    ExecWait '"$R6\uninstall.exe" /S /MOVING _?=$R6' $0
    ${If} $0 != 0
      !insertmacro Fail "Cannot remove the installation in $R6."
    ${EndIf}
    Delete "$R6\uninstall.exe"
    RMDir "$R6"
  ${EndIf}

  ; Started on its own, the tool has a console of its own, and waits for a key at the end.
  CreateShortCut "${CHECK_SHORTCUT}" "$INSTDIR\brenvale-register.exe" "check" \
    "$INSTDIR\brenvale-register.exe" 0 SW_SHOWNORMAL "" "Checks that the Brenvale panel can reach Brenvale"

  ClearErrors
  ${If} $AllUsers == 1
    WriteRegStr SHCTX "${ENTRY}" "DisplayName" "${PRODUCT} (all users)"
  ${Else}
    WriteRegStr SHCTX "${ENTRY}" "DisplayName" "${PRODUCT}"
  ${EndIf}
  ${If} $R7 == 1
    WriteRegDWORD SHCTX "${ENTRY}" "CreatedFolder" 1
  ${EndIf}
  ${If} $R5 == 1
    WriteRegDWORD SHCTX "${ENTRY}" "CreatedUninstallKey" 1
  ${EndIf}
  WriteRegStr SHCTX "${ENTRY}" "DisplayVersion" "${VERSION}"
  WriteRegDWORD SHCTX "${ENTRY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD SHCTX "${ENTRY}" "VersionMinor" ${VERSION_MINOR}
  WriteRegStr SHCTX "${ENTRY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${ENTRY}" "Comments" "For the extension ${EXTENSION_ID}"
  WriteRegStr SHCTX "${ENTRY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${ENTRY}" "DisplayIcon" "$INSTDIR\uninstall.exe"
  WriteRegStr SHCTX "${ENTRY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${ENTRY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${ENTRY}" "NoModify" 1
  WriteRegDWORD SHCTX "${ENTRY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${ENTRY}" "EstimatedSize" $0
  ${If} ${Errors}
    !insertmacro Fail "Cannot write the entry of Add or remove programs."
  ${EndIf}

  ; Every browser the tool knows, each on the extension it admits already, the others on this
  ; build's; the copies of the host made for other extensions become this version too.
  DetailPrint "Registering the helper with the browsers"
  !insertmacro RunRegister "install --keep-registered --extension-id ${EXTENSION_ID}" "Cannot register the helper with the browsers."
SectionEnd

Function un.RemoveEmptyKey
  Exch $R0
  Push $R1
  ClearErrors
  EnumRegKey $R1 SHCTX $R0 0
  ${IfNot} ${Errors}
  ${AndIf} $R1 == ""
    EnumRegValue $R1 SHCTX $R0 0  ; "" also for a default value, looked at next
    ${If} $R1 == ""
      ClearErrors
      ReadRegStr $R1 SHCTX $R0 ""
      ${If} ${Errors}
        DeleteRegKey /ifempty SHCTX $R0
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd

Function un.onInit
  ReadRegStr $0 HKLM "${ENTRY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
  ${EndIf}
  !insertmacro ChooseScope "un."
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/MOVING" $R1
  ${If} ${Errors}
    !insertmacro OneAtATime
  ${EndIf}
FunctionEnd

; Older versions wrote the registrations themselves and noted each key they created in the
; entry, as a value "Created:<key>": those keys go once they are empty, the deepest first (a
; key is at most three below one that was there).
Function un.RemoveNotedKeys
  Push $R4
  Push $R5
  Push $R6
  ${For} $R6 1 3
    StrCpy $R4 0
    ${Do}
      EnumRegValue $R5 SHCTX "${ENTRY}" $R4
      ${If} $R5 == ""
        ${Break}
      ${EndIf}
      IntOp $R4 $R4 + 1
      StrCpy $0 $R5 8
      ${If} $0 == "Created:"
        StrCpy $0 $R5 "" 8
        Push $0
        Call un.RemoveEmptyKey
      ${EndIf}
    ${Loop}
  ${Next}
  Pop $R6
  Pop $R5
  Pop $R4
FunctionEnd

Section Uninstall
  ; What the tool made for this installation: the registrations, the manifest, the copies of the
  ; host and the folders and keys it created. When it cannot finish, the entry stays, so that
  ; removing can be tried again.
  DetailPrint "Removing the helper from the browsers"
  !insertmacro RunRegister "uninstall" "Cannot remove the helper from every browser. Close your browsers and try again."
  Call un.RemoveNotedKeys

  ClearErrors
  !insertmacro RemoveFiles "$INSTDIR"
  ${If} ${Errors}
    ; A browser may be running the helper: the entry stays, so that removing can be tried again.
    !insertmacro Fail "Cannot remove every file from $INSTDIR. Close your browsers and try again."
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${CHECK_SHORTCUT}"

  ReadRegDWORD $0 SHCTX "${ENTRY}" "CreatedFolder"
  ${If} $0 == 1
    ${GetParent} $INSTDIR $R2
    RMDir "$R2"
  ${EndIf}

  ReadRegDWORD $1 SHCTX "${ENTRY}" "CreatedUninstallKey"
  DeleteRegKey SHCTX "${ENTRY}"
  ${If} $1 == 1
    DeleteRegKey /ifempty SHCTX "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
