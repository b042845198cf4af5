#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made: unpacks it into a
# temporary root and runs what it holds from there (the version, Gannet, a
# publish of the demo site to the test server, where an installed copy keeps
# its files, the shell completion), validates the desktop entry, the AppStream
# metadata and the man pages, and, as root, installs and removes it with apt.
#
# Usage: scripts/check-package.sh [tarnwell_VERSION_ARCH.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
deb=${1:-$(ls -t tarnwell_*.deb 2>/dev/null | head -n 1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "no package: run scripts/package.sh first" >&2; exit 1; }
deb=$(realpath "$deb")

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
failures=0
check() {  # check "what" command...: runs the command, reports the outcome
  local what=$1; shift
  if "$@" >"$work/out" 2>&1; then
    echo "ok    $what"
  else
    echo "FAIL  $what"; sed 's/^/      /' "$work/out"
    failures=$((failures + 1))
  fi
}

version=$(dpkg-deb -f "$deb" Version)
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
export DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=
export -n LD_LIBRARY_PATH 2>/dev/null || true
unset LD_LIBRARY_PATH TARNWELL_HOME

expect_contents() {
  local path
  for path in usr/bin/tarnwell usr/bin/gannet usr/lib/*/tarnwell/libftp4w.so.1 \
      usr/lib/*/tarnwell/libtarnwell-windows.so \
      usr/share/applications/io.github.tarnwell.Tarnwell.desktop \
      usr/share/metainfo/io.github.tarnwell.Tarnwell.metainfo.xml \
      usr/share/icons/hicolor/scalable/apps/tarnwell.svg \
      usr/share/icons/hicolor/48x48/apps/tarnwell.png \
      usr/share/man/man1/tarnwell.1.gz usr/share/man/man1/gannet.1.gz \
      usr/share/bash-completion/completions/tarnwell; do
    compgen -G "$root/$path" >/dev/null || { echo "missing: $path"; return 1; }
  done
}
check "the package holds the programs, library, desktop files, man pages, completion" expect_contents

check "tarnwell --version shows $version" bash -c '[ "$("$1" --version)" = "tarnwell $2" ]' _ "$bin/tarnwell" "$version"
check "gannet --version shows $version" bash -c '[ "$("$1" --version)" = "gannet $2" ]' _ "$bin/gannet" "$version"
# The windows come from the private library directory; a terminal run loads
# no Qt at all.
windows_open() {
  local out status=0
  out=$(QT_QPA_PLATFORM=offscreen HOME="$work/windows-home" XDG_CONFIG_HOME= timeout 3 "$bin/tarnwell" 2>&1) || status=$?
  [ "$status" -eq 124 ] || { echo "ended with $status before 3 s: $out"; return 1; }
  ! ldd "$bin/tarnwell" | grep -q libQt6 || { echo "the program links Qt itself"; return 1; }
}
check "the unpacked program opens its windows (offscreen) and links no Qt itself" windows_open
check "gannet starts, loads its library and ends with bye" \
  bash -c 'out=$(printf "bye\n" | "$1") && grep -q "^FTP4W library" <<<"$out" && grep -q "ftp>bye" <<<"$out"' _ "$bin/gannet"

# An installed copy keeps its files in the user's configuration directory,
# even as root, for whom its own directory is writable.
home="$work/home"
mkdir -p "$home"
config_dir() {
  HOME="$home" XDG_CONFIG_HOME= "$bin/tarnwell" --edit "My Site" Host=127.0.0.1:1 >/dev/null &&
    HOME="$home" XDG_CONFIG_HOME= "$bin/tarnwell" --edit Other Host=127.0.0.1:1 >/dev/null &&
    [ -f "$home/.config/tarnwell/Trnwl.ini" ] && [ ! -e "$bin/Trnwl.ini" ]
}
check "profiles go to ~/.config/tarnwell, not beside the program" config_dir

completion() {
  HOME="$home" XDG_CONFIG_HOME= PATH="$bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    complete_line() {  # the words of the line, the last one being completed
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      COMPREPLY=(); _tarnwell tarnwell "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      printf "%s|" "${COMPREPLY[@]}"; echo
    }
    [ "$(complete_line tarnwell my)" = "My\\ Site|" ] || { echo "names: $(complete_line tarnwell my)"; exit 1; }
    [ "$(complete_line tarnwell "My\\ S")" = "My\\ Site|" ] || { echo "quoted: $(complete_line tarnwell "My\\ S")"; exit 1; }
    [ "$(complete_line tarnwell --ver)" = "--version|" ] || { echo "options: $(complete_line tarnwell --ver)"; exit 1; }
    [ "$(complete_line tarnwell --edit Other Pau)" = "PauseFor=|PauseAfter=|" ] || { echo "keys"; exit 1; }
  ' _ "$root/usr/share/bash-completion/completions/tarnwell"
}
check "bash completion: options, keys and quoted profile names" completion

check "publish the demo site with the unpacked programs" \
  env TARNWELL_DEMO_CLEANUP=1 bash "$repo/demo/publish-demo.sh" "$bin/tarnwell"

check "desktop entry is valid" desktop-file-validate "$root"/usr/share/applications/*.desktop
check "AppStream metadata is valid" appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml
man_pages() {
  local page warnings
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    zcat "$page" | groff -ww -z -man -Tutf8 2>&1 | tee "$work/groff"
    [ ! -s "$work/groff" ] || return 1
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page: $warnings"; return 1; }
  done
}
check "man pages format without warnings" man_pages

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  install_and_remove() {
    if dpkg-query -W -f='${Status}' tarnwell 2>/dev/null | grep -q 'install ok installed'; then
      echo "tarnwell is installed already; not touching it"; return 1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
    local files
    files=$(dpkg-query -L tarnwell | while read -r f; do [ -f "$f" ] && echo "$f"; done)
    [ "$(/usr/bin/tarnwell --version)" = "tarnwell $version" ] || { echo "installed --version"; return 1; }
    man -w tarnwell >/dev/null && man -w gannet >/dev/null || { echo "man tarnwell not found"; return 1; }
    grep -q '^Exec=tarnwell$' /usr/share/applications/io.github.tarnwell.Tarnwell.desktop
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tarnwell >/dev/null
    local left
    left=$(for f in $files; do [ -e "$f" ] && echo "$f"; done)
    [ -z "$left" ] || { echo "left behind: $left"; return 1; }
    ! dpkg-query -W -f='${Status}' tarnwell 2>/dev/null | grep -q 'installed'
  }
  check "apt install ./$(basename "$deb"), run, apt remove leaves nothing" install_and_remove
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "The package $(basename "$deb") passed its checks."
