# What the package and install tests share. Sourced.

# hardening_missing BINARY: what Debian's hardening flags should have left in
# the binary and did not (empty when all is there): immediate binding, a
# read-only relocation segment, a position-independent program, the stack
# protector and fortified calls of the C library.
hardening_missing() {
  local dynamic syms missing=()
  dynamic=$(readelf -dW "$1")
  syms=$(readelf --dyn-syms -W "$1")
  grep -qE '\(FLAGS\) +BIND_NOW' <<<"$dynamic" || missing+=(BIND_NOW)
  grep -qE '\(FLAGS_1\) +Flags:.* PIE' <<<"$dynamic" || missing+=(PIE)
  readelf -lW "$1" | grep -q GNU_RELRO || missing+=(RELRO)
  grep -q ' __stack_chk_fail@' <<<"$syms" || missing+=("stack protector")
  grep -v ' __stack_chk_fail@' <<<"$syms" | grep -qE ' __[a-z0-9_]+_chk@' || missing+=("fortified calls")
  echo "${missing[*]}"
}
