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
; window). An installation already there is upgraded in place.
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

; The Add/Remove Programs entry. Besides the usual values it holds "Created:<key>" = 1 for each
; key on the way to a browser's registration that the product created, so that uninstalling
; removes those keys again when they are empty, and never a key that was there before.
!define ENTRY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${HOST_NAME}"
!define MANIFEST "${HOST_NAME}.json"
!define CHROME_HOSTS "Software\Google\Chrome\NativeMessagingHosts"
!define EDGE_HOSTS "Software\Microsoft\Edge\NativeMessagingHosts"
!define CHROMIUM_HOSTS "Software\Chromium\NativeMessagingHosts"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "This sets up the helper that lets the Brenvale extension in your browser talk to the Brenvale app on this computer.$\r$\n$\r$\nIt works with Google Chrome, Microsoft Edge, Chromium, Brave and Vivaldi, for you alone, and needs no administrator rights.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The finish page says what brenvale-register check found (CheckOutcome, before the page).
Var FinishTitle
Var FinishText
!define MUI_PAGE_CUSTOMFUNCTION_PRE CheckOutcome
!define MUI_FINISHPAGE_TITLE "$FinishTitle"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the README"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

; The Start menu's shortcut to brenvale-register check, for you or, with /ALLUSERS, for everyone.
!define CHECK_SHORTCUT "$SMPROGRAMS\Check the Brenvale panel connection.lnk"

Var AllUsers  ; 1 for the installation for every user
Var Location  ; uninstalling: the folder as the entry names it

; Stops with exit code 2, telling why when there is a window.
!macro Fail TEXT
  DetailPrint "${TEXT}"
  MessageBox MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel 2
  Quit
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

; Notes a key that does not exist yet, before the registration creates it.
!macro NoteMissingKey KEY
  ClearErrors
  EnumRegKey $0 SHCTX "${KEY}" 0
  ${If} ${Errors}
    WriteRegDWORD SHCTX "${ENTRY}" "Created:${KEY}" 1
  ${EndIf}
!macroend

!macro Register HOSTS
  ClearErrors
  WriteRegStr SHCTX "${HOSTS}\${HOST_NAME}" "" "$INSTDIR\${MANIFEST}"
  ${If} ${Errors}
    !insertmacro Fail "Cannot register the helper at ${HOSTS}\${HOST_NAME}."
  ${EndIf}
!macroend

; The files of an installation, those of older versions included.
!macro RemoveFiles DIR
  Delete "${DIR}\brenvale-host.exe"
  Delete "${DIR}\brenvale-host.exe.old"
  Delete "${DIR}\brenvale-register.exe"
  Delete "${DIR}\${MANIFEST}"
  Delete "${DIR}\README.txt"
  Delete "${DIR}\LICENSE.txt"
!macroend

; Runs the installed tool's check as the browsers will start the helper, and says "ready" only
; when every link holds; otherwise what check found, in its own one line, and where to check again.
Function CheckOutcome
  nsExec::ExecToStack '"$INSTDIR\brenvale-register.exe" check --summary'
  Pop $0  ; the exit code, or "error" or "timeout"
  Pop $1  ; the one line, with its line end
  ${StrTrimNewLines} $1 $1
  ${If} $0 == 0
    StrCpy $FinishTitle "The Brenvale panel is ready"
    StrCpy $FinishText "Your browsers find the helper, and Brenvale answers it. Open the Brenvale panel in the browser; if it was open already, reload it."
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
  ; Without /D= the folder of an installation already there, so that it is upgraded in place.
  ${If} $INSTDIR == $R9
    ReadRegStr $R1 SHCTX "${ENTRY}" "InstallLocation"
    ${If} $R1 != ""
      StrCpy $INSTDIR $R1
    ${ElseIf} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section
  ; An installation in another folder goes first: one set of files and one registration.
  ReadRegStr $R1 SHCTX "${ENTRY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} $R1 != $INSTDIR
  ${AndIf} ${FileExists} "$R1\uninstall.exe"
    DetailPrint "Removing the installation in $R1"
    ExecWait '"$R1\uninstall.exe" /S _?=$R1' $0
    ${If} $0 != 0
      !insertmacro Fail "Cannot remove the installation in $R1."
    ${EndIf}
    Delete "$R1\uninstall.exe"
    RMDir "$R1"
  ${EndIf}

  ; %LOCALAPPDATA%\Programs is made by the first program installed there.
  ${GetParent} $INSTDIR $R2
  ${IfNot} ${FileExists} "$R2\*.*"
    WriteRegDWORD SHCTX "${ENTRY}" "CreatedFolder" 1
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
  File "/oname=${MANIFEST}" "${MANIFEST_FILE}"
  File "/oname=README.txt" "${README_FILE}"
  File "/oname=LICENSE.txt" "${LICENSE_FILE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    !insertmacro Fail "Cannot write the files into $INSTDIR."
  ${EndIf}
  ; Started on its own, the tool has a console of its own, and waits for a key at the end.
  CreateShortCut "${CHECK_SHORTCUT}" "$INSTDIR\brenvale-register.exe" "check" \
    "$INSTDIR\brenvale-register.exe" 0 SW_SHOWNORMAL "" "Checks that the Brenvale panel can reach Brenvale"

  ClearErrors
  WriteRegStr SHCTX "${ENTRY}" "DisplayName" "${PRODUCT}"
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

  !insertmacro NoteMissingKey "Software\Google"
  !insertmacro NoteMissingKey "Software\Google\Chrome"
  !insertmacro NoteMissingKey "${CHROME_HOSTS}"
  !insertmacro NoteMissingKey "Software\Microsoft\Edge"
  !insertmacro NoteMissingKey "${EDGE_HOSTS}"
  !insertmacro NoteMissingKey "Software\Chromium"
  !insertmacro NoteMissingKey "${CHROMIUM_HOSTS}"
  ; Brave and Vivaldi read Chrome's registration.
  !insertmacro Register "${CHROME_HOSTS}"
  !insertmacro Register "${EDGE_HOSTS}"
  !insertmacro Register "${CHROMIUM_HOSTS}"
SectionEnd

; Removes a browser's registration when it is still this installation's, whichever form of
; the folder's name the uninstaller was started with.
!macro Unregister HOSTS
  ReadRegStr $0 SHCTX "${HOSTS}\${HOST_NAME}" ""
  ${If} $0 == "$INSTDIR\${MANIFEST}"
  ${OrIf} $0 == "$Location\${MANIFEST}"
    DeleteRegKey SHCTX "${HOSTS}\${HOST_NAME}"
  ${EndIf}
!macroend

; Removes a key that the installation created, once it holds neither keys nor values.
!macro RemoveCreatedKey KEY
  ReadRegDWORD $0 SHCTX "${ENTRY}" "Created:${KEY}"
  ${If} $0 == 1
    Push "${KEY}"
    Call un.RemoveEmptyKey
  ${EndIf}
!macroend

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
  ReadRegStr $Location SHCTX "${ENTRY}" "InstallLocation"
FunctionEnd

Section Uninstall
  !insertmacro Unregister "${CHROME_HOSTS}"
  !insertmacro Unregister "${EDGE_HOSTS}"
  !insertmacro Unregister "${CHROMIUM_HOSTS}"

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

  ; The deepest first.
  !insertmacro RemoveCreatedKey "${CHROME_HOSTS}"
  !insertmacro RemoveCreatedKey "Software\Google\Chrome"
  !insertmacro RemoveCreatedKey "Software\Google"
  !insertmacro RemoveCreatedKey "${EDGE_HOSTS}"
  !insertmacro RemoveCreatedKey "Software\Microsoft\Edge"
  !insertmacro RemoveCreatedKey "${CHROMIUM_HOSTS}"
  !insertmacro RemoveCreatedKey "Software\Chromium"
  DeleteRegKey SHCTX "${ENTRY}"
SectionEnd
