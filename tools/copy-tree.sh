# Sourced by the checking scripts: copies the checkout (without git data
# and build products) to "$1/tree" and changes into it. Building from a copy
# keeps instrumented objects out of src/, where a later plain install would
# pick them up, and lets runs in the checkout go on at the same time.
copy_tree() {
  mkdir "$1/tree"
  tar --exclude=.git --exclude='*.o' --exclude='*.so' -cf - . |
    tar -xf - -C "$1/tree"
  cd "$1/tree"
}
