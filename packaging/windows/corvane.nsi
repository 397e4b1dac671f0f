; Per-user installer of the Windows program: no administrator rights, everything under the
; user's own folders and registry hive. makensis gets the inputs as defines:
;   VERSION  the program's version, e.g. 0.1.0
;   EXE      the built corvane.exe
;   LOADER   the WebView2Loader.dll that ships beside it
;   ICON     the program's icon as an .ico file
;   IMAGE    the welcome and finish pages' picture, a 164x314 BMP made from the logo
;   SIGN     optional: a command that signs a program in place, for the uninstaller
;   OUTFILE  where to write the installer
; /SERVER=https://host[:port] sets this user's ServiceOrigin policy, the clinic's own record
; service; the program checks the value when it starts.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define PRODUCT "Corvane"
!define TITLE "Corvane 中醫病歷助理"
!define PUBLISHER "Corvane Health Ltd."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define POLICY_KEY "Software\Policies\${PRODUCT}"
; The Evergreen WebView2 runtime registers its version under this client key.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; The end-user download page of the Evergreen runtime, the one the program names too (the
; path is from this folder, where makensis works).
!define /file WEBVIEW2_DOWNLOAD "../../desktop/shell/platform/win32/webview2-runtime-download.url"

Name "${TITLE}"
Caption "${TITLE} ${VERSION} 安裝程式"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PUBLISHER}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} 安裝程式"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${PUBLISHER}"

!ifdef SIGN
  ; The uninstaller is written out during the build: it is signed before it goes in.
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${IMAGE}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${IMAGE}"

!define MUI_WELCOMEPAGE_TITLE "歡迎安裝 ${TITLE}"
!define MUI_WELCOMEPAGE_TEXT "${TITLE} ${VERSION} 會安裝在您自己的帳號下，不需要系統管理員權限，也不影響這台電腦的其他使用者。$\r$\n$\r$\n按「下一步」開始安裝。"
!insertmacro MUI_PAGE_WELCOME
Page custom ServerPageCreate ServerPageLeave
; The stock headers put a space before the full stop and speak of "the computer"; these speak of
; this per-user install.
!define MUI_PAGE_HEADER_TEXT "正在安裝"
!define MUI_PAGE_HEADER_SUBTEXT "正在安裝 ${TITLE}，請稍候。"
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "安裝完成"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "${TITLE}已安裝完成。"
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "安裝已中止"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "${TITLE}沒有安裝完成。"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${TITLE}已安裝完成"
!define MUI_FINISHPAGE_TEXT "可以從「開始」功能表開啟 ${TITLE}。$\r$\n$\r$\n按「完成」關閉安裝程式。"
!define MUI_FINISHPAGE_RUN "$INSTDIR\corvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "立即開啟 ${TITLE}"
; The desktop shortcut: on by default, since a doctor starts the program many times a day.
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "在桌面建立捷徑"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION CreateDesktopShortcut
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_HEADER_TEXT "解除安裝 ${TITLE}"
!define MUI_PAGE_HEADER_SUBTEXT "從您的帳號移除 ${TITLE}。"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${TITLE}將從下列資料夾移除。您的設定與登入資料會保留，重新安裝後即可沿用。"
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "程式資料夾："
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_HEADER_TEXT "正在解除安裝"
!define MUI_PAGE_HEADER_SUBTEXT "正在移除 ${TITLE}，請稍候。"
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "解除安裝完成"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "${TITLE}已從您的帳號移除。"
; Modern UI clears the finish header after its page but not the abort header.
!undef MUI_INSTFILESPAGE_ABORTHEADER_TEXT
!undef MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "解除安裝已中止"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "${TITLE}沒有完全移除。"
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "TradChinese"

; The runtime counts as installed when either the machine-wide or the per-user client key
; carries a version; "0.0.0.0" is what an uninstalled runtime leaves behind.
Function WebView2RuntimeVersion
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

; Installing goes on either way: the program is ready once the runtime arrives. A silent
; install never asks.
; The clinic's own record service, from /SERVER= or the page that asks for it; "" for ours.
Var ServiceOrigin
Var ServerField

Function .onInit
  Call ServerOption
  StrCpy $ServiceOrigin $0
  Call WebView2RuntimeVersion
  ${If} $0 == ""
    MessageBox MB_YESNO|MB_ICONINFORMATION \
      "${TITLE}需要 Microsoft Edge WebView2 執行階段才能顯示畫面，這台電腦尚未安裝。$\r$\n$\r$\n\
請從 Microsoft 的下載頁面取得「Evergreen 執行階段」並安裝，之後即可開啟 ${TITLE}。$\r$\n$\r$\n\
要現在開啟 Microsoft 的下載頁面嗎？" \
      /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    done:
  ${EndIf}
FunctionEnd

; The program checks the address fully when it starts; here only the scheme is, so a typo is
; caught while the IT person is still at the installer.
Function ServerPageCreate
  !insertmacro MUI_HEADER_TEXT "診所自有的病歷伺服器" "由診所自行架設病歷服務時才需要填寫"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "若診所自行架設 Corvane 病歷服務，請填入它的位址，例如 https://records.example-clinic.tw:8443。$\r$\n使用 Corvane 雲端服務請留空。"
  Pop $0
  ${NSD_CreateText} 0 48u 100% 13u "$ServiceOrigin"
  Pop $ServerField
  ${NSD_SetFocus} $ServerField
  nsDialogs::Show
FunctionEnd

Function ServerPageLeave
  ${NSD_GetText} $ServerField $ServiceOrigin
  StrCpy $0 $ServiceOrigin 8
  ${If} $ServiceOrigin != ""
  ${AndIf} $0 != "https://"
    MessageBox MB_OK|MB_ICONEXCLAMATION "伺服器位址要以 https:// 開頭，例如 https://records.example-clinic.tw:8443。"
    Abort
  ${EndIf}
FunctionEnd

; The program cannot start before the runtime is there: no offer to start it until then.
Function FinishShow
  Call WebView2RuntimeVersion
  ${If} $0 == ""
    ${NSD_Uncheck} $mui.FinishPage.Run
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

Function CreateDesktopShortcut
  SetShellVarContext current
  CreateShortcut "$DESKTOP\${TITLE}.lnk" "$INSTDIR\corvane.exe" "" "$INSTDIR\corvane.exe" 0 \
    SW_SHOWNORMAL "" "${TITLE}"
FunctionEnd

; $0: the value of /SERVER= up to the next space or quote, or "". GetOptions would stop at the
; address's first "/".
Function ServerOption
  ${GetParameters} $R0
  StrCpy $0 ""
  StrLen $R1 $R0
  ${For} $R2 0 $R1
    StrCpy $R3 $R0 8 $R2
    ${If} $R3 == "/SERVER="
      IntOp $R2 $R2 + 8
      StrCpy $0 $R0 "" $R2
      StrLen $R4 $0
      ${For} $R5 0 $R4
        StrCpy $R6 $0 1 $R5
        ${If} $R6 == " "
        ${OrIf} $R6 == '"'
          StrCpy $0 $0 $R5
          ${Break}
        ${EndIf}
      ${Next}
      ${Break}
    ${EndIf}
  ${Next}
FunctionEnd

Section "${PRODUCT}" SectionProgram
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=corvane.exe" "${EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\corvane.exe" "" "$INSTDIR\corvane.exe" 0 \
    SW_SHOWNORMAL "" "${TITLE}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvane.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SectionProgram} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${If} $ServiceOrigin != ""
    WriteRegStr HKCU "${POLICY_KEY}" "ServiceOrigin" $ServiceOrigin
  ${EndIf}
SectionEnd

; The web view's profile (%LOCALAPPDATA%\app.corvane.desktop) holds the doctor's settings and
; sign-in; it stays, so a reinstall picks them up again.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  Delete "$DESKTOP\${TITLE}.lnk"
  Delete "$INSTDIR\corvane.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${POLICY_KEY}" "ServiceOrigin"
  DeleteRegKey /ifempty HKCU "${POLICY_KEY}"
SectionEnd
