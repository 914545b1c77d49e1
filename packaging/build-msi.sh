#!/usr/bin/env bash
# Builds the Windows Installer package of one build tree with wixl (Debian's msitools), then sets
# in the database what wixl's WiX subset cannot express:
#   - the configuration files' components are NeverOverwrite and Permanent: the removal of the older
#     version in an upgrade leaves them, and the newer one keeps a file that is there (an
#     administrator's sentinel.conf, the values Sedrin set in the XML files); a removal that is no
#     upgrade deletes them through the package's RemoveConfiguration action;
#   - a removal removes the Logs directory when it is empty (the log files are kept); the clean-up
#     of what the watchdogs and Sedrin wrote is the package's RemoveConfiguration commit action;
#   - the older version is removed right after the watchdogs stopped and the configuration was
#     saved, before anything of the newer one is installed; the package's own actions get their
#     places in the sequence;
#   - the rollback actions are rollback actions (wixl makes an Execute="rollback" action immediate).
# It also writes the version file the package installs into the Configuration directory: the
# version's major.minor ("5.4" for 5.4.0), as the watchdog reads it.
#   build-msi.sh <output.msi> <version> <x86|x64> <programs dir> <Configuration dir> [<wxs>]
set -euo pipefail
out="$1"
version="$2"
platform="$3"
bin="$4"
conf="$5"
wxs="${6:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/vorlix.wxs}"

case "$platform" in
  x86) win64=0 ;;
  x64) win64=256 ;; # msidbComponentAttributes64bit
  *) echo "build-msi.sh: platform x86 or x64, not $platform" >&2; exit 2 ;;
esac
# msidbComponentAttributesNeverOverwrite + msidbComponentAttributesPermanent
kept=$((win64 + 128 + 16))

abs() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
out="$(abs "$out")"
wxs="$(abs "$wxs")"
# wixl takes the sources' paths relative to where it runs: it runs in / with the paths made so.
bin="$(abs "$bin")"
bin="${bin#/}"
conf="$(abs "$conf")"
conf="${conf#/}"
tmp="$out.tmp"
rm -f "$tmp"
files="$out.files"
rm -rf "$files"
mkdir -p "$files"
trap 'rm -rf "$files"' EXIT
IFS=. read -r major minor _ <<<"$version"
[ -n "$minor" ] || { echo "build-msi.sh: version major.minor[.patch], not $version" >&2; exit 2; }
printf '%s.%s\r\n' "$major" "$minor" >"$files/version"
(cd / && wixl -a "$platform" -D Version="$version" -D Platform="$platform" -D BinDir="$bin" -D ConfDir="$conf" \
  -D VersionFile="${files#/}/version" -o "$tmp" "$wxs") 2>"$tmp.log" ||
  { cat "$tmp.log" >&2; rm -f "$tmp" "$tmp.log"; exit 1; }
# wixl only warns of an attribute or element it does not know: here that is a fault of the source.
if [ -s "$tmp.log" ]; then cat "$tmp.log" >&2; rm -f "$tmp" "$tmp.log"; exit 1; fi
rm -f "$tmp.log"

queries=()
for component in SentinelConf VorlixXml LogXml SentinelXml; do
  queries+=("UPDATE \`Component\` SET \`Attributes\` = $kept WHERE \`Component\` = '$component'")
done
# LOGONSTART=0 leaves out the logon entry: the condition of its component (wixl knows no component
# condition). It is evaluated when the component is installed: at the first installation and at an
# upgrade, where the package sets LOGONSTART from what the older version did unless it is given.
queries+=("UPDATE \`Component\` SET \`Condition\` = 'LOGONSTART <> \"0\"' WHERE \`Component\` = 'LogonStart'")
# RemoveFile.InstallMode 2: on removal. No file name: the directory itself, once it is empty. The log
# files are not RemoveFile rows: those would also go when the older version is removed in an
# upgrade; the package's RemoveConfiguration deletes them at a removal that is no upgrade.
queries+=("INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`DirProperty\`, \`InstallMode\`) VALUES ('LogsFolder', 'Logs', 'LogsDir', 2)")
# No key is deleted whole: the package's values go with their component, and at a removal that is
# no upgrade RemoveConfiguration deletes what the watchdogs and Sedrin wrote, then the keys that are
# left empty (other programs of the suite may keep values there).
# msidbCustomActionTypeDll + Continue (64) + Rollback (256) + InScript (1024) + NoImpersonate (2048).
for action in RestoreWatchdogMarker UndoConfiguration; do
  queries+=("UPDATE \`CustomAction\` SET \`Type\` = $((1 + 64 + 256 + 1024 + 2048)) WHERE \`Action\` = '$action'")
done
# RemoveConfiguration is a commit action (512 instead of 256): it runs once the removal has
# succeeded, as nothing could bring back what it deletes; a failure of it is named in the log and
# fails nothing (64).
queries+=("UPDATE \`CustomAction\` SET \`Type\` = $((1 + 64 + 512 + 1024 + 2048)) WHERE \`Action\` = 'RemoveConfiguration'")
# The properties an administrator gives on the command line reach the installation's elevated part
# only when they are secure: otherwise, started by an administrator under UAC from a prompt that is
# not elevated, LOGONSTART=0 would be dropped there and the logon entry written all the same.
secure="$(msiinfo export "$tmp" Property | tr -d '\r' | awk -F'\t' '$1 == "SecureCustomProperties" { print $2 }')"
for name in LOGONSTART CHECKINTERVAL INSTALLDIR; do
  case ";$secure;" in *";$name;"*) ;; *) secure="${secure:+$secure;}$name" ;; esac
done
if msiinfo export "$tmp" Property | tr -d '\r' | awk -F'\t' '$1 == "SecureCustomProperties"' | grep -q .; then
  queries+=("UPDATE \`Property\` SET \`Value\` = '$secure' WHERE \`Property\` = 'SecureCustomProperties'")
else
  queries+=("INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('SecureCustomProperties', '$secure')")
fi
# The same version again (a rebuilt package) replaces the installed one instead of landing beside it:
# msidbUpgradeAttributesMigrateFeatures (1) + VersionMaxInclusive (512); wixl knows no
# AllowSameVersionUpgrades. Attributes is part of the table's key: the row is made again.
upgrade_code="$(msiinfo export "$tmp" Upgrade | tr -d '\r' | awk -F'\t' '$7 == "WIX_UPGRADE_DETECTED" { print $1 }')"
[ -n "$upgrade_code" ] || { echo "build-msi.sh: wixl made no upgrade row" >&2; rm -f "$tmp"; exit 1; }
queries+=("DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'")
queries+=("INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')")
# The immediate ones as wixl should make them: msidbCustomActionTypeDll alone (it adds NoImpersonate,
# which means nothing to an immediate action).
for action in SaveConfiguration RefuseDowngrade RefuseOtherPlatform FindInstalledRoot; do
  queries+=("UPDATE \`CustomAction\` SET \`Type\` = 1 WHERE \`Action\` = '$action'")
done
sequence() { queries+=("UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = $2 WHERE \`Action\` = '$1'"); }
# Right after FindRelatedProducts (25), before LaunchConditions (100).
sequence RefuseDowngrade 30
sequence RefuseOtherPlatform 32
# Before CostInitialize (800): INSTALLDIR is still empty unless the command line gave it.
sequence FindInstalledRoot 35
# After AppSearch (50), which found the older version's logon entry or none, and before CostFinalize
# (1000), where the components' conditions are evaluated.
sequence KeepLogonStartOff 51
sequence SetLogonStartDefault 52
# Immediate, before InstallInitialize (1500): it reads the files before the older version is
# removed (Wine runs that removal at once, in a nested msiexec, not in the script).
sequence SaveConfiguration 1410
# The older version is removed first thing in the script, before any action of this one writes to
# it (Windows refuses it later); that removal stops its own watchdogs, as every removal does.
# Wine: removing the older version after InstallFinalize deletes the product's whole upgrade code
# registration, the newer version's with it (a later downgrade is no longer seen).
sequence RemoveExistingProducts 1501
# Then the watchdogs stop (again, for an older version that did not stop them) before any file or
# value of this version goes in.
sequence SetStopWatchdogs 1510
sequence RestoreWatchdogMarker 1520
sequence StopWatchdogs 1530
# Before InstallFiles: a rollback runs it after the files are gone again.
sequence UndoConfiguration 1534
# After InstallFiles (4000): the saved configuration, the watchdog's root, then Sedrin on the files
# in place.
sequence RestoreConfiguration 4005
# After WriteRegistryValues (5000): the administrator's start-up settings over the package's.
sequence RestoreSettings 5010
sequence SetRunSedrinFirst 4010
sequence SetRunSedrinAgain 4020
sequence SetSetWatchdogRoot 4030
sequence SetWatchdogRoot 4040
sequence RunSedrin 4050
# After RemoveFolders (3600): the folders it leaves, emptied, go too.
sequence SetRemoveConfiguration 3610
sequence RemoveConfiguration 3620
# Its twin in the script, where rollback (and with it every commit action) is disabled.
sequence SetRemoveConfigurationNow 3630
sequence RemoveConfigurationNow 3640
# After WriteRegistryValues (5000), which wrote the markers' key, and the settings written back: the
# key's list, then the watchdogs may start again.
sequence SetSecureRecorderKey 5011
sequence SecureRecorderKey 5012
sequence SetResumeWatchdogs 5015
sequence ResumeWatchdogs 5020
for q in "${queries[@]}"; do
  msibuild "$tmp" -q "$q"
done
mv -f "$tmp" "$out"
