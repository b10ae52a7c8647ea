# Sourced by the scripts that start Windows programs under Wine in a given user interface language.
# Wine takes a process's language from LANG (LC_MESSAGES, LC_ALL) only when the C library knows
# that locale, and falls back to US English otherwise; a fresh machine has none but C. The two
# the tests need are compiled into a private folder (Debian's `locales` holds their sources), so
# the system's own locales stay as they are.
#   locales_make DIR   compiles zh_CN.UTF-8 and en_US.UTF-8 into DIR and exports LOCPATH=DIR;
#                      then LANG=zh_CN.UTF-8 wine ... starts a program in Chinese.
locales_make() {
    local dir=$1 name
    mkdir -p "$dir"
    for name in zh_CN en_US; do
        [[ -d $dir/$name.UTF-8 ]] || localedef -i "$name" -f UTF-8 "$dir/$name.UTF-8"
    done
    export LOCPATH=$dir
}
