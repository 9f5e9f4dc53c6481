# The sizes in the .exe's icon, for the Windows build and for the tests that read it
# back: what Windows asks an .ico for, the small icon (title bar, taskbar, Start list)
# and the large one (Alt+Tab, the desktop) at 100 to 250 % scale and Explorer's
# bigger views. Each is drawn from the SVG at its own size, not scaled
set(windowsIconSizes 16 20 24 32 40 48 64 96 256)
