# Sourced by the scripts that build a library for Windows from Debian's own source packages.
#
# apt fetches the sources with a private list of source indexes (built from this machine's own
# package sources), so the system's apt configuration stays untouched. apt checks every file
# against the signed index before it is unpacked.
#
# Before sourcing, set deb_src_apt_dir (where the private indexes live). Then
#   deb_src_fetch PACKAGE[=VERSION] DEST   unpacks the source (patches applied) into DEST and
#                                          prints the unpacked folder.

deb_src_apt_opts=(-o Dir::Etc::SourceList="$deb_src_apt_dir/sources.list"
                  -o Dir::Etc::SourceParts="$deb_src_apt_dir/parts"
                  -o Dir::State::Lists="$deb_src_apt_dir/lists"
                  -o Dir::Cache="$deb_src_apt_dir/cache" -o APT::Sandbox::User=root -qq)
deb_src_indexes_ready=no

deb_src_prepare_indexes() {
    [[ $deb_src_indexes_ready == yes ]] && return
    rm -rf "$deb_src_apt_dir"
    mkdir -p "$deb_src_apt_dir/parts" "$deb_src_apt_dir/lists/partial" \
             "$deb_src_apt_dir/cache/archives/partial"
    if [[ -f /etc/apt/sources.list ]]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
            >"$deb_src_apt_dir/sources.list"
    else
        : >"$deb_src_apt_dir/sources.list"
    fi
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$deb_src_apt_dir/parts/$(basename "$f")"
    done
    for f in /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" \
            >"$deb_src_apt_dir/parts/$(basename "$f")"
    done
    # A third-party source without source packages only warns; what is needed is checked when
    # it is fetched.
    apt-get "${deb_src_apt_opts[@]}" update || true
    deb_src_indexes_ready=yes
}

deb_src_fetch() {
    local spec=$1 dest=$2 name=${1%%=*}
    deb_src_prepare_indexes >&2
    mkdir -p "$dest"
    rm -rf "$dest/$name"[-_]*
    (cd "$dest" && apt-get "${deb_src_apt_opts[@]}" source "$spec" >&2)
    ls -d "$dest/$name"-*/ | head -n1
}
