# Sourced by the web set-up and the web build: what emcc needs on this machine,
# set only where it needs it.

EmscriptenEnvironment()
{
    # emcc's JavaScript tools need Debian's acorn, which a Node.js from elsewhere does not see
    if ! node -e 'require("acorn")' >/dev/null 2>&1; then
        export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
    fi
    # emcc is a Python program made for Debian's Python, not for one earlier on PATH
    if [ -x /usr/bin/python3 ] && [ "$(command -v python3)" != /usr/bin/python3 ]; then
        export EMSDK_PYTHON=/usr/bin/python3
    fi
}
