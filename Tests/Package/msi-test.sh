#!/usr/bin/env bash
# The Windows Installer package of one build tree, installed for real under Wine in a fresh prefix
# of its own (the 32-bit package in the WoW64 mode, the 64-bit one in the 64-bit mode):
#   1. a check interval that does not fit its type: Sedrin fails, its status and message are in
#      the installer log, and the installation is rolled back;
#   2. a lower version installed: files (the version file with that version), registry values,
#      the markers' key's access list (Users may query and set its values, nothing more) and none
#      for Users on the key above, logon entry, Sedrin's status value and the XML files it edited,
#      the watchdog's root;
#   3. the logon entry's command line started: the watchdog starts an application; sentinel.conf
#      and start-up settings edited; the upgrade into another folder (INSTALLDIR): refused before
#      anything changes, with both folders in its message; then the upgrade to this version, with
#      the watchdog running: it is stopped, the edit and Sedrin's values are kept, the version file
#      replaced, the key's list set again, the log says when the watchdogs start again, one product
#      is left;
#   3b. the other platform's package (built from the same programs): refused with its message,
#      nothing changed;
#   4. the lower version again: refused with the downgrade message;
#   5. the logon entry's command line started again;
#   6. the removal: the running watchdog stopped first, then nothing of the package left but the
#      log files;
#   7. an installation into a folder of the administrator's choice without the logon entry
#      (LOGONSTART=0), then a rebuilt package of the same version without INSTALLDIR or LOGONSTART:
#      it replaces the installed one in that folder, still without the logon entry; a repair given
#      another folder is refused, nothing changed; the removal given that folder written another
#      way removes it there.
#   msi-test.sh <build dir> <version> <work dir> <wine-run.sh> <x86|x64> <package>
set -Eeuo pipefail
tree="$(cd "$1" && pwd)"
version="$2"
mkdir -p "$3"
work="$(cd "$3" && pwd)"
wine_run="$4"
platform="$5"

if ! cmake --build "$tree" --target msi LogonStart KeySecurity >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  exit 1
fi
msi="$6"
if [ "$platform" = x64 ]; then
  root='C:\Program Files\Vorlix\' view=() drive_root="Program Files/Vorlix"
  bits=64 other=x86 other_view=(/reg:32) platform_name=64-bit other_name=32-bit
else
  root='C:\Program Files (x86)\Vorlix\' view=(/reg:32) drive_root="Program Files (x86)/Vorlix"
  bits=32 other=x64 other_view=(/reg:64) platform_name=32-bit other_name=64-bit
fi
IFS=. read -r major minor patch <<<"$version"
lower_version="$major.$((minor - 1)).$patch"
lower="$work/Vorlix-$lower_version.msi"
"$(dirname "$0")/../../packaging/build-msi.sh" "$lower" "$lower_version" "$platform" "$tree/bin" \
  "$(cd "$(dirname "$0")/../../examples/installation/Configuration" && pwd)"
# The other platform's package of this version, from the same programs: it is refused before any
# of them matters.
other_msi="$work/Vorlix-$version-$other.msi"
"$(dirname "$0")/../../packaging/build-msi.sh" "$other_msi" "$version" "$other" "$tree/bin" \
  "$(cd "$(dirname "$0")/../../examples/installation/Configuration" && pwd)"

export VORLIX_WINEPREFIX="$work/prefix"
"$wine_run" --stop
rm -rf "$VORLIX_WINEPREFIX"
trap '"$wine_run" --stop' EXIT
# A command that fails outside a check ends the test: it says which.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (exit code $?)"' ERR
"$wine_run" --start
installed="$VORLIX_WINEPREFIX/drive_c/$drive_root"

winepath_of() { echo "Z:${1//\//\\}"; }
fail=0
problem() { echo "FAIL: $*"; fail=1; }
# msiexec <log name> <arguments>: the exit code; the log is kept in the work directory as text.
msiexec() {
  local log="$work/$1.log" code=0
  shift
  "$wine_run" msiexec "$@" /qn /l*v "$(winepath_of "$log")" || code=$?
  tr -d '\r' <"$log" >"$log.txt"
  return "$code"
}
# Wine hands the Windows exit code to the shell cut to its low byte: 1603 arrives as 67.
expect_code() { # step, expected Windows exit code, actual
  [ "$(($2 % 256))" = "$3" ] || problem "$1: msiexec exit code $3, expected $2"
}
# Wine's reg prints its "Unable to find" on the standard output, with exit code 1.
query() { local out; if out="$("$wine_run" reg query "$@" 2>/dev/null)"; then tr -d '\r' <<<"$out" | sed '/^$/d'; fi; }
has_line() { # step, log file, text
  grep -qF -- "$3" "$2" || problem "$1: no \"$3\" in $(basename "$2")"
}
file_has() { # step, file, text
  if [ ! -f "$2" ]; then problem "$1: no file $2"; return; fi
  grep -qF -- "$3" "$2" || problem "$1: $(basename "$2") lacks \"$3\""
}
nothing_left() { # step, files that may stay (relative, sorted; the log files stay on purpose)
  local left
  left="$( [ -d "$installed" ] && (cd "$installed" && find . -type f -not -path './Logs/*' | sed 's|^\./||' | LC_ALL=C sort) || true)"
  [ "$left" = "$2" ] || { problem "$1: files left in $installed:"; echo "$left"; }
  [ -z "$(query 'HKLM\SOFTWARE\Vorlix' "${view[@]}")" ] || problem "$1: HKLM\\SOFTWARE\\Vorlix is left"
  [ -z "$(query 'HKCR\Vorlix_Installation')" ] || problem "$1: HKCR\\Vorlix_Installation is left"
  [ -z "$(query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v VorlixSentinel "${view[@]}")" ] ||
    problem "$1: the logon entry is left"
}

# The versions of the installed products named Vorlix, each followed by a blank (Wine's reg has no
# /f: every Uninstall entry is looked at, in the registry view given, the package's by default).
installed_versions() {
  local entry values products="" in_view=("$@")
  [ "$#" -gt 0 ] || in_view=("${view[@]}")
  while read -r entry; do
    values="$(query "$entry" "${in_view[@]}")"
    if grep -qE '^ +DisplayName +REG_SZ +Vorlix$' <<<"$values"; then
      products+="$(sed -nE 's/^ +DisplayVersion +REG_SZ +//p' <<<"$values") "
    fi
  done < <(query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' "${in_view[@]}" | grep -F "\\Uninstall\\")
  echo "$products"
}

# The owner and access list of a key under HKLM in the package's view, one line each (KeySecurity.cpp).
key_security() { "$wine_run" "$tree/bin/KeySecurity.exe" "$bits" "$1" | tr -d '\r'; }
# The markers' key: owner Administrators, a protected list, SYSTEM and Administrators full control
# (passed on to subkeys), Users query and set values (0x3) on the key alone, nobody else anything.
# The key above, with the start-up settings: no write right for Users, Everyone, Authenticated
# Users or Interactive (set value 0x2, create subkey 0x4, DELETE, WRITE_DAC, WRITE_OWNER, generic
# write or all).
expected_recorder="owner S-1-5-32-544
protected yes
allow S-1-5-18 0x000f003f 0x02
allow S-1-5-32-544 0x000f003f 0x02
allow S-1-5-32-545 0x00000003 0x00"
check_key_lists() { # step
  local lists kind sid mask
  lists="$(key_security 'SOFTWARE\Vorlix\Resources\Recorder')"
  [ "$(tail -n +2 <<<"$lists")" = "$expected_recorder" ] ||
    { problem "$1: the markers' key's list is:"; echo "$lists"; }
  lists="$(key_security 'SOFTWARE\Vorlix\Resources')"
  grep -q '^owner ' <<<"$lists" || { problem "$1: cannot read the list of Resources: $lists"; return; }
  ! grep -qx 'no list' <<<"$lists" || problem "$1: Resources has no list: everyone may change it"
  while read -r kind sid mask _; do
    case "$sid" in S-1-5-32-545 | S-1-1-0 | S-1-5-11 | S-1-5-4) ;; *) continue ;; esac
    if [ "$kind" = allow ] && (((mask & 0x500D0006) != 0)); then problem "$1: Resources grants $sid $mask"; fi
  done < <(grep -E '^(allow|deny) ' <<<"$lists")
}
# The version file: major.minor of the version, CR LF.
check_version_file() { # step, version
  local IFS=. major minor rest
  read -r major minor rest <<<"$2"
  [ "$(cat "$installed/Configuration/version" 2>/dev/null)" = "$major.$minor"$'\r' ] ||
    problem "$1: the version file holds \"$(cat -A "$installed/Configuration/version" 2>&1)\", not $major.$minor"
}
# What an installation that changes nothing leaves as it was: the installed files and their
# contents, the product's keys and the logon entry in both views, the installed products.
state() {
  (cd "$installed" && find . -type f -not -path './Logs/*' -exec md5sum {} + | LC_ALL=C sort)
  for v in "${view[*]}" "${other_view[*]}"; do
    # shellcheck disable=SC2086 # an empty view is no argument
    query 'HKLM\SOFTWARE\Vorlix' /s $v
    # shellcheck disable=SC2086
    query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v VorlixSentinel $v
    # shellcheck disable=SC2086
    echo "products: $(installed_versions $v)"
  done
  query 'HKCR\Vorlix_Installation'
  key_security 'SOFTWARE\Vorlix\Resources\Recorder'
}

# The command line's properties reach the installation's elevated part (under UAC, only secure
# ones do).
secure="$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "SecureCustomProperties" { print $2 }')"
for name in LOGONSTART CHECKINTERVAL INSTALLDIR; do
  case ";$secure;" in *";$name;"*) ;; *) problem "package: $name is not among the secure properties ($secure)" ;; esac
done

# 1. Refused by Sedrin, rolled back.
code=0; msiexec refused /i "$(winepath_of "$msi")" CHECKINTERVAL=P-bogus || code=$?
expect_code refused 1603 "$code"
has_line refused "$work/refused.log.txt" 'Sedrin: ERROR:'
has_line refused "$work/refused.log.txt" 'Sedrin: status 11'
has_line refused "$work/refused.log.txt" 'Sedrin failed with status 11: the installation is rolled back.'
nothing_left refused ""

# 2. The lower version, with a check interval of its own.
code=0; msiexec lower /i "$(winepath_of "$lower")" CHECKINTERVAL=PT10S || code=$?
expect_code lower 0 "$code"
expected_files="Configuration/Components/log.xml
Configuration/Components/sentinel.xml
Configuration/LogMessages/configuration.mess
Configuration/LogMessages/sentinel.mess
Configuration/Vorlix.xml
Configuration/sentinel.conf
Configuration/version
bin/Sedrin.exe
bin/VorlixSentinel.exe
tools/MailSlotPeer.exe
tools/ReferenceApp.exe
tools/SentinelControl.exe"
files="$(cd "$installed" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort || true)"
[ "$files" = "$expected_files" ] || { problem "lower: installed files differ:"; diff <(echo "$expected_files") <(echo "$files") || true; }
[ -d "$installed/Logs" ] || problem "lower: no Logs directory"
resources="$(query 'HKLM\SOFTWARE\Vorlix\Resources' "${view[@]}")"
for line in "ConfigurationDir    REG_SZ    ${root}Configuration\\" "StartupLogDir    REG_SZ    ${root}Logs\\" \
  'StartupDebugLevel    REG_DWORD    0x1' 'LogFileRotationScheme    REG_SZ    init,size' 'SentinelMarker    REG_DWORD    0x1'; do
  grep -qF -- "$line" <<<"$resources" || problem "lower: HKLM\\SOFTWARE\\Vorlix\\Resources lacks \"$line\""
done
grep -qF 'SentinelMarker    REG_DWORD    0x1' <<<"$(query 'HKLM\SOFTWARE\Vorlix\Resources\Recorder' "${view[@]}")" ||
  problem "lower: no SentinelMarker 1 under Resources\\Recorder"
check_key_lists lower
has_line lower "$work/lower.log.txt" "Markers' key: HKEY_LOCAL_MACHINE\SOFTWARE\Vorlix\Resources\Recorder ($bits-bit view) holds"
check_version_file lower "$lower_version"
installation="$(query 'HKCR\Vorlix_Installation')"
grep -qF "VORLIXROOT    REG_SZ    $root" <<<"$installation" || problem "lower: VORLIXROOT is not $root"
grep -qF 'SEDRIN_STATUS    REG_SZ    0' <<<"$installation" || problem "lower: SEDRIN_STATUS is not 0"
run="$(query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v VorlixSentinel "${view[@]}")"
grep -qF "VorlixSentinel    REG_SZ    \"${root}bin\\VorlixSentinel.exe\"" <<<"$run" || problem "lower: logon entry is $run"
has_line lower "$work/lower.log.txt" "Sedrin: running \"${root}bin\\Sedrin.exe\" -q -v 2 -r \"$root\" -c \"sentinel.checkInterval=PT10S\""
has_line lower "$work/lower.log.txt" "Sedrin: NOTICE: Set root = \"$root\"."
has_line lower "$work/lower.log.txt" 'Sedrin: status 0'
file_has lower "$installed/Configuration/Vorlix.xml" "<Value type=\"directory\">$root</Value>"
file_has lower "$installed/Configuration/Components/sentinel.xml" '<Value type="timespan">PT10S</Value>'
conf_root="${root%\\}"
file_has lower "$installed/Configuration/sentinel.conf" "root(DirName) = \"${conf_root//\\/\\\\}\" {}"

# 3. The logon, with two copies of the reference application as the example's applications; an
# administrator's edit of sentinel.conf; then the upgrade, with the watchdog running.
for app in recorder:Recorder collector:Collector; do
  cp "$installed/tools/ReferenceApp.exe" "$installed/bin/${app%%:*}.exe"
  printf 'id=%s\r\n' "${app#*:}" >"$installed/bin/${app%%:*}.settings"
done
if ! "$wine_run" "$tree/bin/LogonStart.exe" recorder.exe; then
  problem "lower: the watchdog did not start its application"
fi
# The administrator's start-up settings too.
"$wine_run" reg add 'HKLM\SOFTWARE\Vorlix\Resources' /v StartupDebugLevel /t REG_DWORD /d 4 /f "${view[@]}" >/dev/null
"$wine_run" reg add 'HKLM\SOFTWARE\Vorlix\Resources' /v LogFileRotationScheme /t REG_EXPAND_SZ /d size /f "${view[@]}" >/dev/null
# (A change of the size too: an installer may take a file of the package's size for its own.)
sed -i 's/severity(String) = WARNING {}/severity(String) = ERROR {}/' "$installed/Configuration/sentinel.conf"
file_has edit "$installed/Configuration/sentinel.conf" 'severity(String) = ERROR {}'
# 3a. The upgrade given another folder: refused before the configuration is read, the watchdogs
# are told to stop or the older version is removed. Everything stays as it was, the edits above
# and the lower version included, and the other folder is not made.
moved_root='C:\Vorlix Moved\'
before="$(state)"
code=0; msiexec moved /i "$(winepath_of "$msi")" "INSTALLDIR=$moved_root" || code=$?
expect_code moved 1603 "$code"
has_line moved "$work/moved.log.txt" "Vorlix is installed in $root and cannot move to $moved_root (INSTALLDIR): nothing was changed."
! grep -E 'Action start [0-9:]+: (SaveConfiguration|InstallInitialize)\.' "$work/moved.log.txt" ||
  problem "moved: the installation went on after the refusal"
after="$(state)"
[ "$after" = "$before" ] || { problem "moved: the refused upgrade changed:"; diff <(echo "$before") <(echo "$after") || true; }
[ ! -e "$VORLIX_WINEPREFIX/drive_c/Vorlix Moved" ] || problem "moved: the other folder was made"
# The same with the watchdog program gone (the installer then cannot say where it is installed):
# the installed root is the product's install location, and the move is refused all the same.
mv "$installed/bin/VorlixSentinel.exe" "$installed/bin/VorlixSentinel.exe.away"
code=0; msiexec moved-lost /i "$(winepath_of "$msi")" "INSTALLDIR=$moved_root" || code=$?
mv "$installed/bin/VorlixSentinel.exe.away" "$installed/bin/VorlixSentinel.exe"
expect_code moved-lost 1603 "$code"
# Windows knows the install location the package records; Wine's installer answers none, and the
# move is refused as one that cannot be judged.
grep -qF -e "Vorlix is installed in $root and cannot move to $moved_root" \
  -e "location): INSTALLDIR $moved_root is refused, nothing was changed." \
  "$work/moved-lost.log.txt" || problem "moved-lost: no refusal of the move in moved-lost.log.txt"
after="$(state)"
[ "$after" = "$before" ] || { problem "moved-lost: the refused upgrade changed:"; diff <(echo "$before") <(echo "$after") || true; }
[ ! -e "$VORLIX_WINEPREFIX/drive_c/Vorlix Moved" ] || problem "moved-lost: the other folder was made"
code=0; msiexec upgrade /i "$(winepath_of "$msi")" || code=$?
expect_code upgrade 0 "$code"
has_line upgrade "$work/upgrade.log.txt" "No watchdog of ${root}bin\\ runs."
file_has upgrade "$installed/Configuration/sentinel.conf" 'severity(String) = ERROR {}'
file_has upgrade "$installed/Configuration/sentinel.conf" "root(DirName) = \"${conf_root//\\/\\\\}\" {}"
file_has upgrade "$installed/Configuration/Components/sentinel.xml" '<Value type="timespan">PT10S</Value>'
file_has upgrade "$installed/Configuration/Vorlix.xml" "<Value type=\"directory\">$root</Value>"
has_line upgrade "$work/upgrade.log.txt" "Sedrin: running \"${root}bin\\Sedrin.exe\" -q -v 2 -r \"$root\""
has_line upgrade "$work/upgrade.log.txt" 'Sedrin: status 0'
grep -qF 'SEDRIN_STATUS    REG_SZ    0' <<<"$(query 'HKCR\Vorlix_Installation')" || problem "upgrade: SEDRIN_STATUS is not 0"
check_version_file upgrade "$version"
check_key_lists upgrade
has_line upgrade "$work/upgrade.log.txt" "The watchdogs stopped for this installation start again at each user's next logon; a user may start his own at once with ${root}bin\VorlixSentinel.exe."
resources="$(query 'HKLM\SOFTWARE\Vorlix\Resources' "${view[@]}")"
for line in 'SentinelMarker    REG_DWORD    0x1' 'StartupDebugLevel    REG_DWORD    0x4' 'LogFileRotationScheme    REG_EXPAND_SZ    size'; do
  grep -qF -- "$line" <<<"$resources" || problem "upgrade: HKLM\\SOFTWARE\\Vorlix\\Resources lacks \"$line\""
done
# One product named Vorlix left, of this version (Wine's reg has no /f: every entry is looked at).
products="$(installed_versions)"
[ "$products" = "$version " ] || problem "upgrade: installed versions of Vorlix are: $products"

# 3b. The other platform's package beside this one.
before="$(state)"
code=0; msiexec other /i "$(winepath_of "$other_msi")" || code=$?
expect_code other 1603 "$code"
has_line other "$work/other.log.txt" "The $platform_name Vorlix package (version $version) is installed on this machine: remove it before installing the $other_name one."
after="$(state)"
[ "$after" = "$before" ] || { problem "other: the refused package changed:"; diff <(echo "$before") <(echo "$after") || true; }

# 4. The lower version over this one.
code=0; msiexec downgrade /i "$(winepath_of "$lower")" || code=$?
expect_code downgrade 1603 "$code"
has_line downgrade "$work/downgrade.log.txt" 'A newer version of Vorlix is already installed'

# 5. The logon with the upgraded programs.
code=0; "$wine_run" "$tree/bin/LogonStart.exe" recorder.exe || code=$?
[ "$code" = 0 ] || problem "logon: the watchdog did not start its application (exit code $code)"

# 6. The removal, with the watchdog running.
code=0; msiexec remove /x "$(winepath_of "$msi")" || code=$?
expect_code remove 0 "$code"
has_line remove "$work/remove.log.txt" 'SentinelMarker" = 2'
has_line remove "$work/remove.log.txt" "No watchdog of ${root}bin\\ runs."
nothing_left remove "bin/collector.exe
bin/collector.settings
bin/recorder.exe
bin/recorder.settings"
ls "$installed/Logs/"*.log >/dev/null 2>&1 || problem "remove: the watchdog's log files are gone"
has_line remove "$work/remove.log.txt" 'Removed HKEY_LOCAL_MACHINE\SOFTWARE\Vorlix'

# 7. A folder of the administrator's choice (a blank and a hyphen in it), then a rebuilt package of
# the same version (another product code) without INSTALLDIR.
rebuilt="$work/Vorlix-$version-rebuilt.msi"
"$(dirname "$0")/../../packaging/build-msi.sh" "$rebuilt" "$version" "$platform" "$tree/bin" \
  "$(cd "$(dirname "$0")/../../examples/installation/Configuration" && pwd)"
# A root recorded by an installation by hand elsewhere, and a value of another program beside it,
# neither of them the package's: left alone.
root='C:\Vorlix Apps\Site-1\' installed="$VORLIX_WINEPREFIX/drive_c/Vorlix Apps/Site-1"
mkdir -p "$VORLIX_WINEPREFIX/drive_c/Tools/Vorlix/Configuration"
echo by-hand >"$VORLIX_WINEPREFIX/drive_c/Tools/Vorlix/Configuration/sentinel.conf"
"$wine_run" reg add 'HKCR\Vorlix_Installation' /v VORLIXROOT /d 'C:\Tools\Vorlix' /f >/dev/null
"$wine_run" reg add 'HKCR\Vorlix_Installation' /v Other /d kept /f >/dev/null
code=0; msiexec chosen /i "$(winepath_of "$msi")" "INSTALLDIR=$root" CHECKINTERVAL=PT7S LOGONSTART=0 || code=$?
expect_code chosen 0 "$code"
has_line chosen "$work/chosen.log.txt" "Sedrin: running \"${root}bin\\Sedrin.exe\""
file_has chosen "$installed/Configuration/Components/sentinel.xml" '<Value type="timespan">PT7S</Value>'
[ -f "$installed/bin/VorlixSentinel.exe" ] || problem "chosen: no watchdog program"
[ -z "$(query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v VorlixSentinel "${view[@]}")" ] ||
  problem "chosen: a logon entry with LOGONSTART=0"
code=0; msiexec same /i "$(winepath_of "$rebuilt")" || code=$?
expect_code same 0 "$code"
has_line same "$work/same.log.txt" "Sedrin: running \"${root}bin\\Sedrin.exe\" -q -v 2 -r \"$root\""
file_has same "$installed/Configuration/Components/sentinel.xml" '<Value type="timespan">PT7S</Value>'
[ -z "$(query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v VorlixSentinel "${view[@]}")" ] ||
  problem "same: the upgrade wrote the logon entry the installed version had left out"
has_line same "$work/same.log.txt" "The watchdogs stopped for this installation do not start again by themselves (no logon entry, LOGONSTART=0): each user starts his own with ${root}bin\VorlixSentinel.exe."
[ ! -e "$VORLIX_WINEPREFIX/drive_c/$drive_root/bin/VorlixSentinel.exe" ] || problem "same: installed into $drive_root"
products="$(installed_versions)"
[ "$products" = "$version " ] || problem "same: installed versions of Vorlix are: $products"
# A repair given another folder: refused, nothing changed; the message names the folder as
# Windows reads it, without the prefix of a long path.
before="$(state)"
code=0; msiexec repair-moved /i "$(winepath_of "$rebuilt")" REINSTALL=ALL REINSTALLMODE=omus "INSTALLDIR=\\\\?\\${moved_root%\\}" || code=$?
expect_code repair-moved 1603 "$code"
has_line repair-moved "$work/repair-moved.log.txt" "Vorlix is installed in $root and cannot move to $moved_root (INSTALLDIR): nothing was changed."
after="$(state)"
[ "$after" = "$before" ] || { problem "repair-moved: the refused repair changed:"; diff <(echo "$before") <(echo "$after") || true; }
# A read-only configuration file is removed all the same.
"$wine_run" cmd /c attrib +r "$root"'Configuration\sentinel.conf' >/dev/null
# The removal given the installed folder in other letters, with slashes and without the final
# separator: the same folder, removed as the installed one (the checks below).
written='c:/vorlix apps//SITE-1'
code=0; msiexec chosen-remove /x "$(winepath_of "$rebuilt")" "INSTALLDIR=$written" || code=$?
expect_code chosen-remove 0 "$code"
has_line chosen-remove "$work/chosen-remove.log.txt" "Installed root: $root ("
has_line chosen-remove "$work/chosen-remove.log.txt" "; INSTALLDIR $written names it too)"
file_has chosen-remove "$VORLIX_WINEPREFIX/drive_c/Tools/Vorlix/Configuration/sentinel.conf" by-hand
installation="$(query 'HKCR\Vorlix_Installation')"
grep -qF 'Other    REG_SZ    kept' <<<"$installation" || problem "chosen-remove: another program's value is gone"
! grep -qF VORLIXROOT <<<"$installation" || problem "chosen-remove: VORLIXROOT is left"
"$wine_run" reg delete 'HKCR\Vorlix_Installation' /f >/dev/null
nothing_left chosen-remove ""

[ "$fail" -eq 0 ] && echo "package $msi: refused, installed, moving upgrade refused, upgraded, other platform and downgrade refused, started at logon, removed, installed without the logon entry, moving repair refused and removed again as expected"
exit "$fail"
