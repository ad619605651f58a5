# Shared by the ARM image test scripts: SIM IMAGE [SCENARIO] from the command
# line, a scratch directory removed at exit, and a skip (77) without the image.
sim=$1
image=$2
scn=${3:-}
if [ ! -f "$image" ]; then
    echo "skipped: no ARM image at $image (needs arm-none-eabi-gcc: tools/setup-debian.sh)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
