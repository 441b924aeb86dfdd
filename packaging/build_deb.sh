#!/usr/bin/env bash
# Builds the Debian package BUILD/qel_VERSION_ARCH.deb from a build tree (qel and qel.exe built):
#   packaging/build_deb.sh SOURCE_DIR BUILD_DIR VERSION
# The web door is build/qel-web with the page's files; xterm.js comes from its npm package,
# installed here as package-lock.json pins it. Nothing of node is in the package.
# Run by `cmake --build build --target deb`.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 SOURCE_DIR BUILD_DIR VERSION" >&2
  exit 2
fi
src=$(realpath "$1")
build=$(realpath "$2")
version=$3
here="$src/packaging"
arch=$(dpkg --print-architecture)
stage="$build/deb/qel_${version}_$arch"
out="$build/qel_${version}_$arch.deb"

for file in "$build/qel" "$build/qel.exe" "$build/qel-web" "$build/qel-proxy-receiver" "$build/qel-telnet"; do
  [ -x "$file" ] || { echo "$0: $file is missing (build first)" >&2; exit 1; }
done

rm -rf "$stage"
lib="$stage/usr/lib/qel"
install -d "$lib/ssh" "$lib/web" "$stage/usr/bin" "$stage/lib/systemd/system" \
  "$stage/etc/default" "$stage/etc/pam.d" "$stage/usr/share/doc/qel" "$stage/DEBIAN"

install -m 0755 "$build/qel.exe" "$lib/qel.exe"
install -m 0755 -s "$build/qel" "$lib/qel"
install -m 0755 -s "$build/qel-web" "$lib/qel-web"
# The mail notifier, where the build has one: the runner finds it beside itself by its bare name.
if [ -x "$build/qel-notify-mail" ]; then install -m 0755 -s "$build/qel-notify-mail" "$lib/"; fi
install -m 0755 -s "$build/qel-proxy-receiver" "$lib/"
install -m 0755 -s "$build/qel-telnet" "$lib/"
ln -s ../lib/qel/qel "$stage/usr/bin/qel"
# The door's sshd is the system's, run by a name of its own: sshd takes its PAM service name
# from the name it was started by.
ln -s /usr/sbin/sshd "$lib/qel-sshd"
install -m 0755 "$here"/lib/qel-* "$lib/"
install -m 0644 "$here/lib/door_settings.sh" "$lib/"
install -m 0644 "$src/door/ssh/sshd_door.conf" "$lib/ssh/"
install -m 0755 "$src/door/ssh/write_sshd_config.sh" "$lib/ssh/"
# The units of the qel account share one sandbox, written once (systemd/sandbox.conf).
for unit in "$here"/systemd/*.service "$here"/systemd/*.timer; do
  awk -v block="$here/systemd/sandbox.conf" '
    $0 == "@SANDBOX@" { while ((getline line < block) > 0) print line; close(block); next }
    { print }' "$unit" > "$stage/lib/systemd/system/${unit##*/}"
  chmod 0644 "$stage/lib/systemd/system/${unit##*/}"
done
install -d "$stage/etc/logrotate.d"
install -m 0644 "$here/debian/logrotate" "$stage/etc/logrotate.d/qel"
install -m 0644 "$here/default" "$stage/etc/default/qel"
install -m 0644 "$here/debian/pam.qel-sshd" "$stage/etc/pam.d/qel-sshd"
install -m 0644 "$src/README.md" "$here/debian/copyright" "$stage/usr/share/doc/qel/"
install -m 0644 "$src/docs/reverse-proxy.md" "$stage/usr/share/doc/qel/"
install -d "$stage/usr/share/doc/qel/reverse-proxy"
install -m 0644 "$src"/docs/reverse-proxy/* "$stage/usr/share/doc/qel/reverse-proxy/"
# The manual pages, compressed as Debian keeps them.
for page in "$here"/man/*.[0-9]; do
  section=${page##*.}
  install -d "$stage/usr/share/man/man$section"
  gzip -9n < "$page" > "$stage/usr/share/man/man$section/${page##*/}.gz"
done

# The web door's page, and the xterm.js files it serves at their npm package's paths.
cp -R "$src/door/web/public" "$lib/web/"
npm_dir="$build/deb/npm"
rm -rf "$npm_dir" && mkdir -p "$npm_dir"
cp "$src/door/web/package.json" "$src/door/web/package-lock.json" "$npm_dir/"
(cd "$npm_dir" && npm ci --omit=dev --no-audit --no-fund --prefer-offline --loglevel=error)
xterm="$lib/web/node_modules/@xterm/xterm"
install -d "$xterm/lib" "$xterm/css"
install -m 0644 "$npm_dir/node_modules/@xterm/xterm/lib/xterm.js" "$xterm/lib/"
install -m 0644 "$npm_dir/node_modules/@xterm/xterm/css/xterm.css" "$xterm/css/"
install -m 0644 "$npm_dir/node_modules/@xterm/xterm/LICENSE" "$npm_dir/node_modules/@xterm/xterm/package.json" "$xterm/"
chmod -R u=rwX,go=rX "$stage"

# The libraries the runner and the notifier link against, as Debian's tools find them.
shlibs_dir="$build/deb/shlibs"
rm -rf "$shlibs_dir" && mkdir -p "$shlibs_dir/debian"
printf 'Source: qel\n\nPackage: qel\nArchitecture: any\n' > "$shlibs_dir/debian/control"
elves=("$lib/qel" "$lib/qel-web" "$lib/qel-proxy-receiver" "$lib/qel-telnet")
[ ! -e "$lib/qel-notify-mail" ] || elves+=("$lib/qel-notify-mail")
# dpkg-shlibdeps warns about what a package of this layout has no use for (no symbols files of
# its own); its messages are shown only when it fails.
if ! shlibs=$(cd "$shlibs_dir" && dpkg-shlibdeps -O "${elves[@]/#/-e}" 2> "$shlibs_dir/log"); then
  cat "$shlibs_dir/log" >&2
  exit 1
fi
shlibs=$(sed -n 's/^shlibs:Depends=//p' <<< "$shlibs")
[ -n "$shlibs" ] || { echo "$0: dpkg-shlibdeps found no libraries" >&2; exit 1; }

size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
  -e "s/@SHLIBS@/$shlibs/" \
  "$here/debian/control.in" > "$stage/DEBIAN/control"
install -m 0644 "$here/debian/conffiles" "$stage/DEBIAN/"
install -m 0755 "$here/debian/postinst" "$here/debian/prerm" "$here/debian/postrm" "$stage/DEBIAN/"

dpkg-deb --root-owner-group -Zxz --build "$stage" "$out" >/dev/null
echo "$out"
