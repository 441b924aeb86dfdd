# shellcheck shell=bash
# shellcheck disable=SC2154 # deb and work are the sourcing test's
# Sourced by package_test.sh (it needs $deb, $work and checks.sh). Symbolic links planted where
# the maintainer scripts make, chown or remove a directory, each pointing at a decoy directory
# of another owner: the install must refuse with one line naming the link, the purge must not
# follow it, and the decoy must keep its owner, mode and contents.

# make_decoy: a directory owned by an account that is neither root nor qel, mode 0751, with a
# file and a directory inside; its state is kept beside it in DECOY.before.
make_decoy() {
  local decoy
  decoy=$(mktemp -d "$work/decoy-XXXXXX")
  mkdir "$decoy/inner"
  echo "the decoy's own" > "$decoy/kept"
  chown -R 4242:4242 "$decoy"
  chmod 0751 "$decoy"
  decoy_state "$decoy" > "$decoy.before"
  echo "$decoy"
}
decoy_state() { # every entry with its owner and mode, then each file's content
  (cd "$1" && find . -printf '%p %u:%g %m\n' | sort && find . -type f -print0 | sort -z |
    xargs -0 -r sha256sum)
}
decoy_kept() { decoy_state "$1" | cmp -s - "$1.before"; }

# A link at each directory postinst makes, planted before the first install (LINK|PARENT: the
# state directory's link needs a real /var/lib/qel around it). dpkg -i must fail at the link,
# and the purge of the half-installed package must remove the link, not what it points at.
linked_installs() {
  local case link parent decoy status
  for case in "/var/lib/qel|" "/var/lib/qel/state|/var/lib/qel" "/var/spool/qel|"; do
    link=${case%%|*}
    parent=${case#*|}
    decoy=$(make_decoy)
    [ -z "$parent" ] || install -d -m 0755 "$parent"
    ln -s "$decoy" "$link"
    dpkg -i "$deb" > "$work/linked-install" 2>&1
    status=$?
    check "a link at $link: dpkg -i fails (status $status)" test "$status" != 0
    check "a link at $link: postinst says so in one line" grep -qx \
      "qel: $link is a symbolic link; remove it (or make it a directory) and configure qel again" \
      "$work/linked-install"
    check "a link at $link: the install leaves the decoy's owner, mode and contents" decoy_kept "$decoy"
    dpkg --purge qel > "$work/linked-purge" 2>&1
    check "a link at $link: the half-installed package is purged, its account too" \
      sh -c '! dpkg -s qel >/dev/null 2>&1 && ! getent passwd qel >/dev/null'
    check "a link at $link: the purge leaves the decoy's owner, mode and contents" decoy_kept "$decoy"
    rm -f "$link"
    [ -z "$parent" ] || rm -rf "$parent"
  done
}

# Links the account could plant in its own directories, to a decoy each: the purge removes
# /var/lib/qel and chowns the spool to root, a reinstall chowns the kept spool back to qel.
planted_decoys=()
plant_links() {
  local dir decoy
  for dir in /var/lib/qel/state /var/spool/qel; do
    decoy=$(make_decoy)
    ln -s "$decoy" "$dir/planted"
    chown -h qel:qel "$dir/planted"
    planted_decoys+=("$decoy")
  done
}
planted_decoys_kept() { # planted_decoys_kept WHEN
  local decoy
  for decoy in "${planted_decoys[@]}"; do
    check "$1 leaves the decoy $(basename "$decoy") (owner, mode, contents)" decoy_kept "$decoy"
  done
}
